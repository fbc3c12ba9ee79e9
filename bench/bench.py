#!/usr/bin/env python3
"""Benchmark of the self-extracting packages against what runs on the same platform: NSIS under
the same Wine, and a floor program that does the least any unpacker must (bench/floor.c).

Three steps, driven by scripts/bench.sh:
  prepare  (on the build machine) generates the payloads and makes every package once: ours with
           sfxbuild, the floor's (the same archive behind floor.exe), two NSIS installers made with
           this machine's makensis, and a makeself archive; the same files then run under every
           Wine, so each peer is the same program in every table.
  measure  (under one Wine, with its Xvfb and wineserver) times every command of a payload in
           interleaved rounds after a warm-up, checks each run's exit code and that Wine's
           temporary folder is empty afterwards, measures peak memory, the per-call costs and the
           head's paint and pump, and writes results-TAG.json.
  report   turns the results of one or more Wines into the table, the README section and chart.

Timing: every command of a payload runs once as a warm-up, then in rounds, one run of each per
round, the order rotated every round, so that a slow patch of the machine hits every command
alike. Each run is timed from spawn to exit (wall clock); tables show medians. Peak memory comes
from separate runs under GNU time (%M, the maximum resident set of the process it spawns): Wine
runs a Windows process started from a shell in that very process, so this is the program's own
peak working set; processes that it starts are not counted.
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
HERE = os.path.dirname(os.path.abspath(__file__))

# The flagged program exits with this code; every package must pass it on.
QUIT_CODE = 42

PAYLOADS = {
    "A": "16 files of 4 MiB (64 MiB)",
    "B": "2,000 files of 4 KiB in 20 folders of 100",
    "C": "one 4 KiB file (start-up)",
}

# Targets, as ratios of the package's median to a peer's median in the same run:
# (payload, peer, Wine major version or None for every Wine) -> limit.
TARGETS = {
    ("A", "nsis_silent", None): 0.8,
    ("A", "nsis_progress", None): 0.5,
    ("B", "nsis_silent", 8): 1.5,
    ("B", "nsis_silent", 10): 1.0,
    ("B", "nsis_progress", None): 0.35,
    ("C", "nsis_silent", None): 1.0,
}

LABELS = {
    "package": "package (`sfxbuild`)",
    "nsis_silent": "NSIS silent",
    "nsis_progress": "NSIS with its progress page",
    "floor": "floor (`bench/floor.c`)",
    "no_refresh": "package, head without the refresh (measurement only)",
    "no_display": "package with no X display (measurement only)",
    "baseline": "package with the head before (`--baseline`)",
    "console": "package with the console head (`sfxbuild pack --console`)",
    "cp": "`cp -r` + `rm -rf` (native)",
    "makeself": "makeself `--nocomp` (native)",
    "direct": "`wine quit.exe` (the flagged program alone)",
    "window": "`wine window.exe` (a program that only shows a small window)",
}


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run_checked(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


# ----------------------------------------------------------------------------------------------
# prepare


def make_tree(root, kind, quit_exe):
    """Payload A, B or C under root, made once (a marker beside it records its shape); the
    flagged program quit.exe and makeself's quit.sh are (re)placed every time."""
    marker = root + ".made"
    shape = PAYLOADS[kind]
    if not (os.path.exists(marker) and open(marker).read() == shape):
        if os.path.exists(root):
            shutil.rmtree(root)
        os.makedirs(root)
        log(f"bench: generating payload {kind} ({shape})")
        if kind == "A":
            for i in range(16):
                with open(os.path.join(root, f"part{i:02}.bin"), "wb") as f:
                    f.write(os.urandom(4 * MiB))
        elif kind == "B":
            for a in range(20):
                d = os.path.join(root, f"dir{a:02}")
                os.makedirs(d)
                for c in range(100):
                    with open(os.path.join(d, f"file{c:03}.dat"), "wb") as f:
                        f.write(os.urandom(4096))
        else:
            with open(os.path.join(root, "data.bin"), "wb") as f:
                f.write(os.urandom(4096))
        with open(marker, "w") as f:
            f.write(shape)
    shutil.copyfile(quit_exe, os.path.join(root, "quit.exe"))
    with open(os.path.join(root, "quit.sh"), "w") as f:
        f.write(f"#!/bin/sh\nexit {QUIT_CODE}\n")
    os.chmod(os.path.join(root, "quit.sh"), 0o755)


def tree_stats(root):
    files = size = 0
    for d, _, names in os.walk(root):
        for n in names:
            files += 1
            size += os.path.getsize(os.path.join(d, n))
    return files, size


# The NSIS installers. Settings and why:
# - SetCompress off: our packages store their data uncompressed; compression would measure a
#   decompressor instead of the unpacking.
# - SetOverwrite off: the folder is fresh, so nothing is ever overwritten; "off" creates each file
#   only if it does not exist, as the floor (CREATE_NEW) and the head (a new name) do.
# - A fresh folder under %TEMP%: GetTempFileName makes a unique name, which becomes the folder.
# - ExecWait of the flagged program, RMDir /r of the folder, SetErrorLevel with its exit code:
#   the same job as the package's (run, wait, delete everything, pass the code on).
# - RequestExecutionLevel user: no elevation, like the head's manifest.
# - Defaults otherwise: the ANSI build (like the head), the CRC check of the whole installer at
#   start (the package checks every file's checksum), and for the progress page the standard
#   instfiles page with its details list; AutoCloseWindow true closes it when done, so the run
#   needs no click. The clean-up runs with SetDetailsPrint none, so that the progress page's cost
#   is its display of the extraction only (the head's window is gone before its launch).
NSIS_SCRIPT = """Name "bench {kind}"
OutFile "{out}"
RequestExecutionLevel user
SetCompress off
SetOverwrite off
{mode}
Section
  GetTempFileName $0
  Delete $0
  SetOutPath $0
  File /r "{tree}\\*"
  SetDetailsPrint none
  ExecWait '"$0\\quit.exe"' $1
  SetOutPath $TEMP
  RMDir /r $0
  SetErrorLevel $1
SectionEnd
"""
NSIS_MODES = {"nsis_silent": "SilentInstall silent",
              "nsis_progress": "AutoCloseWindow true\nPage instfiles"}


def prepare(args):
    work = os.path.abspath(args.work)
    payloads = os.path.join(work, "payload")
    pkgdir = os.path.join(work, "pkg")
    os.makedirs(payloads, exist_ok=True)
    os.makedirs(pkgdir, exist_ok=True)
    for name in ("quit", "window"):
        shutil.copyfile(getattr(args, name), os.path.join(work, name + ".exe"))
    heads = {"package": args.head, "floor": args.floor}
    if args.console_head:
        heads["console"] = args.console_head
    manifest = {"sizes": {}, "packages": {}, "makensis": subprocess.run(
        ["makensis", "-VERSION"], capture_output=True, text=True).stdout.strip()}
    if args.what_if or args.baseline:
        import what_if
        generated = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.head))),
                                 "generated")
    if args.what_if:
        variant = os.path.join(work, "head-no-refresh.exe")
        what_if.build_head(os.path.dirname(HERE), "no refresh", variant, generated)
        heads["no_refresh"] = variant
    if args.baseline:
        before = os.path.join(work, "head-baseline.exe")
        what_if.build_head(os.path.dirname(HERE), "base", before, generated,
                           ref=args.baseline)
        heads["baseline"] = before
        described = subprocess.run(["git", "-C", os.path.dirname(HERE), "log", "-1",
                                    "--format=%h %s", args.baseline], capture_output=True,
                                   text=True, check=True).stdout.strip()
        manifest["baseline"] = {"ref": args.baseline, "commit": described}
    for kind in "ABC":
        tree = os.path.join(payloads, kind)
        make_tree(tree, kind, args.quit)
        files, size = tree_stats(tree)
        manifest["sizes"][kind] = {"files": files, "bytes": size}
        made = {}
        for key, head in heads.items():
            if (key == "no_refresh" and kind != "B") or (key == "console" and kind != "C"):
                continue
            out = os.path.join(pkgdir, f"{kind}-{key}.exe")
            run_checked([args.sfxbuild, "pack", "-o", out, "--run", "quit.exe", "--head", head,
                         tree], stdout=subprocess.DEVNULL)
            made[key] = out
        for key, mode in NSIS_MODES.items():
            out = os.path.join(pkgdir, f"{kind}-{key}.exe")
            script = os.path.join(pkgdir, f"{kind}-{key}.nsi")
            with open(script, "w") as f:
                f.write(NSIS_SCRIPT.format(kind=kind, out=out, mode=mode, tree=tree))
            run_checked(["makensis", "-V1", script], stdout=subprocess.DEVNULL)
            made[key] = out
        # Debian's makeself: no compression, its default checksums (MD5 and CRC), a script that
        # exits at once, extracted to a temporary folder that it removes after the run.
        out = os.path.join(pkgdir, f"{kind}.run")
        if os.path.exists(out):
            os.remove(out)
        run_checked(["makeself", "--nocomp", "--quiet", tree, out, f"bench {kind}", "./quit.sh"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        made["makeself"] = out
        manifest["packages"][kind] = made
        log(f"bench: {kind}: {files} files, {size} bytes; " +
            ", ".join(f"{k} {os.path.getsize(p)} bytes" for k, p in made.items()))
    stripped = os.path.join(work, "sfxhead.stripped.exe")
    run_checked(["i686-w64-mingw32-strip", "-o", stripped, args.head])
    manifest["head_size"] = os.path.getsize(stripped)
    if args.console_head:
        run_checked(["i686-w64-mingw32-strip", "-o", stripped, args.console_head])
        manifest["console_head_size"] = os.path.getsize(stripped)
    bs = subprocess.run([args.bytesum_bench], capture_output=True, text=True, check=True)
    manifest["bytesum"] = json.loads(bs.stdout)
    with open(os.path.join(work, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)


# ----------------------------------------------------------------------------------------------
# measure


def process_cpu(pid):
    """CPU seconds (user + system) that process pid has used so far; 0 once it is gone."""
    try:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def helper_processes():
    """The X server of this display and the wineserver of this prefix: the two processes besides
    the program itself that do work for each of its calls. Name -> pid (missing ones left out)."""
    found = {}
    display = os.environ.get("DISPLAY", "")
    st = os.stat(os.environ["WINEPREFIX"])
    # The wineserver works in a folder named after the prefix's device and inode.
    server_dir = f"/server-{st.st_dev:x}-{st.st_ino:x}"
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            argv = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
            if display and os.path.basename(argv[0]) == b"Xvfb" and display.encode() in argv:
                found["xserver"] = int(pid)
            elif os.readlink(f"/proc/{pid}/cwd").endswith(server_dir):
                found["wineserver"] = int(pid)
        except OSError:
            continue
    return found


def run_once(cmd, env=None, helpers=None):
    """Runs cmd; returns (seconds, exit status, CPU seconds by whom: the command and its children,
    and each helper process)."""
    import resource
    helpers = helpers or {}
    before = {k: process_cpu(p) for k, p in helpers.items()}
    own = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    rc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = {"program": after.ru_utime + after.ru_stime - own.ru_utime - own.ru_stime}
    cpu.update({k: process_cpu(p) - before[k] for k, p in helpers.items()})
    return elapsed, rc, cpu


def interleaved(commands, rounds, check, helpers=None):
    """commands: list of (key, argv, env, expected exit status). Returns key -> times, and the
    CPU time of each run by process when helpers (name -> pid) are given."""
    results = {c[0]: {"times": [], "cpu": []} for c in commands}
    for key, cmd, env, expected in commands:  # warm-up
        _, rc, _ = run_once(cmd, env)
        if rc != expected:
            raise SystemExit(f"bench: warm-up of {key} exited {rc}, not {expected}: {cmd}")
        check(key)
    for r in range(rounds):
        k = r % len(commands)
        for key, cmd, env, expected in commands[k:] + commands[:k]:
            t, rc, cpu = run_once(cmd, env, helpers)
            if rc != expected:
                # Counted and reported; the run is made again once, and a second failure ends
                # the benchmark.
                results[key].setdefault("failures", []).append(rc)
                log(f"bench: {key} exited {rc}, not {expected}, in round {r + 1}; once more")
                check(key)
                t, rc, cpu = run_once(cmd, env, helpers)
                if rc != expected:
                    raise SystemExit(f"bench: {key} exited {rc} again, in round {r + 1}")
            check(key)
            results[key]["times"].append(t)
            results[key]["cpu"].append(cpu)
        log(f"bench:   round {r + 1}/{rounds}: " +
            ", ".join(f"{c[0]} {results[c[0]]['times'][-1]:.3f}s" for c in commands))
    for v in results.values():
        v["median"] = statistics.median(v["times"])
        v["min"] = min(v["times"])
        v["max"] = max(v["times"])
        if helpers:
            v["cpu_median"] = {k: statistics.median(c[k] for c in v["cpu"]) for k in v["cpu"][0]}
    return results


def peak_memory(commands, runs, scratch):
    """Interleaved runs under GNU time; key -> median peak resident set in bytes."""
    out = os.path.join(scratch, "..", "peak.txt")
    peaks = {c[0]: [] for c in commands}
    for _ in range(runs):
        for key, cmd, env, expected in commands:
            rc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + cmd, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode
            if rc != expected:
                raise SystemExit(f"bench: {key} exited {rc} while measuring memory")
            peaks[key].append(int(open(out).read().split()[-1]) * 1024)
    os.remove(out)
    return {key: statistics.median(v) for key, v in peaks.items()}


def wine_version():
    out = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return out or "wine"


def debian_version():
    try:
        return open("/etc/debian_version").read().strip()
    except OSError:
        return "unknown"


def cpu_name():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"


def json_line(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def server_requests(exe, work):
    """Requests to the wineserver in one run of exe, by kind, from the server's own trace
    (WINEDEBUG=+server on a freshly started server). The server's start-up and Wine's background
    programs are counted too, alike for every program, so differences between runs are what
    count. Runs last, since it stops the persistent server."""
    import collections
    import re
    trace = os.path.join(work, "server-trace.txt")
    subprocess.run(["wineserver", "-k"], capture_output=True)
    time.sleep(1)
    with open(trace, "w") as f:
        rc = subprocess.run(["wine", exe], env=dict(os.environ, WINEDEBUG="+server"),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=f).returncode
    subprocess.run(["wineserver", "-w"], capture_output=True)
    if rc != QUIT_CODE:
        raise SystemExit(f"bench: traced run of {exe} exited {rc}")
    request = re.compile(r"^[0-9a-f]+: (\w+)\(")
    counts = collections.Counter()
    with open(trace, errors="replace") as f:
        for line in f:
            m = request.match(line)
            if m:
                counts[m.group(1)] += 1
    os.remove(trace)
    return dict(counts)


def measure(args):
    work = os.path.abspath(args.work)
    manifest = json.load(open(os.path.join(work, "manifest.json")))
    os.makedirs(args.out, exist_ok=True)
    # Wine's X11 driver waits up to 2 s for a window manager to withdraw a managed window when
    # it is hidden or destroyed; Xvfb runs none. Unmanaged windows skip that wait (a desktop with
    # a window manager answers at once).
    run_checked(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                 "/d", "N", "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    temp = subprocess.run(["wine", "cmd", "/c", "echo", "%TEMP%"], capture_output=True,
                          text=True).stdout.strip()
    temp_unix = subprocess.run(["winepath", "-u", temp], capture_output=True,
                               text=True).stdout.strip()
    os.makedirs(temp_unix, exist_ok=True)
    if os.listdir(temp_unix):
        raise SystemExit(f"bench: Wine's temporary folder {temp_unix} is not empty")
    log(f"bench: {wine_version()}; temporary folder {temp_unix}")
    scratch = os.path.join(work, "tmp")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)

    def empty_afterwards(key):
        folder = scratch if key in ("cp", "makeself") else temp_unix
        left = os.listdir(folder)
        if left:
            raise SystemExit(f"bench: {key} left {left[:5]} in {folder}")

    no_display = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    ms_env = dict(os.environ, TMPDIR=scratch)
    report = {"date": datetime.date.today().isoformat(), "cores": os.cpu_count(),
              "cpu": cpu_name(), "wine": wine_version(), "debian": debian_version(),
              "tag": args.tag, "load_before": os.getloadavg()[0], "timing": {}, "memory": {},
              "rounds": {"B": args.rounds, "AC": args.short_rounds},
              "memory_runs": args.memory_runs}
    for kind in args.only:
        pkgs = manifest["packages"][kind]
        tree = os.path.join(work, "payload", kind)
        commands = [(key, ["wine", pkgs[key]], None, QUIT_CODE)
                    for key in ("package", "nsis_silent", "nsis_progress", "floor")]
        for key in ("no_refresh", "baseline", "console"):
            if key in pkgs:
                commands.append((key, ["wine", pkgs[key]], None, QUIT_CODE))
        if args.what_if and kind == "B":
            commands.append(("no_display", ["wine", pkgs["package"]], no_display, QUIT_CODE))
        commands.append(("cp", ["sh", "-c", 'cp -r "$0" "$1" && rm -rf "$1"', tree,
                                os.path.join(scratch, "copy")], None, 0))
        if shutil.which("tar") and shutil.which("md5sum"):
            commands.append(("makeself", [pkgs["makeself"]], ms_env, QUIT_CODE))
        if kind == "C":
            commands.append(("direct", ["wine", os.path.join(work, "quit.exe")], None, QUIT_CODE))
            commands.append(("window", ["wine", os.path.join(work, "window.exe")], None, 0))
        rounds = args.rounds if kind == "B" else args.short_rounds
        log(f"bench: {kind}: {rounds} rounds of {', '.join(c[0] for c in commands)}")
        report["timing"][kind] = interleaved(commands, rounds, empty_afterwards,
                                             helper_processes())
        wine_commands = [c for c in commands if c[1][0] == "wine" and c[0] != "no_display"]
        report["memory"][kind] = peak_memory(
            wine_commands, args.memory_runs if kind == "C" else 1, scratch)
        empty_afterwards("package")

    if args.what_if:
        traced = ["package", "no_refresh", "floor", "nsis_silent"]
        if "baseline" in manifest["packages"]["B"]:
            traced.insert(1, "baseline")
        report["server_requests"] = {
            key: server_requests(manifest["packages"]["B"][key], work) for key in traced}
    if args.wine_costs:
        runs = []
        for _ in range(3):
            run = json_line(["wine", args.wine_costs])
            run.update(json_line(["wine", args.paint_cost]))
            runs.append(run)
        report["wine_costs"] = {k: statistics.median(r[k] for r in runs) for k in runs[0]}
    if args.head_bytesum_bench:
        report["head_bytesum"] = json_line(["wine", args.head_bytesum_bench])
    report["load_after"] = os.getloadavg()[0]
    path = os.path.join(args.out, f"results-{args.tag}.json")
    with open(path, "w") as f:
        json.dump(report, f, indent=1)
    log(f"bench: raw figures in {path}")


# ----------------------------------------------------------------------------------------------
# report


def fmt_s(s):
    return f"{s * 1000:.0f} ms" if s < 1 else f"{s:.2f} s"


def fmt_mib(b):
    return f"{b / MiB:.1f} MiB"


def wine_major(r):
    digits = r["wine"].split("-", 1)[-1].split(".", 1)[0]
    return int(digits) if digits.isdigit() else 0


def wine_short(r):
    return f"{r['wine'].split(' ')[0].replace('wine-', '')} (Debian {r['debian'].split('.')[0]})"


def target_for(kind, peer, major):
    return TARGETS.get((kind, peer, major), TARGETS.get((kind, peer, None)))


def ratio_cell(r, kind, peer):
    t = r["timing"][kind]
    ratio = t["package"]["median"] / t[peer]["median"]
    limit = target_for(kind, peer, wine_major(r))
    if limit is None:
        return f"{ratio:.2f}x", "", ""
    return f"{ratio:.2f}x", f"<= {limit}x", "met" if ratio <= limit else "**missed**"


def make_tables(results, manifest):
    L = ["| payload | Wine | package | NSIS silent | NSIS with progress page | floor |",
         "|---|---|---|---|---|---|"]
    for kind in "ABC":
        for r in results:
            if kind not in r["timing"]:
                continue
            t = r["timing"][kind]
            L.append(f"| {kind} | {wine_short(r)} | " + " | ".join(
                fmt_s(t[k]["median"]) for k in ("package", "nsis_silent", "nsis_progress",
                                                 "floor")) + " |")
    L += ["", "| payload | Wine | package / NSIS silent | target | | package / NSIS progress "
          "| target | | package / floor |", "|---|---|---|---|---|---|---|---|---|"]
    for kind in "ABC":
        for r in results:
            if kind not in r["timing"]:
                continue
            t = r["timing"][kind]
            a, b = ratio_cell(r, kind, "nsis_silent"), ratio_cell(r, kind, "nsis_progress")
            floor = t["package"]["median"] / t["floor"]["median"]
            L.append(f"| {kind} | {wine_short(r)} | {' | '.join(a)} | {' | '.join(b)} "
                     f"| {floor:.2f}x |")
    L += ["", "Reference rows (native programs, measured in the same rounds):", "",
          "| payload | Wine run | package | `cp -r` + `rm -rf` | ratio | makeself `--nocomp` "
          "| ratio |", "|---|---|---|---|---|---|---|"]
    for kind in "AB":
        for r in results:
            if kind not in r["timing"]:
                continue
            t = r["timing"][kind]
            p = t["package"]["median"]
            cells = []
            for key in ("cp", "makeself"):
                cells += ([fmt_s(t[key]["median"]), f"{p / t[key]['median']:.2f}x"] if key in t
                          else ["", ""])
            L.append(f"| {kind} | {wine_short(r)} | {fmt_s(p)} | {' | '.join(cells)} |")
    L += ["", "| other figures | " + " | ".join(wine_short(r) for r in results) + " |",
          "|---|" + "---|" * len(results)]

    def row(label, fn):
        cells = []
        for r in results:
            try:
                cells.append(fn(r))
            except KeyError:
                cells.append("")
        L.append(f"| {label} | " + " | ".join(cells) + " |")

    row("C: `wine quit.exe`, the flagged program started directly",
        lambda r: fmt_s(r["timing"]["C"]["direct"]["median"]))
    row("C: `wine window.exe`, a program that only shows a small window",
        lambda r: fmt_s(r["timing"]["C"]["window"]["median"]))
    for key in ("package", "nsis_silent", "nsis_progress", "floor", "direct", "window"):
        row(f"Peak memory, C: {LABELS[key]}", lambda r, key=key: fmt_mib(r["memory"]["C"][key]))
    row("Peak memory, A / B: package", lambda r: f"{fmt_mib(r['memory']['A']['package'])} / "
        f"{fmt_mib(r['memory']['B']['package'])}")
    row("Peak memory, A / B: NSIS silent", lambda r: f"{fmt_mib(r['memory']['A']['nsis_silent'])}"
        f" / {fmt_mib(r['memory']['B']['nsis_silent'])}")
    if any("console" in t for r in results for t in r["timing"].values()):
        L += ["", f"The console head beside the windowed one, in the same rounds ({LABELS['console']}; "
              "its standard error is not a console here, so it shows no progress line):", "",
              "| payload | Wine | windowed head | console head | console / windowed | console / NSIS "
              "silent | console / floor | peak memory, windowed / console |",
              "|---|---|---|---|---|---|---|---|"]
        for kind in "ABC":
            for r in results:
                t = r["timing"].get(kind, {})
                if "console" not in t:
                    continue
                w, c, n, f = (t[k]["median"] for k in ("package", "console", "nsis_silent", "floor"))
                m = r["memory"].get(kind, {})
                peaks = (f"{fmt_mib(m['package'])} / {fmt_mib(m['console'])}"
                         if "package" in m and "console" in m else "")
                L.append(f"| {kind} | {wine_short(r)} | {fmt_s(w)} | {fmt_s(c)} | {c / w:.2f}x | "
                         f"{c / n:.2f}x | {c / f:.2f}x | {peaks} |")
    if any("baseline" in t for r in results for t in r["timing"].values()):
        L += ["", f"Before and after, in the same rounds: {LABELS['baseline']} against the "
              "package:", "", "| payload | Wine | before | package | package / before | before / "
              "NSIS silent | package / NSIS silent |", "|---|---|---|---|---|---|---|"]
        for kind in "ABC":
            for r in results:
                t = r["timing"].get(kind, {})
                if "baseline" not in t:
                    continue
                b, p, n = (t[k]["median"] for k in ("baseline", "package", "nsis_silent"))
                L.append(f"| {kind} | {wine_short(r)} | {fmt_s(b)} | {fmt_s(p)} | {p / b:.2f}x | "
                         f"{b / n:.2f}x | {p / n:.2f}x |")
    size = manifest["head_size"]
    bs = manifest["bytesum"]
    console = manifest.get("console_head_size")
    console = f"; the console head {console} bytes" if console else ""
    L += ["", f"Head size, stripped: {size} bytes ({size / 1024:.1f} KiB; limit 32 KiB, "
          f"stretch 24 KiB){console}. ByteSum (native build, 512 KiB chunk): "
          f"{bs['bytesum_gbps']:.1f} GB/s against {bs['byte_loop_gbps']:.2f} GB/s for the plain "
          f"byte loop ({bs['bytesum_gbps'] / bs['byte_loop_gbps']:.1f}x; target >= 4x)."]
    for r in results:
        hb = r.get("head_bytesum")
        if hb:
            L[-1] += (f" As the head builds it (i686, -Os), under Wine {wine_short(r)}: "
                      f"{hb['bytesum_gbps']:.1f} GB/s against {hb['byte_loop_gbps']:.2f} GB/s.")
    return "\n".join(L)


def make_breakdown(results):
    """B's time per entry: the per-call costs under each Wine, and the full runs of variants."""
    L = []
    have = [r for r in results if "wine_costs" in r]
    if have:
        names = list(have[0]["wine_costs"])
        L += ["| call (us per call; each measured alone in a loop) | " +
              " | ".join(wine_short(r) for r in have) + " |",
              "|---|" + "---|" * len(have)]
        for name in names:
            L.append(f"| {name} | " + " | ".join(f"{r['wine_costs'].get(name, 0):.1f}"
                                                  for r in have) + " |")
    keys = ["package", "baseline", "no_refresh", "no_display", "floor", "nsis_silent",
            "nsis_progress"]
    for r in results:
        t = r["timing"].get("B", {})
        if "package" not in t or "cpu_median" not in t["package"]:
            continue
        L += ["", f"B under Wine {wine_short(r)}, whole runs (medians; CPU time in ms by "
              "process, from /proc and the run's own resource usage):", "",
              "| B, whole run | wall | CPU: the program | CPU: wineserver | CPU: X server |",
              "|---|---|---|---|---|"]
        for key in keys:
            if key not in t:
                continue
            c = t[key]["cpu_median"]
            L.append(f"| {LABELS[key]} | {fmt_s(t[key]['median'])} | "
                     f"{c.get('program', 0) * 1e3:.0f} | {c.get('wineserver', 0) * 1e3:.0f} | "
                     f"{c.get('xserver', 0) * 1e3:.0f} |")
        entries = 2001  # 2,000 data files and the flagged program

        def per_entry(a, b, what):
            if a not in t or b not in t:
                return ""
            if what == "wall":
                d = t[a]["median"] - t[b]["median"]
            else:
                d = sum(t[a]["cpu_median"].values()) - sum(t[b]["cpu_median"].values())
            return f"{d / entries * 1e6:.0f} us"
        req = r.get("server_requests")
        if req:
            total = {k: sum(v.values()) for k, v in req.items()}
            L += ["", "| wineserver requests in a run of B (whole run, with Wine's start-up) | " +
                  " | ".join(LABELS[k] for k in req) + " |", "|---|" + "---|" * len(req),
                  "| all | " + " | ".join(f"{total[k]:,}" for k in req) + " |"]
            kinds = sorted(set(req["package"]) | set(req["no_refresh"]),
                           key=lambda n: req["no_refresh"].get(n, 0) - req["package"].get(n, 0))
            per = [(n, (req["package"].get(n, 0) - req["no_refresh"].get(n, 0)) / 2000)
                   for n in kinds]
            per = [(n, v) for n, v in per if v >= 0.5]
            L.append("| per refresh (package - no refresh, / 2,000) | " + ", ".join(
                f"{n} {v:.1f}" for n, v in per) + f" (together {sum(v for _, v in per):.1f}) |" +
                " |" * (len(req) - 1))
            if "floor" in req:
                per = [(n, (req["no_refresh"].get(n, 0) - req["floor"].get(n, 0)) / 2001)
                       for n in sorted(req["no_refresh"], key=lambda n: -req["no_refresh"][n])]
                per = [(n, v) for n, v in per if v >= 0.5]
                L.append("| per entry, the head without the refresh beyond the floor (/ 2,001) | "
                         + ", ".join(f"{n} {v:.1f}" for n, v in per) +
                         f" (together {sum(v for _, v in per):.1f}) |" + " |" * (len(req) - 1))
            if "baseline" in req:
                per = [(n, (req["baseline"].get(n, 0) - req["package"].get(n, 0)) / 2001)
                       for n in sorted(set(req["baseline"]) | set(req["package"]),
                                       key=lambda n: req["package"].get(n, 0) -
                                       req["baseline"].get(n, 0))]
                per = [(n, v) for n, v in per if abs(v) >= 0.5]
                L.append("| per entry, the head before less the package's (/ 2,001) | "
                         + ", ".join(f"{n} {v:.1f}" for n, v in per) +
                         f" (together {sum(v for _, v in per):.1f}) |" + " |" * (len(req) - 1))
        L += ["", "| per entry of B | wall | CPU, all three processes |", "|---|---|---|"]
        for label, a, b in (
                ("what the change saved (before - package)", "baseline", "package"),
                ("the refresh in the run (package - no refresh)", "package", "no_refresh"),
                ("the X display, pumps and window included (no refresh - no display)",
                 "no_refresh", "no_display"),
                ("the head's work beyond the floor's (no display - floor)", "no_display", "floor")):
            if a in t and b in t:
                L.append(f"| {label} | {per_entry(a, b, 'wall')} | {per_entry(a, b, 'cpu')} |")
    return "\n".join(L)


def make_detail(results):
    L = ["| Wine | payload | command | median | min | max | peak memory |",
         "|---|---|---|---|---|---|---|"]
    for r in results:
        for kind, res in r["timing"].items():
            for key, v in res.items():
                peak = r["memory"].get(kind, {}).get(key)
                failed = v.get("failures", [])
                note = (f" (exited {', '.join(map(str, failed))} in {len(failed)} of "
                        f"{len(v['times']) + len(failed)} runs; each made again)" if failed else "")
                L.append(f"| {wine_short(r)} | {kind} | {LABELS[key]}{note} "
                         f"| {fmt_s(v['median'])} | {fmt_s(v['min'])} | {fmt_s(v['max'])} "
                         f"| {fmt_mib(peak) if peak else ''} |")
    return "\n".join(L)


def draw_chart(results, path):
    """Horizontal bars of the package's time as a ratio to each NSIS, drawn with convert."""
    bars = []
    for r in results:
        for kind in "ABC":
            if kind not in r["timing"]:
                continue
            for peer, short in (("nsis_silent", "NSIS silent"),
                                ("nsis_progress", "NSIS progress")):
                t = r["timing"][kind]
                bars.append((f"Wine {wine_short(r).split(' ')[0]}, {kind}: vs {short}",
                             t["package"]["median"] / t[peer]["median"],
                             target_for(kind, peer, wine_major(r)), peer))
    width, height = 780, 60 + 30 * len(bars) + 40
    left, right = 250, 70
    scale_max = max(max(b[1] for b in bars), 1.6) * 1.08
    x = lambda v: left + (width - left - right) * v / scale_max
    font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    cmd = ["convert", "-size", f"{width}x{height}", "xc:white"]
    if os.path.exists(font):
        cmd += ["-font", font]
    cmd += ["-pointsize", "15", "-fill", "black", "-annotate", "+10+24",
            f"Package run time relative to NSIS under the same Wine (lower is better), "
            f"{results[0]['date']}"]
    cmd += ["-pointsize", "12"]
    for i, (label, value, target, peer) in enumerate(bars):
        y = 48 + 30 * i
        colour = "#3b7dd8" if peer == "nsis_silent" else "#8fb5ea"
        cmd += ["-fill", colour, "-draw", f"rectangle {left},{y} {x(value):.0f},{y + 20}"]
        cmd += ["-fill", "black", "-annotate", f"+10+{y + 15}", label,
                "-annotate", f"+{x(max(value, target or 0)) + 6:.0f}+{y + 15}", f"{value:.2f}x"]
        if target:
            tx = x(target)
            cmd += ["-stroke", "#d03030", "-strokewidth", "2", "-draw",
                    f"line {tx:.0f},{y - 3} {tx:.0f},{y + 23}", "-stroke", "none"]
    y = 48 + 30 * len(bars)
    one = x(1.0)
    cmd += ["-stroke", "black", "-strokewidth", "1", "-draw",
            f"line {one:.0f},44 {one:.0f},{y}", "-stroke", "none"]
    cmd += ["-fill", "black", "-annotate", f"+{one - 4:.0f}+{y + 14}", "1x",
            "-fill", "#d03030", "-annotate", f"+10+{y + 30}", "red mark: target",
            "-define", "png:exclude-chunk=date,time", path]
    run_checked(cmd)


def make_readme_table(results):
    """The README's summary: ratios against the peers under each Wine, and the reference rows."""
    L = ["| payload | Wine | package | vs NSIS silent | target | vs NSIS with progress page "
         "| target | vs floor |", "|---|---|---|---|---|---|---|---|"]
    for kind in "ABC":
        for r in results:
            if kind not in r["timing"]:
                continue
            t = r["timing"][kind]
            cells = []
            for peer in ("nsis_silent", "nsis_progress"):
                ratio, limit, verdict = ratio_cell(r, kind, peer)
                cells += [ratio, f"{limit} {verdict}".strip()]
            L.append(f"| {kind} | {wine_short(r)} | {fmt_s(t['package']['median'])} | "
                     f"{' | '.join(cells)} | {t['package']['median'] / t['floor']['median']:.2f}x |")
    L += ["", "| reference rows (native, same rounds) | Wine run | package | `cp -r` + `rm -rf` "
          "| makeself `--nocomp` |", "|---|---|---|---|---|"]
    for kind in "AB":
        for r in results:
            t = r["timing"].get(kind, {})
            if "cp" not in t:
                continue
            p = t["package"]["median"]
            cells = [f"{fmt_s(t[k]['median'])} (package {p / t[k]['median']:.2f}x)" if k in t
                     else "" for k in ("cp", "makeself")]
            L.append(f"| {kind} | {wine_short(r)} | {fmt_s(p)} | {' | '.join(cells)} |")
    return "\n".join(L)


def splice_readme(path, table, results):
    """Replaces the README's benchmark table, between its two marker comments."""
    begin, end = "<!-- bench table -->", "<!-- end of bench table -->"
    text = open(path).read()
    if begin not in text or end not in text:
        raise SystemExit(f"bench: {path} has no benchmark markers")
    r0 = results[0]
    head = (f"Latest run: {r0['date']}, {r0['cores']} cores shared with other work, Xvfb, ext4; " +
            ", ".join(f"{r['wine']} (load {r['load_before']:.1f})" for r in results) + ".\n\n")
    text = (text[:text.index(begin) + len(begin)] + "\n" + head + table + "\n" +
            text[text.index(end):])
    with open(path, "w") as f:
        f.write(text)


def make_results_md(results, manifest, tables, breakdown, detail, notes):
    r0 = results[0]
    wines = "; ".join(f"{r['wine']} on Debian {r['debian']} (load average {r['load_before']:.1f}"
                      f" at the start, {r['load_after']:.1f} at the end)" for r in results)
    return f"""## Benchmarks

Run of {r0['date']}, {r0['cores']} cores ({r0['cpu']}), Xvfb, ext4 for payloads, packages and
temporary folders; {wines}. The machine is shared: figures under load are slower and noisier,
Wine's more than native ones. Medians of {r0['rounds']['B']} (B) and {r0['rounds']['AC']} (A, C)
interleaved rounds after a warm-up; every ratio compares figures of one run under one Wine.
Command: `scripts/bench.sh` (both Wines; `--wine 8` or `--wine 10` for one, `--publish` also
updates this section and the chart, `--what-if` adds the measurement variants of B,
`--baseline REF` the head of another commit in the same rounds).

- Payloads: A, {PAYLOADS['A']}; B, {PAYLOADS['B']}; C, {PAYLOADS['C']}. Each also holds the
  flagged program `quit.exe` (a GUI program without C runtime that exits with code {QUIT_CODE}).
- Every package is made once and the same files run under both Wines: ours with `sfxbuild`;
  NSIS {manifest['makensis']} (Debian 12's `makensis`), `SetCompress off` (our data is stored),
  `SetOverwrite off` (the folder is fresh, so nothing is overwritten), a fresh folder under
  `%TEMP%` from `GetTempFileName`, `File /r`, `ExecWait`, `RMDir /r`, `SetErrorLevel` with the
  program's code, `RequestExecutionLevel user`; the silent one with `SilentInstall silent`, the
  other with the standard `instfiles` page and `AutoCloseWindow true` (and `SetDetailsPrint none`
  for the clean-up, so that its page shows the extraction only). The floor (`bench/floor.c`) is
  the same archive behind a kernel32-only program without window: per file `CreateFileA` with
  `CREATE_NEW`, `WriteFile`, `SetFileTime`, `CloseHandle`; `CreateProcessA` and a wait;
  `DeleteFileA` and `RemoveDirectoryA`.
- Every run is checked: its exit code ({QUIT_CODE}, passed on from the flagged program) and an
  empty temporary folder afterwards. A run with another exit code is counted (see "Every
  command") and made once more; a second failure ends the benchmark.
- Peak memory: the maximum resident set from GNU time, in separate runs (median of
  {r0['memory_runs']} for C, one run for A and B); it includes Wine's own libraries, so the
  difference between two programs is what counts.

{tables}

![Benchmark chart](docs/bench.png)

### Where B's time goes

{breakdown}

{notes}

<details><summary>Every command</summary>

{detail}

</details>
"""


def report(args):
    results = [json.load(open(p)) for p in args.results]
    results.sort(key=wine_major)
    manifest = json.load(open(os.path.join(os.path.abspath(args.work), "manifest.json")))
    if "baseline" in manifest:
        b = manifest["baseline"]
        LABELS["baseline"] = f"package with the head of `{b['ref']}` ({b['commit'].split()[0]}, before)"
    tables = make_tables(results, manifest)
    breakdown = make_breakdown(results)
    notes = open(args.notes).read().strip() if args.notes and os.path.exists(args.notes) else ""
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "table.md"), "w") as f:
        f.write(tables + "\n\n" + breakdown + "\n")
    with open(os.path.join(args.out, "RESULTS.md"), "w") as f:
        f.write(make_results_md(results, manifest, tables, breakdown, make_detail(results),
                                notes))
    draw_chart(results, os.path.join(args.out, "bench.png"))
    readme_table = make_readme_table(results)
    with open(os.path.join(args.out, "readme-table.md"), "w") as f:
        f.write(readme_table + "\n")
    if args.readme:
        splice_readme(args.readme, readme_table, results)
    print(tables)
    print()
    print(breakdown)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="step", required=True)
    p = sub.add_parser("prepare")
    for name in ("sfxbuild", "head", "floor", "quit", "window", "bytesum-bench", "work"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--what-if", action="store_true", help="also a head without the refresh")
    p.add_argument("--baseline", help="git commit whose head is packed and timed as well")
    p.add_argument("--console-head", help="sfxhead-console.exe: C is packed with it too")
    m = sub.add_parser("measure")
    m.add_argument("--work", required=True)
    m.add_argument("--out", required=True)
    m.add_argument("--tag", required=True, help="names the results file, e.g. wine8")
    m.add_argument("--rounds", type=int, default=9, help="rounds of B")
    m.add_argument("--short-rounds", type=int, default=21, help="rounds of A and C")
    m.add_argument("--memory-runs", type=int, default=5, help="peak-memory runs of C")
    m.add_argument("--only", default="ABC", help="payloads to run (for trials)")
    m.add_argument("--what-if", action="store_true", help="also B's measurement variants")
    m.add_argument("--wine-costs", help="wine_costs.exe: per-call costs under Wine")
    m.add_argument("--paint-cost", help="paint_cost.exe: the head's paint and pump under Wine")
    m.add_argument("--head-bytesum-bench", help="ByteSum as the head builds it, under Wine")
    r = sub.add_parser("report")
    r.add_argument("--work", required=True)
    r.add_argument("--out", required=True)
    r.add_argument("--notes", help="text placed under the breakdown")
    r.add_argument("--readme", help="README whose benchmark table is replaced")
    r.add_argument("results", nargs="+", help="results-TAG.json files")
    args = ap.parse_args()
    {"prepare": prepare, "measure": measure, "report": report}[args.step](args)


if __name__ == "__main__":
    main()
