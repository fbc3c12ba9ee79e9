#!/usr/bin/env python3
"""Variants of the head for measurements only, never products: each leaves one thing out, so that
a whole run with and without it shows what that thing costs. "no refresh" skips the per-chunk
repaint (the message pumps stay). bench.py packs B with them (`scripts/bench.sh --what-if`).
"""
import glob
import os
import shutil
import subprocess
import tempfile

CXX = "i686-w64-mingw32-g++-posix"
FLAGS = ["-Os", "-DNDEBUG", "-fno-exceptions", "-fno-rtti", "-fno-asynchronous-unwind-tables",
         "-ffunction-sections", "-std=c++17"]
LINK = ["-mwindows", "-static", "-static-libgcc", "-static-libstdc++", "-nostartfiles",
        "-nodefaultlibs", "-Wl,-e,_HeadEntry", "-Wl,--gc-sections", "-s"]
LIBS = ["-lkernel32", "-luser32", "-lgdi32", "-lshell32", "-ladvapi32", "-lmsvcrt", "-lgcc"]

STUBS = """void SkippedRefresh() {}
void SkippedPump() {}
"""


def patch(text, variant):
    table = text.index("const PlatformOps Win32Ops")
    head, tail = text[:table], text[table:]
    if variant in ("no refresh", "no display"):
        assert "RefreshProgress}" in tail
        tail = tail.replace("RefreshProgress}", "SkippedRefresh}")
    if variant == "no display":
        tail = tail.replace("PumpMessages,", "SkippedPump,")
    return "void SkippedRefresh();\nvoid SkippedPump();\n" + head + tail


def build_head(root, variant, out):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "sfxhead")
        shutil.copytree(os.path.join(root, "sfxhead"), src)
        shutil.copytree(os.path.join(root, "u_shared"), os.path.join(tmp, "u_shared"))
        platform = os.path.join(src, "platform_win32.cpp")
        if variant != "base":
            text = open(platform).read()
            open(platform, "w").write(patch(text, variant))
        with open(os.path.join(src, "what_if_stubs.cpp"), "w") as f:
            f.write(STUBS)
        sources = sorted(glob.glob(os.path.join(src, "*.cpp")))
        sources.append(os.path.join(tmp, "u_shared", "archive_format.cpp"))
        res = os.path.join(tmp, "sfxhead.res")
        subprocess.run(["i686-w64-mingw32-windres", "-O", "coff", "-I", src,
                        os.path.join(src, "sfxhead.rc"), res], check=True)
        subprocess.run([CXX] + FLAGS + ["-I", src, "-I", os.path.join(tmp, "u_shared")] +
                       sources + [res] + LINK + ["-o", out] + LIBS, check=True)
