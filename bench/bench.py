#!/usr/bin/env python3
"""Benchmark of the self-extracting packages against what a packager would use instead.

Run through scripts/bench.sh, which builds the programs and provides Xvfb and a wineserver.

Timing: every command of a scenario runs once as a warm-up, then the scenario's commands run in
rounds, one run of each per round, the order rotated every round, so that a slow patch of the
machine hits every command alike. Each run is timed from spawn to exit (wall clock); the table
shows medians. Peak memory is measured in separate runs through GNU time (%M, the maximum
resident set of the process it spawns): Wine runs a Windows process started from a shell in the
very process that the shell spawned, so this is the Windows process's own peak working set;
processes that it starts are not counted. (The benchmark's own wait4 cannot be used: a child of
a large process inherits its parent's resident size as the floor of its peak.)
"""
import argparse
import datetime
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

MiB = 1 << 20

# Targets: name -> (limit, sense). "max": the measured ratio must be at most the limit.
TARGETS = {
    "A_vs_cp": (1.25, "max"),
    "B_vs_cp": (3.0, "max"),
    "A_vs_makeself": (1.0, "max_exclusive"),
    "B_vs_makeself": (1.0, "max_exclusive"),
    "startup": (1.5, "max"),
    "bytesum": (4.0, "min"),
    "head_size": (32768, "max"),
    "head_size_stretch": (24576, "max"),
    "memory_over_trivial": (2 * MiB, "max"),
}


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run_checked(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


# ----------------------------------------------------------------------------------------------
# Payloads


def write_random_file(path, size, block=MiB):
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(block, left)
            f.write(os.urandom(n))
            left -= n


def make_tree(root, kind, quit_exe):
    """Makes payload tree A, B or C under root (once; a marker records what was made)."""
    marker = root + ".made"  # beside the tree, which is packed whole
    shape = {"A": "16 x 64 MiB", "B": "20 x 10 x 100 x 4 KiB", "C": "flagged program only"}[kind]
    if os.path.exists(marker) and open(marker).read() == shape:
        shutil.copyfile(quit_exe, os.path.join(root, "quit.exe"))
        return
    if os.path.exists(marker):
        os.remove(marker)
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    log(f"bench: generating payload {kind} ({shape})")
    if kind == "A":
        for i in range(16):
            write_random_file(os.path.join(root, f"part{i:02}.bin"), 64 * MiB)
    elif kind == "B":
        for a in range(20):
            for b in range(10):
                d = os.path.join(root, f"dir{a:02}", f"sub{b}")
                os.makedirs(d)
                for c in range(100):
                    with open(os.path.join(d, f"file{c:03}.dat"), "wb") as f:
                        f.write(os.urandom(4096))
    shutil.copyfile(quit_exe, os.path.join(root, "quit.exe"))
    with open(os.path.join(root, "quit.sh"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(root, "quit.sh"), 0o755)
    with open(marker, "w") as f:
        f.write(shape)


def tree_stats(root):
    files = size = 0
    for d, _, names in os.walk(root):
        for n in names:
            files += 1
            size += os.path.getsize(os.path.join(d, n))
    return files, size


def make_packages(args, kind, tree, pkgdir):
    ours = os.path.join(pkgdir, f"{kind}.exe")
    theirs = os.path.join(pkgdir, f"{kind}.run")
    for p in (ours, theirs):
        if os.path.exists(p):
            os.remove(p)
    run_checked([args.sfxbuild, "pack", "-o", ours, "--run", "quit.exe", "--head", args.head,
                 tree], stdout=subprocess.DEVNULL)
    # Debian's makeself: no compression, its default checksums (MD5 and CRC), a script that
    # exits at once, extracted to a temporary folder that it removes after the run.
    run_checked(["makeself", "--nocomp", "--quiet", tree, theirs, f"bench {kind}", "./quit.sh"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return ours, theirs


# ----------------------------------------------------------------------------------------------
# Timing


def run_once(cmd, env=None):
    """Runs cmd; returns (seconds, exit status)."""
    start = time.perf_counter()
    rc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, rc


def peak_memory(commands, runs, scratch):
    """commands: list of (key, argv, env). Interleaved runs under GNU time; key -> median bytes."""
    out = os.path.join(scratch, "..", "peak.txt")
    peaks = {key: [] for key, _, _ in commands}
    for _ in range(runs):
        for key, cmd, env in commands:
            rc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + cmd, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode
            if rc != 0:
                raise SystemExit(f"bench: {key} failed with {rc} while measuring memory")
            peaks[key].append(int(open(out).read().split()[-1]) * 1024)
    os.remove(out)
    return {key: {"peaks": v, "median": statistics.median(v)} for key, v in peaks.items()}


def interleaved(commands, rounds, check):
    """commands: list of (key, argv, env). Returns key -> {"times": [...], "median": ...}."""
    results = {key: {"times": []} for key, _, _ in commands}
    for key, cmd, env in commands:  # warm-up
        _, rc = run_once(cmd, env)
        if rc != 0:
            raise SystemExit(f"bench: warm-up of {key} failed with {rc}: {' '.join(cmd)}")
        check(key)
    for r in range(rounds):
        order = commands[r % len(commands):] + commands[:r % len(commands)]
        for key, cmd, env in order:
            t, rc = run_once(cmd, env)
            if rc != 0:
                raise SystemExit(f"bench: {key} failed with {rc} in round {r}")
            check(key)
            results[key]["times"].append(t)
        log(f"bench:   round {r + 1}/{rounds}: " +
            ", ".join(f"{k} {results[k]['times'][-1]:.3f}s" for k, _, _ in commands))
    for v in results.values():
        v["median"] = statistics.median(v["times"])
        v["min"] = min(v["times"])
        v["max"] = max(v["times"])
    return results


def wine_temp_values():
    """The prefix's own TEMP and TMP settings: name -> (type, data)."""
    values = {}
    out = subprocess.run(["wine", "reg", "query", r"HKCU\Environment"], capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] in ("TEMP", "TMP"):
            values[parts[0]] = (parts[1], parts[2].strip())
    return values


def set_wine_temp(values):
    for name, (kind, data) in values.items():
        run_checked(["wine", "reg", "add", r"HKCU\Environment", "/v", name, "/t", kind, "/d",
                     data, "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def on_tmpfs(ours_pkg, tree, rounds):
    """A package and cp+rm with the temporary folder and the copy in memory (/dev/shm): shows
    what the disk adds. Wine's TEMP is pointed there for the time and then restored."""
    shm = "/dev/shm/sfxbench"
    os.makedirs(shm, exist_ok=True)
    saved = wine_temp_values()
    try:
        set_wine_temp({name: ("REG_SZ", "Z:" + shm.replace("/", "\\")) for name in saved})
        commands = [("ours", ["wine", ours_pkg], None),
                    ("cp", ["sh", "-c", 'cp -r "$0" "$1" && rm -rf "$1"', tree, shm + "/copy"],
                     None)]
        return interleaved(commands, rounds, lambda key: None)
    finally:
        set_wine_temp(saved)
        shutil.rmtree(shm, ignore_errors=True)


# ----------------------------------------------------------------------------------------------
# Report


def fmt_s(s):
    return f"{s * 1000:.0f} ms" if s < 1 else f"{s:.2f} s"


def fmt_mib(b):
    return f"{b / MiB:.1f} MiB"


def verdict(key, value):
    limit, sense = TARGETS[key]
    ok = {"max": value <= limit, "max_exclusive": value < limit, "min": value >= limit}[sense]
    return "met" if ok else "**missed**"


def cpu_name():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"


def wine_version():
    try:
        return subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return "wine"


def make_table(r):
    L = []
    t = r["timing"]
    A, B, C = t["A"], t["B"], t["C"]
    L.append("| what | ours | reference | ratio | target | |")
    L.append("|---|---|---|---|---|---|")
    for kind, res, label in (("A", A, r["sizes"]["A"]), ("B", B, r["sizes"]["B"])):
        ours, cp, ms = res["ours"]["median"], res["cp"]["median"], res["makeself"]["median"]
        k1, k2 = f"{kind}_vs_cp", f"{kind}_vs_makeself"
        L.append(f"| {kind}: {label}, package vs `cp -r` + `rm -rf` | {fmt_s(ours)} | {fmt_s(cp)} "
                 f"| {ours / cp:.2f}x | <= {TARGETS[k1][0]}x | {verdict(k1, ours / cp)} |")
        L.append(f"| {kind}: package vs makeself (no compression) | {fmt_s(ours)} | {fmt_s(ms)} "
                 f"| {ours / ms:.2f}x | < 1x | {verdict(k2, ours / ms)} |")
    ours, direct = C["ours"]["median"], C["direct"]["median"]
    L.append(f"| Start-up: package C vs the flagged program started directly under Wine "
             f"| {fmt_s(ours)} | {fmt_s(direct)} | {ours / direct:.2f}x | <= 1.5x "
             f"| {verdict('startup', ours / direct)} |")
    win = C["window"]["median"]
    L.append(f"| Start-up: package C vs a program that only shows a small window "
             f"| {fmt_s(ours)} | {fmt_s(win)} | {ours / win:.2f}x | (for reference) | |")
    bs = r["bytesum"]
    ratio = bs["bytesum_gbps"] / bs["byte_loop_gbps"]
    L.append(f"| ByteSum (native build, 512 KiB chunk) vs the plain byte loop "
             f"| {bs['bytesum_gbps']:.1f} GB/s | {bs['byte_loop_gbps']:.2f} GB/s | {ratio:.1f}x "
             f"| >= 4x | {verdict('bytesum', ratio)} |")
    if "head_bytesum" in r:
        hb = r["head_bytesum"]
        L.append(f"| ByteSum as the head builds it (i686, -Os) vs its byte loop "
                 f"| {hb['bytesum_gbps']:.1f} GB/s | {hb['byte_loop_gbps']:.2f} GB/s "
                 f"| {hb['bytesum_gbps'] / hb['byte_loop_gbps']:.1f}x | (for reference) | |")
    L.append(f"| ByteSum vs the byte loop vectorised by the compiler (-O3) "
             f"| {bs['bytesum_gbps']:.1f} GB/s | {bs['byte_loop_o3_gbps']:.2f} GB/s "
             f"| {bs['bytesum_gbps'] / bs['byte_loop_o3_gbps']:.1f}x | (for reference) | |")
    size = r["head_size"]
    L.append(f"| Head size, stripped | {size} bytes ({size / 1024:.1f} KiB) | 32 KiB "
             f"| {size / 32768:.2f}x | <= 32 KiB (stretch 24 KiB) "
             f"| {verdict('head_size', size)}"
             f"{', stretch met' if size <= 24576 else ', stretch missed'} |")
    mem = r["memory"]
    m_ours, m_quit, m_win = mem["C"]["ours"], mem["C"]["direct"], mem["C"]["window"]
    L.append(f"| Peak memory: package C vs the trivial program (quit.exe) | {fmt_mib(m_ours)} "
             f"| {fmt_mib(m_quit)} | +{fmt_mib(m_ours - m_quit)} | <= +2 MiB "
             f"| {verdict('memory_over_trivial', m_ours - m_quit)} |")
    L.append(f"| Peak memory: package C vs a program that only shows a small window "
             f"| {fmt_mib(m_ours)} | {fmt_mib(m_win)} | +{fmt_mib(m_ours - m_win)} "
             f"| (for reference) | |")
    L.append(f"| Peak memory of package A / B (whole run) | {fmt_mib(mem['A']['ours'])} / "
             f"{fmt_mib(mem['B']['ours'])} | | | (for reference) | |")
    return "\n".join(L)


# The Win32 calls of one entry of B (one 4 KiB chunk) and of one 512 KiB chunk of A, with how
# often each runs, as the head makes them (extraction, pre-scan and clean-up).
ENTRY_CALLS = [
    ("CreateFileA (new file)", 1),
    ("WriteFile (4 KiB)", 1),
    ("CloseHandle (output file)", 1),
    ("SetFileTime (with DOS time conversion)", 1),
    ("SetFileAttributesA (archive)", 1),
    ("SetFileAttributesA (clear) + DeleteFileA", 1),
    ("RefreshProgress + PumpMessages (per chunk)", 1),
    ("PumpMessages alone", 1),
    ("GetFileAttributesA (parent folder)", 1),
    ("SetFilePointer + GetFileSize (position test)", 2),
    ("ReadFile x4 (header, name, 4 KiB, checksum)", 1),
]
CHUNK_CALLS = [
    ("ReadFile 512 KiB (cached)", 1),
    ("WriteFile 512 KiB (new file)", 1),
    ("RefreshProgress + PumpMessages (per chunk)", 1),
]


def make_breakdown(r):
    costs = r.get("wine_costs")
    if not costs:
        return ""
    t = r["timing"]
    entries = 20000
    chunks = 1024 * MiB // 524288
    L = ["| call under Wine | us per call | calls | B: seconds for 20,000 entries |",
         "|---|---|---|---|"]
    total = 0.0
    for name, count in ENTRY_CALLS:
        s = costs[name] * count * entries / 1e6
        total += s
        L.append(f"| {name} | {costs[name]:.1f} | {count} per entry | {s:.2f} |")
    L.append(f"| **sum** | | | **{total:.2f}** (measured: package {t['B']['ours']['median']:.2f} s, "
             f"`cp -r` + `rm -rf` {t['B']['cp']['median']:.2f} s, "
             f"{t['B']['cp']['median'] / entries * 1e6:.0f} us per file) |")
    if "B_tmpfs" in t:
        m = t["B_tmpfs"]
        L.append(f"| B with the temporary folder in memory (tmpfs) | | | package "
                 f"{m['ours']['median']:.2f} s, `cp -r` + `rm -rf` {m['cp']['median']:.2f} s "
                 f"({m['ours']['median'] / m['cp']['median']:.1f}x) |")
    L.append("")
    L.append("| call under Wine | us per call | calls | A: seconds for 2,048 chunks of 512 KiB |")
    L.append("|---|---|---|---|")
    total = 0.0
    for name, count in CHUNK_CALLS:
        s = costs[name] * count * chunks / 1e6
        total += s
        L.append(f"| {name} | {costs[name]:.1f} | {count} per chunk | {s:.2f} |")
    bs = r["bytesum"]["bytesum_gbps"]
    s_sum = 1024 * MiB / (bs * 1e9)
    total += s_sum
    L.append(f"| ByteSum ({bs:.1f} GB/s) | {524288 / (bs * 1e3):.1f} | 1 per chunk | {s_sum:.2f} |")
    L.append(f"| **sum** | | | **{total:.2f}** (measured: package {t['A']['ours']['median']:.2f} s, "
             f"`cp -r` + `rm -rf` {t['A']['cp']['median']:.2f} s) |")
    if "A_tmpfs" in t:
        m = t["A_tmpfs"]
        L.append(f"| A with the temporary folder in memory (tmpfs) | | | package "
                 f"{m['ours']['median']:.2f} s, `cp -r` + `rm -rf` {m['cp']['median']:.2f} s "
                 f"({m['ours']['median'] / m['cp']['median']:.2f}x) |")
    return "\n".join(L)


def make_detail(r):
    L = ["| scenario | command | median | min | max | peak memory (median) |",
         "|---|---|---|---|---|---|"]
    for kind in r["timing"]:
        for key, res in r["timing"][kind].items():
            peak = r["memory"].get(kind, {}).get(key)
            L.append(f"| {kind} | {r['labels'][key]} | {fmt_s(res['median'])} | "
                     f"{fmt_s(res['min'])} | {fmt_s(res['max'])} | "
                     f"{fmt_mib(peak) if peak else ''} |")
    return "\n".join(L)


def make_results_md(r, table, detail, breakdown, what_if):
    return f"""## Benchmarks

Run of {r['date']}, {r['cores']} cores ({r['cpu']}), {r['wine']} on Xvfb, one file system
(ext4) for payloads, packages and temporary folders; load average {r['load_before']:.1f} at the
start and {r['load_after']:.1f} at the end (the machine is shared: figures under load are slower
and noisier, Wine's more than native ones, since each Wine call waits for the wineserver). Medians of {r['rounds']['A']} (A, B) and
{r['rounds']['C']} (C) interleaved rounds; ratios from that one run. Command: `scripts/bench.sh`
(`--publish` also updates this section and the chart; `--what-if` times variants of the head
that each leave one thing out).

- A: 1 GiB in 16 files. B: 20,000 files of 4 KiB in 200 nested folders. C: the flagged program
  alone. Each tree also holds the flagged program (`quit.exe`, a GUI program that exits at once)
  and, for makeself, `quit.sh`.
- Ours: `wine package.exe` (extract to `%TEMP%`, run `quit.exe`, wait, delete). Native:
  `cp -r` of the tree plus `rm -rf` of the copy. makeself: Debian's makeself, `--nocomp`, its
  default MD5 and CRC checks, `./quit.sh` run in a temporary folder that it then removes.
- Peak memory: the maximum resident set of the process, from GNU time, in separate runs (median
  of {r['memory_runs']} for C, one run for A and B); Wine runs the Windows process in the process
  that GNU time spawns, so this is its own peak working set (the started program is not
  counted). It includes Wine's own libraries: the difference between two programs is what counts.

{table}

![Benchmark chart](docs/bench.png)

Where the time goes under Wine (each call measured alone, {r['rounds']['costs']} runs of
`bench/wine_costs.c`, median; the sums are estimates):

{breakdown}

{what_if}What these figures show:

- Files under Wine on ext4: for `CREATE_ALWAYS` the wineserver opens the file and truncates it
  to zero; ext4 takes a truncation to zero as a file being replaced and writes the file's data
  to the disk when it is closed (its `auto_da_alloc` rule), and deleting a file whose writing is
  still in flight waits for it. The head therefore creates a new name with `CREATE_NEW` and
  uses `CREATE_ALWAYS` only for a name that exists already (same result on disk); that took B
  from 10.3 s to 6.8 s in these runs. The disk's latency still makes the runs on disk the
  noisiest: A's vary by a factor of about four between rounds (see the minimum and maximum
  below), so only A's runs in memory tell the head's own work apart.
- Every Win32 file call by path (create, attributes, delete) is a request to the wineserver plus
  a path look-up in the Unix file system, where a new name is first searched case-insensitively
  through its folder: tens to hundreds of microseconds per call, against a few for the system
  calls of `cp` and `rm`.
- The display: `RefreshProgress` repaints the whole layout into the window once per chunk, and
  the `PumpMessages` after it is where Wine pushes the painted window to the X server. Once per
  512 KiB this is small beside the copy; once per 4 KiB file it is a large share of B.
- Start-up: the package has to load the window and shell libraries, create its window and
  fonts, and then start the flagged program as a second process; `window.exe`, which only
  shows a small window, is the floor of the first part under Wine.

<details><summary>Every command</summary>

{detail}

</details>
"""


def draw_chart(r, path):
    """A small horizontal bar chart of time ratios, drawn with ImageMagick's convert."""
    t = r["timing"]
    bars = [
        ("A: ours / cp+rm", t["A"]["ours"]["median"] / t["A"]["cp"]["median"], 1.25),
        ("A: makeself / cp+rm", t["A"]["makeself"]["median"] / t["A"]["cp"]["median"], None),
        ("B: ours / cp+rm", t["B"]["ours"]["median"] / t["B"]["cp"]["median"], 3.0),
        ("B: makeself / cp+rm", t["B"]["makeself"]["median"] / t["B"]["cp"]["median"], None),
    ]
    for kind in "AB":
        if kind + "_tmpfs" in t:
            m = t[kind + "_tmpfs"]
            bars.append((f"{kind} in memory: ours / cp+rm", m["ours"]["median"] / m["cp"]["median"],
                         None))
    bars += [
        ("C: ours / direct start", t["C"]["ours"]["median"] / t["C"]["direct"]["median"], 1.5),
        ("C: window prog / direct", t["C"]["window"]["median"] / t["C"]["direct"]["median"], None),
    ]
    width, height = 760, 60 + 34 * len(bars) + 40
    left, right = 230, 80
    scale_max = max(max(b[1] for b in bars), 3.0) * 1.08
    x = lambda v: left + (width - left - right) * v / scale_max
    font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    cmd = ["convert", "-size", f"{width}x{height}", "xc:white"]
    if os.path.exists(font):
        cmd += ["-font", font]
    cmd += ["-pointsize", "15", "-fill", "black", "-annotate", "+10+24",
            f"Run time relative to the native reference (lower is better), {r['date']}"]
    cmd += ["-pointsize", "12"]
    for i, (label, value, target) in enumerate(bars):
        y = 48 + 34 * i
        colour = "#3b7dd8" if label.split(": ")[1].startswith("ours") else "#a0a0a0"
        if "in memory" in label:
            colour = "#8fb5ea"
        cmd += ["-fill", colour, "-draw", f"rectangle {left},{y} {x(value):.0f},{y + 22}"]
        cmd += ["-fill", "black", "-annotate", f"+10+{y + 16}", label,
                "-annotate", f"+{x(value) + 6:.0f}+{y + 16}", f"{value:.2f}x"]
        if target:
            tx = x(target)
            cmd += ["-stroke", "#d03030", "-strokewidth", "2", "-draw",
                    f"line {tx:.0f},{y - 3} {tx:.0f},{y + 25}", "-stroke", "none"]
    y = 48 + 34 * len(bars)
    one = x(1.0)
    cmd += ["-stroke", "black", "-strokewidth", "1", "-draw",
            f"line {one:.0f},44 {one:.0f},{y}", "-stroke", "none"]
    cmd += ["-fill", "black", "-annotate", f"+{one - 4:.0f}+{y + 14}", "1x",
            "-fill", "#d03030", "-annotate", f"+10+{y + 30}", "red mark: target",
            path]
    run_checked(cmd)


# ----------------------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--sfxbuild", required=True)
    ap.add_argument("--head", required=True)
    ap.add_argument("--quit", required=True)
    ap.add_argument("--window", required=True)
    ap.add_argument("--bytesum-bench", required=True)
    ap.add_argument("--head-bytesum-bench")
    ap.add_argument("--wine-costs", help="wine_costs.exe: per-call costs under Wine")
    ap.add_argument("--paint-cost", help="paint_cost.exe: the head's paint and pump under Wine")
    ap.add_argument("--work", required=True, help="folder for payloads, packages and copies")
    ap.add_argument("--out", required=True, help="folder for the table, chart and raw figures")
    ap.add_argument("--rounds", type=int, default=7, help="rounds of A and B")
    ap.add_argument("--startup-rounds", type=int, default=21, help="rounds of C")
    ap.add_argument("--memory-runs", type=int, default=5, help="peak-memory runs of C")
    ap.add_argument("--no-tmpfs", action="store_true",
                    help="skip the runs of A and B with the temporary folder in memory")
    ap.add_argument("--only", default="ABC", help="scenarios to run (for trials)")
    ap.add_argument("--keep", action="store_true", help="keep the 1 GiB payload and packages")
    ap.add_argument("--from-json", help="measure nothing: write the table, section and chart "
                    "from the raw figures of an earlier run (its results.json)")
    args = ap.parse_args()
    if args.from_json:
        report = json.load(open(args.from_json))
        write_report(report, args.out)
        return

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    free = shutil.disk_usage(work).free
    if "A" in args.only and free < 6 * 1024 * MiB:
        raise SystemExit(f"bench: {work} has {free / 1024 / MiB:.1f} GiB free; A needs 6 GiB "
                         "(payload, two packages, one extraction at a time)")

    prefix = os.environ["WINEPREFIX"]
    # Wine's X11 driver waits up to 2 s for a window manager to withdraw a managed window when
    # it is hidden or destroyed; Xvfb runs none. Unmanaged windows skip that wait (a desktop with
    # a window manager answers at once).
    run_checked(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                 "/d", "N", "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    temp = subprocess.run(["wine", "cmd", "/c", "echo", "%TEMP%"], capture_output=True,
                          text=True).stdout.strip()
    temp_unix = subprocess.run(["winepath", "-u", temp], capture_output=True,
                               text=True).stdout.strip()
    log(f"bench: Wine's temporary folder is {temp_unix}")

    payloads = os.path.join(work, "payload")
    pkgdir = os.path.join(work, "pkg")
    scratch = os.path.join(work, "tmp")
    shutil.rmtree(scratch, ignore_errors=True)  # the benchmark's own; must start empty
    for d in (payloads, pkgdir, scratch):
        os.makedirs(d, exist_ok=True)
    quit_exe = os.path.join(work, "quit.exe")
    window_exe = os.path.join(work, "window.exe")
    shutil.copyfile(args.quit, quit_exe)
    shutil.copyfile(args.window, window_exe)

    def no_leftovers(key):
        if key == "ours":
            left = [n for n in os.listdir(temp_unix) if n.lower().startswith("~sfx")]
            if left:
                raise SystemExit(f"bench: the package left {left} in {temp_unix}")
        elif key == "makeself":
            left = os.listdir(scratch)
            if left:
                raise SystemExit(f"bench: makeself left {left} in {scratch}")

    ms_env = dict(os.environ, TMPDIR=scratch)
    labels = {"ours": "`wine package.exe`", "cp": "`cp -r` + `rm -rf`",
              "makeself": "makeself `.run`", "direct": "`wine quit.exe`",
              "window": "`wine window.exe`"}
    report = {"date": datetime.date.today().isoformat(), "cores": os.cpu_count(),
              "load_before": os.getloadavg()[0],
              "cpu": cpu_name(), "wine": wine_version(), "labels": labels, "timing": {},
              "sizes": {}, "memory": {}, "rounds": {"A": args.rounds, "C": args.startup_rounds, "costs": 3}}

    for kind in "ABC":
        if kind not in args.only:
            continue
        tree = os.path.join(payloads, kind)
        make_tree(tree, kind, quit_exe)
        files, size = tree_stats(tree)
        report["sizes"][kind] = (f"{files} files, {size / MiB:.0f} MiB" if size >= MiB
                                 else f"{files} files, {size} bytes")
        ours, theirs = make_packages(args, kind, tree, pkgdir)
        log(f"bench: {kind}: {files} files, {size} bytes; package {os.path.getsize(ours)} bytes, "
            f"makeself {os.path.getsize(theirs)} bytes")
        copy = os.path.join(scratch, "copy")
        commands = [("ours", ["wine", ours], None),
                    ("makeself", [theirs], ms_env)]
        if kind == "C":
            commands.append(("direct", ["wine", quit_exe], None))
            commands.append(("window", ["wine", window_exe], None))
        else:
            commands.append(("cp", ["sh", "-c", 'cp -r "$0" "$1" && rm -rf "$1"', tree, copy],
                             None))
        rounds = args.startup_rounds if kind == "C" else args.rounds
        log(f"bench: {kind}: {rounds} rounds of {', '.join(k for k, _, _ in commands)}")
        report["timing"][kind] = interleaved(commands, rounds, no_leftovers)
        measured = [c for c in commands if c[0] in ("ours", "direct", "window")]
        peaks = peak_memory(measured, args.memory_runs if kind == "C" else 1, scratch)
        report["memory"][kind] = {k: v["median"] for k, v in peaks.items()}
        report["memory_runs"] = args.memory_runs
        if kind in "AB" and os.path.isdir("/dev/shm") and not args.no_tmpfs:
            log(f"bench: {kind} with the temporary folder and the copy in memory (/dev/shm)")
            report["timing"][kind + "_tmpfs"] = on_tmpfs(ours, tree, args.rounds)
        if kind == "A" and not args.keep:
            shutil.rmtree(tree)
            os.remove(tree + ".made")
            for p in (ours, theirs):
                os.remove(p)

    bs = subprocess.run([args.bytesum_bench], capture_output=True, text=True, check=True)
    report["bytesum"] = json.loads(bs.stdout)
    if args.head_bytesum_bench:
        hb = subprocess.run(["wine", args.head_bytesum_bench], capture_output=True, text=True,
                            check=True)
        report["head_bytesum"] = json.loads(hb.stdout.strip().splitlines()[-1])
    if args.wine_costs:
        runs = []
        for _ in range(3):
            run = {}
            for program in (args.wine_costs, args.paint_cost):
                out = subprocess.run(["wine", program], capture_output=True, text=True,
                                     check=True).stdout
                run.update(json.loads(out.strip().splitlines()[-1]))
            runs.append(run)
        report["wine_costs"] = {k: statistics.median(r[k] for r in runs) for k in runs[0]}
    stripped = os.path.join(work, "sfxhead.stripped.exe")
    run_checked(["i686-w64-mingw32-strip", "-o", stripped, args.head])
    report["head_size"] = os.path.getsize(stripped)

    report["load_after"] = os.getloadavg()[0]
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(report, f, indent=1)
    if args.only != "ABC":
        log("bench: partial run; raw figures in results.json only")
        return
    write_report(report, args.out)


def write_report(report, out):
    table = make_table(report)
    detail = make_detail(report)
    breakdown = make_breakdown(report)
    what_if = ""
    what_if_path = os.path.join(out, "what-if.md")
    if os.path.exists(what_if_path) and time.time() - os.path.getmtime(what_if_path) < 6 * 3600:
        what_if = ("Variants of the head that each leave one thing out (`scripts/bench.sh "
                   "--what-if`, run beside the figures above, medians with the ratio to `cp -r` + `rm -rf`; "
                   "measurements only, none of them is the product: \"create new\" opens output "
                   "files with CREATE_NEW instead of CREATE_ALWAYS):\n\n" +
                   open(what_if_path).read() + "\n")
    with open(os.path.join(out, "table.md"), "w") as f:
        f.write(table + "\n\n" + detail + "\n\n" + breakdown + "\n")
    with open(os.path.join(out, "RESULTS.md"), "w") as f:
        f.write(make_results_md(report, table, detail, breakdown, what_if))
    draw_chart(report, os.path.join(out, "bench.png"))
    print(table)


if __name__ == "__main__":
    main()
