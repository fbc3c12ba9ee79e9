#!/usr/bin/env python3
"""Heads built for measurements only, never products, with the flags of the real build:
- variants of the working tree's head that each leave one thing out, so that a whole run with and
  without it shows what that thing costs: "no refresh" skips the per-chunk repaint (the message
  pumps stay), "no display" skips the pumps as well;
- the head of another commit ("base", from `git archive`), so that a run can time the package
  before and after a change in the same rounds.
bench.py packs B with them (`scripts/bench.sh --what-if`, `--baseline REF`).
"""
import glob
import io
import os
import shutil
import subprocess
import tarfile
import tempfile

CXX = "i686-w64-mingw32-g++-posix"
FLAGS = ["-Os", "-DNDEBUG", "-fno-exceptions", "-fno-rtti", "-fno-asynchronous-unwind-tables",
         "-ffunction-sections", "-std=c++17"]
LINK = ["-mwindows", "-static", "-static-libgcc", "-static-libstdc++", "-nostartfiles",
        "-nodefaultlibs", "-Wl,-e,_HeadEntry", "-Wl,--gc-sections", "-s"]
LIBS = ["-lkernel32", "-luser32", "-lgdi32", "-lshell32", "-ladvapi32", "-lmsvcrt", "-lgcc"]

# The progress sink that the walk is given: what each variant replaces. It lies in the windowed
# display (window_display_win32.cpp), in heads of older commits in the run sequence.
SINK_FILES = ("window_display_win32.cpp", "run_sequence_win32.cpp")
SINKS = {
    "refresh": [("void RefreshSink(void*) { RefreshProgress(); }", "void RefreshSink(void*) {}")],
    "pump": [("uint32_t PumpSink(void*) {\n  PumpMessages();", "uint32_t PumpSink(void*) {"),
             ("void PumpSink(void*) { PumpMessages(); }", "void PumpSink(void*) {}")],
}
VARIANTS = {"base": [], "no refresh": ["refresh"], "no display": ["refresh", "pump"]}
# The console head's own sources, which the windowed head does not link.
CONSOLE_SOURCES = ("console_display_win32.cpp", "console_launch_win32.cpp")


def patch(src, variant):
    texts = {}
    for name in SINK_FILES:
        path = os.path.join(src, name)
        if os.path.exists(path):
            texts[name] = open(path).read()
    for sink in VARIANTS[variant]:
        for name, text in texts.items():
            hit = next(((old, new) for old, new in SINKS[sink] if old in text), None)
            if hit:
                texts[name] = text.replace(*hit)
                break
        else:
            raise SystemExit(f"what_if: no progress sink `{sink}` found in {', '.join(SINK_FILES)}")
    for name, text in texts.items():
        open(os.path.join(src, name), "w").write(text)


def take_sources(root, ref, tmp):
    """sfxhead/ and u_shared/ of the working tree, or of commit ref, under tmp."""
    if ref is None:
        for d in ("sfxhead", "u_shared"):
            shutil.copytree(os.path.join(root, d), os.path.join(tmp, d))
        return
    archive = subprocess.run(["git", "-C", root, "archive", ref, "sfxhead", "u_shared"],
                             capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
        tar.extractall(tmp)


def build_head(root, variant, out, generated, ref=None):
    """The head of the working tree (or of commit ref) with variant's sinks, built into out;
    generated is the win32 build's folder of generated headers (the version resource's)."""
    with tempfile.TemporaryDirectory() as tmp:
        take_sources(root, ref, tmp)
        src = os.path.join(tmp, "sfxhead")
        shared = os.path.join(tmp, "u_shared")
        patch(src, variant)
        sources = sorted([s for s in glob.glob(os.path.join(src, "*.cpp"))
                          if os.path.basename(s) not in CONSOLE_SOURCES] +
                         glob.glob(os.path.join(shared, "*.cpp")))
        res = os.path.join(tmp, "sfxhead.res")
        subprocess.run(["i686-w64-mingw32-windres", "-O", "coff", "-I", src, "-I", generated,
                        os.path.join(src, "sfxhead.rc"), res], check=True)
        subprocess.run([CXX] + FLAGS + ["-I", src, "-I", shared] + sources + [res] + LINK +
                       ["-o", out] + LIBS, check=True)
