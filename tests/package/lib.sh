# Shared by the package tests (source it): failures, and running a package under Wine through
# the launcher. Runs inside scripts/with-wine.sh, which sets DISPLAY and WINEPREFIX.
#
#   SFX_WIN32_BUILD   the win32 build folder (launcher and probe), default build/win32

pkg_status=0
pkg_fail() {
  echo "FAIL: $*" >&2
  pkg_status=1
}
pkg_note() { echo "  $*"; }

pkg_project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
pkg_win32=${SFX_WIN32_BUILD:-$pkg_project/build/win32}
pkg_launcher=$pkg_win32/tests/support/sfxlaunch.exe
pkg_probe=$pkg_win32/tests/support/payload_probe.exe

# pkg_expect WHAT ACTUAL EXPECTED
pkg_expect() {
  [ "$2" = "$3" ] || pkg_fail "$1: got [$2], expected [$3]"
}

# pkg_probe_payload DIR: a payload whose flagged file, bin\probe.exe, reports what it saw and
# exits with the code it is asked for.
pkg_probe_payload() {
  mkdir -p "$1/bin" "$1/docs"
  cp "$pkg_probe" "$1/bin/probe.exe"
  echo "packed by the package tests" >"$1/docs/readme.txt"
}

# pkg_run PACKAGE WORK EXPECTED [LAUNCHER OPTION]...: runs PACKAGE under Wine with TMP and TEMP at
# WORK/tmp (made empty first) and the probe's report going to WORK/report.txt, then checks the
# launcher's account (exit code and message boxes, EXPECTED: e.g. "exit code 0x0000002A (42)")
# and that nothing is left in WORK/tmp. Prints the account.
pkg_run() {
  local package=$1 work=$2 expected=$3 account
  shift 3
  rm -rf "$work/tmp" "$work/report.txt"
  mkdir -p "$work/tmp"
  account=$(wine "$pkg_launcher" --tmp "$(winepath -w "$work/tmp" 2>/dev/null)" \
    --env "SFXPROBE_REPORT=$(winepath -w "$work/report.txt" 2>/dev/null)" "$@" \
    "$(winepath -w "$package" 2>/dev/null)" </dev/null | tr -d '\r' | sed -E 's/^pid [0-9]+, //')
  printf '%s\n' "$account" | sed 's/^/    /'
  pkg_expect "$(basename "$package"): launcher's account" "$account" "$expected"
  local left
  left=$(find "$work/tmp" -mindepth 1 | head -n 5)
  [ -z "$left" ] || pkg_fail "$(basename "$package") left files behind: $left"
}

# pkg_probe_ran WORK: the probe ran from a workspace below WORK/tmp and saw the payload there.
pkg_probe_ran() {
  local report=$1/report.txt
  [ -f "$report" ] || { pkg_fail "the probe wrote no report"; return; }
  grep -Eq $'^cwd\t.*\\\\~sfx[0-9A-F]{8}\r?$' "$report" || pkg_fail "probe's cwd: $(grep ^cwd "$report")"
  grep -Eq $'^entry\tdocs\\\\readme.txt\t28\t' "$report" || pkg_fail "the probe did not see docs\\readme.txt"
}

# True when PACKAGE begins with the bytes of HEAD, but for the 4 bytes of the image checksum
# (optional header, offset 64), which sfxbuild sets over the whole package.
pkg_begins_with_head() {
  local head=$1 package=$2 size lfanew sum
  size=$(stat -c %s "$head")
  [ "$(stat -c %s "$package")" -ge "$size" ] || return 1
  lfanew=$(od -An -t u4 -j 60 -N 4 "$head" | tr -d ' ')
  sum=$((lfanew + 24 + 64))
  # cmp -l numbers bytes from 1
  cmp -l "$head" <(head -c "$size" "$package") | awk -v from=$((sum + 1)) -v to=$((sum + 4)) \
    '$1 < from || $1 > to {other = 1} END {exit other}'
}

