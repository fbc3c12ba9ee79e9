#!/usr/bin/env bash
# shell_launch.sh SWEEP_EXE WORK_DIR: the head starts its run file as the shell's documentation
# asks of a thread without a message loop that ends soon after: COM initialised first,
# apartment-threaded without OLE1's DDE (CoInitializeEx with 0x6), and SEE_MASK_NOASYNC (0x100)
# besides SEE_MASK_NOCLOSEPROCESS and SEE_MASK_FLAG_NO_UI (0x540 in all). Read from Wine's relay
# trace and its shell's own trace of the record it was given. Runs under scripts/with-wine.sh.
set -u
sweep=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "shell_launch: $*" >&2; exit 1; }

pkg=$work/pkg.exe
wine "$sweep" --write-package "$(winpath "$pkg")" </dev/null >/dev/null 2>&1 || fail "cannot write the package"
log=$work/relay.log
WINEDEBUG=+relay,+exec wine "$pkg" </dev/null >/dev/null 2>"$log"
code=$?
[ "$code" = 7 ] || fail "the package exited with $code, not 7 (its run file's code)"

tid=$(grep -m1 -E ':Call shell32\.ShellExecuteExA\([0-9a-f]+\) ret=004[0-9a-f]{5}$' "$log" | cut -d: -f1)
[ -n "$tid" ] || fail "no ShellExecuteExA from the head in the trace"
# The head's calls of COM and the shell, in order (ole32 forwards CoInitializeEx to combase).
mapfile -t calls < <(grep -E "^$tid:Call [A-Za-z0-9_]+\.(CoInitializeEx|ShellExecuteExA)\(.* ret=004[0-9a-f]{5}$" "$log" |
  sed -E 's/^[0-9a-f]+:Call [A-Za-z0-9_]+\.([A-Za-z]+)\(([^)]*)\) ret=.*/\1 \2/')
echo "the head's calls:"
printf '  %s\n' "${calls[@]}"
[ "${#calls[@]}" = 2 ] || fail "expected one CoInitializeEx and then one ShellExecuteExA"
[ "${calls[0]}" = 'CoInitializeEx 00000000,00000006' ] ||
  fail "COM is not initialised first with COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE"
grep -E -q "^$tid:Ret  [A-Za-z0-9_]+\.CoInitializeEx\(\) retval=0000000[01] ret=004[0-9a-f]{5}$" "$log" ||
  fail "CoInitializeEx failed"
mask=$(grep -m1 "^$tid:trace:exec:SHELL_execute mask=" "$log" | sed -E 's/.* mask=(0x[0-9a-f]+) .*/\1/')
echo "the shell was given mask=$mask"
[ "$mask" = 0x00000540 ] || fail "fMask is $mask, not 0x00000540 (NOCLOSEPROCESS | FLAG_NO_UI | NOASYNC)"
rm -rf "$work"
echo "shell_launch: COM first, then the shell with SEE_MASK_NOASYNC; the run went on to exit 7"
