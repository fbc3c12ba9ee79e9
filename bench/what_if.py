#!/usr/bin/env python3
"""What the head's time under Wine is made of: builds variants of the head that each leave one
thing out, packs the benchmark payloads with each, and times them interleaved with cp+rm.

The variants are measurements, never products: "no paint" skips the per-chunk repaint,
"no display" also the message pumps, and "create new" creates output files with CREATE_NEW
instead of CREATE_ALWAYS (the same on a fresh workspace, where no file exists yet). Run through
`scripts/bench.sh --what-if` after a full benchmark has generated the payloads.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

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
    if variant == "create new":
        assert "CREATE_ALWAYS" in text
        return text.replace("CREATE_ALWAYS", "CREATE_NEW")
    table = text.index("const PlatformOps Win32Ops")
    head, tail = text[:table], text[table:]
    if variant in ("no paint", "no display"):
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


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--sfxbuild", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--kinds", default="AB")
    args = ap.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = os.path.abspath(args.work)
    heads = os.path.join(work, "what-if")
    os.makedirs(heads, exist_ok=True)
    variants = ["base", "no paint", "no display", "create new"]
    for v in variants:
        build_head(root, v, os.path.join(heads, v.replace(" ", "-") + ".exe"))
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                    "/d", "N", "/f"], capture_output=True, check=True)

    lines = ["| payload | " + " | ".join(variants) + " | `cp -r` + `rm -rf` |",
             "|---|" + "---|" * (len(variants) + 1)]
    for kind in args.kinds:
        tree = os.path.join(work, "payload", kind)
        if not os.path.isdir(tree):
            raise SystemExit(f"what-if: no payload {tree}; run scripts/bench.sh --keep first")
        commands = []
        for v in variants:
            pkg = os.path.join(heads, f"{kind}-{v.replace(' ', '-')}.exe")
            subprocess.run([args.sfxbuild, "pack", "-o", pkg, "--run", "quit.exe", "--head",
                            os.path.join(heads, v.replace(" ", "-") + ".exe"), tree],
                           check=True, stdout=subprocess.DEVNULL)
            commands.append((v, ["wine", pkg], None))
        scratch = os.path.join(work, "tmp")
        os.makedirs(scratch, exist_ok=True)
        commands.append(("cp", ["sh", "-c", 'cp -r "$0" "$1" && rm -rf "$1"', tree,
                                os.path.join(scratch, "copy")], None))
        bench.log(f"what-if: {kind}: {args.rounds} rounds")
        r = bench.interleaved(commands, args.rounds, lambda key: None)
        cp = r["cp"]["median"]
        cells = [f"{bench.fmt_s(r[v]['median'])} ({r[v]['median'] / cp:.2f}x)" for v in variants]
        lines.append(f"| {kind} | " + " | ".join(cells) + f" | {bench.fmt_s(cp)} |")
        for v in variants:
            os.remove(os.path.join(heads, f"{kind}-{v.replace(' ', '-')}.exe"))
    table = "\n".join(lines)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "what-if.md"), "w") as f:
        f.write(table + "\n")
    print(table)


if __name__ == "__main__":
    main()
