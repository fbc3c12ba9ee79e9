#!/usr/bin/env bash
# planted_links.sh TEST_EXE WORK_DIR
#
# Links planted where the head works, made from this side (Wine shows a Unix symbolic link to a
# folder as a folder with FILE_ATTRIBUTE_REPARSE_POINT, and Wine programs cannot make one):
#   - PLANTED: a temporary folder holding ~sfx00000000 to ~sfx00003FFC, each with a link "data"
#     to someone else's folder (VICTIM), for whatever process id the head gets;
#   - HOLD: a small tmpfs on a drive letter of the Wine prefix, where plant_links.py holds the
#     run at the open of its second file and plants two links to VICTIM in the workspace.
# Runs TEST_EXE (planted_links.exe) under Wine, then checks from this side that VICTIM and the
# planted folders are exactly as before, and that the workspace had no permission bits for
# others while the run was held. Needs root for the tmpfs and fanotify; without, only the
# PLANTED case runs and the test ends as skipped (77) unless something failed.
set -u
if [ $# -ne 2 ]; then
  echo "usage: planted_links.sh TEST_EXE WORK_DIR" >&2
  exit 2
fi
test_exe=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
devices=$WINEPREFIX/dosdevices
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

hold_dir="" link="" holder_pid=""
cleanup() {
  if [ -n "$holder_pid" ]; then kill "$holder_pid" 2>/dev/null; wait "$holder_pid" 2>/dev/null; fi
  [ -n "$link" ] && rm -f "$link"
  if [ -n "$hold_dir" ]; then
    umount "$hold_dir" 2>/dev/null || umount -l "$hold_dir" 2>/dev/null
    rmdir "$hold_dir" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ ! -d "$devices" ]; then
  echo "planted_links: $devices is missing; run under scripts/with-wine.sh" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/victim/keep"
printf "someone else's" >"$work/victim/x.txt"
printf 'read-only' >"$work/victim/ro.txt"
chmod 0444 "$work/victim/ro.txt"
python3 "$here/plant_links.py" plant "$work/planted" "$work/victim" || exit 1
python3 "$here/plant_links.py" snapshot "$work/victim" "$work/planted" >"$work/before.txt"

no_hold=""
[ "$(id -u)" = 0 ] || no_hold="not running as root, so no tmpfs can be mounted"
if [ -z "$no_hold" ]; then
  hold_dir=$(mktemp -d /tmp/sfxlinks.XXXXXX)
  if ! mount -t tmpfs -o size=4m sfxlinks "$hold_dir" 2>"$work/mount.err"; then
    no_hold="mount -t tmpfs failed: $(cat "$work/mount.err")"
    rmdir "$hold_dir"
    hold_dir=""
  fi
fi
if [ -z "$no_hold" ]; then
  # Letters of its own: disk_faults.sh maps M: to Y: of the same prefix, and a letter that one
  # test has just given up may still lead a Wine process to that test's file system.
  for letter in j k l; do
    if [ ! -e "$devices/$letter:" ] && ln -s "$hold_dir" "$devices/$letter:" 2>/dev/null; then
      link=$devices/$letter:
      export SFX_LINKS_HOLD=${letter^^}
      break
    fi
  done
  [ -n "$link" ] || no_hold="no free drive letter in $devices"
fi
if [ -z "$no_hold" ]; then
  python3 "$here/plant_links.py" hold "$hold_dir" two.txt "data=$work/victim" "lnk=$work/victim" \
    >"$work/hold.log" 2>&1 &
  holder_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^ready' "$work/hold.log" 2>/dev/null && break
    kill -0 "$holder_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^ready' "$work/hold.log" || no_hold="the run cannot be held: $(tr '\n' ' ' <"$work/hold.log")"
fi
if [ -n "$no_hold" ]; then
  unset SFX_LINKS_HOLD
  export SFX_LINKS_HOLD_WHY=$no_hold
fi

export SFX_LINKS_PLANTED SFX_LINKS_VICTIM
SFX_LINKS_PLANTED=$(winpath "$work/planted")
SFX_LINKS_VICTIM=$(winpath "$work/victim")
"$root/scripts/wine-exec.sh" "$test_exe"
status=$?

python3 "$here/plant_links.py" snapshot "$work/victim" "$work/planted" >"$work/after.txt"
if ! diff -u "$work/before.txt" "$work/after.txt" >"$work/changed.txt"; then
  head -n 40 "$work/changed.txt"
  echo "planted_links: someone else's folder or the planted folders changed"
  status=1
fi
if [ -z "$no_hold" ]; then
  echo "planted_links: $(grep -v '^ready' "$work/hold.log" | tr '\n' ' ')"
  mode=$(sed -n 's/^planted in .* mode \([0-7]*\)$/\1/p' "$work/hold.log")
  if [ -z "$mode" ] || [ $((8#$mode & 8#007)) -ne 0 ]; then
    echo "planted_links: the workspace was not private while the run was held (mode ${mode:-unknown})"
    status=1
  fi
  # Left as the run left it: the workspace with the two links, nothing else.
  left=$(cd "$hold_dir" && find . -mindepth 1 | sort | sed 's|^\./~sfx[0-9A-F]\{8\}|W|' | tr '\n' ' ')
  if [ "$left" != "W W/data W/lnk " ]; then
    echo "planted_links: the held run left: $left"
    status=1
  fi
fi
rm -rf "$work"

if [ "$status" -ne 0 ]; then exit 1; fi
if [ -n "$no_hold" ]; then
  echo "planted_links: SKIPPED the held run: $no_hold"
  exit 77
fi
exit 0
