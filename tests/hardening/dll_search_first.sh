#!/usr/bin/env bash
# dll_search_first.sh SWEEP_EXE WORK_DIR: the head restricts its DLL search before it does
# anything else. Runs a sound package under Wine's relay trace and checks that the first calls
# the head's own code makes are the look-up of SetDefaultDllDirectories in kernel32 and the call
# itself with LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800), and that the call succeeded; and that
# RtlGenRandom (advapi32's SystemFunction036, which Windows forwards to cryptbase.dll, no known
# DLL) is looked up by name only after that. Runs under scripts/with-wine.sh (Wine prefix and
# display set).
set -u
sweep=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "dll_search_first: $*" >&2; exit 1; }

pkg=$work/pkg.exe
wine "$sweep" --write-package "$(winpath "$pkg")" </dev/null >/dev/null 2>&1 || fail "cannot write the package"
log=$work/relay.log
WINEDEBUG=+relay,+loaddll wine "$pkg" </dev/null >/dev/null 2>"$log"
code=$?
[ "$code" = 7 ] || fail "the package exited with $code, not 7 (its run file's code)"

# The head's main thread: the one that loaded the package's image.
tid=$(grep -m1 -F 'pkg.exe" at 00400000' "$log" | cut -d: -f1)
[ -n "$tid" ] || fail "no load of the package in the trace"
# Calls made from the head's image (return addresses at 0x004xxxxx), in order.
mapfile -t calls < <(grep "^$tid:Call " "$log" | grep -E ' ret=004[0-9a-f]{5}$' | head -n 3 |
  sed -E 's/^[0-9a-f]+:Call ([A-Za-z0-9_.]+)\((.*)\) ret=.*/\1 \2/')
echo "first calls of the head:"
printf '  %s\n' "${calls[@]}"
[[ ${calls[0]:-} == 'KERNEL32.GetModuleHandleA '*'"kernel32.dll"' ]] || fail "call 1 is not GetModuleHandleA(\"kernel32.dll\")"
[[ ${calls[1]:-} == 'KERNEL32.GetProcAddress '*'"SetDefaultDllDirectories"' ]] || fail "call 2 is not the look-up of SetDefaultDllDirectories"
[[ ${calls[2]:-} == 'KERNEL32.SetDefaultDllDirectories 00000800' ]] || fail "call 3 is not SetDefaultDllDirectories(0x800)"
grep -q "^$tid:Ret  KERNEL32.SetDefaultDllDirectories() retval=00000001" "$log" || fail "SetDefaultDllDirectories failed"
# Line numbers in the trace: the restriction's return, the head's look-up of SystemFunction036.
restricted=$(grep -n -m1 "^$tid:Ret  KERNEL32.SetDefaultDllDirectories() " "$log" | cut -d: -f1)
random=$(grep -n -m1 -E "^$tid:Call KERNEL32.GetProcAddress\([0-9a-f]+,[0-9a-f]+ \"SystemFunction036\"\) ret=004[0-9a-f]{5}$" "$log" | cut -d: -f1)
[ -n "$random" ] || fail "the head does not look SystemFunction036 up by name"
[ "$random" -gt "$restricted" ] || fail "SystemFunction036 is looked up before the search is restricted"
rm -rf "$work"
echo "dll_search_first: restricted first thing, RtlGenRandom looked up after it, and the run went on to exit 7"
