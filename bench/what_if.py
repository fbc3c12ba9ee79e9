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

# The progress sink that the run sequence gives the walk: what each variant replaces.
SINKS = {
    "refresh": ("void RefreshSink(void*) { RefreshProgress(); }", "void RefreshSink(void*) {}"),
    "pump": ("void PumpSink(void*) { PumpMessages(); }", "void PumpSink(void*) {}"),
}
VARIANTS = {"base": [], "no refresh": ["refresh"], "no display": ["refresh", "pump"]}


def patch(text, variant):
    for sink in VARIANTS[variant]:
        old, new = SINKS[sink]
        if old not in text:
            raise SystemExit(f"what_if: the run sequence no longer has `{old}`")
        text = text.replace(old, new)
    return text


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
        sequence = os.path.join(src, "run_sequence_win32.cpp")
        text = open(sequence).read()
        open(sequence, "w").write(patch(text, variant))
        sources = sorted(glob.glob(os.path.join(src, "*.cpp")) +
                         glob.glob(os.path.join(shared, "*.cpp")))
        res = os.path.join(tmp, "sfxhead.res")
        subprocess.run(["i686-w64-mingw32-windres", "-O", "coff", "-I", src, "-I", generated,
                        os.path.join(src, "sfxhead.rc"), res], check=True)
        subprocess.run([CXX] + FLAGS + ["-I", src, "-I", shared] + sources + [res] + LINK +
                       ["-o", out] + LIBS, check=True)
