#!/usr/bin/env bash
# disk_faults.sh TEST_EXE HEAD PROBE WORK_DIR [SFXBUILD CONSOLE_HEAD]
#
# SFXBUILD and CONSOLE_HEAD (sfxbuild.exe and sfxhead-console.exe) are for the console head's
# case, which packs with them; without them that case is skipped.
# Mounts one small tmpfs per case of TEST_EXE (disk_faults.exe), maps each to a free drive letter
# of the Wine prefix (a dosdevices link, which Wine resolves at every path lookup, so links added
# while the wineserver runs are seen at once), runs TEST_EXE under Wine, and checks from this side
# that every file system is empty afterwards. For the FILLER case, fill_on_open.py plays another
# writer that fills its file system during the extraction. Links, mounts and the other writer
# are removed on any exit.
#
# Mounting needs root. Without it, or when the kernel refuses the mount, only the cases that need
# no mount run, and the test ends as skipped (exit 77) with the reason, unless one of them failed.
# The same holds for the other writer, which needs fanotify's permission events.
set -u
if [ $# -ne 4 ] && [ $# -ne 6 ]; then
  echo "usage: disk_faults.sh TEST_EXE HEAD PROBE WORK_DIR [SFXBUILD CONSOLE_HEAD]" >&2
  exit 2
fi
test_exe=$1 head=$2 probe=$3 work=$4 sfxbuild=${5:-} console_head=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
devices=$WINEPREFIX/dosdevices

# Unix path to the path Wine shows for it through its Z: drive.
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

base=""
mounts=()
links=()
filler_pid=""
stop_filler() {
  if [ -n "$filler_pid" ]; then
    kill "$filler_pid" 2>/dev/null
    wait "$filler_pid" 2>/dev/null
    filler_pid=""
  fi
}
cleanup() {
  local l m
  stop_filler
  for l in "${links[@]}"; do rm -f "$l"; done
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  [ -n "$base" ] && rm -rf "$base"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ ! -d "$devices" ]; then
  echo "disk_faults: $devices is missing; run under scripts/with-wine.sh" >&2
  exit 1
fi

no_mount=""
[ "$(id -u)" = 0 ] || no_mount="not running as root, so no tmpfs can be mounted"

# mount_case NAME OPTIONS: a tmpfs with OPTIONS on the next free drive letter, named to the
# test program as SFX_DISK_NAME.
mount_case() {
  local name=$1 options=$2 dir letter
  dir=$base/$name
  mkdir -p "$dir"
  if ! mount -t tmpfs -o "$options" sfxdisk "$dir" 2>"$base/mount.err"; then
    no_mount="mount -t tmpfs -o $options failed: $(cat "$base/mount.err")"
    return 1
  fi
  mounts+=("$dir")
  # M: to Y: are this test's; planted_links.sh keeps to J: to L: of the same prefix.
  for letter in m n o p q r s t u v w x y; do
    # ln fails when the letter is taken, also by a link made meanwhile by someone else.
    if [ ! -e "$devices/$letter:" ] && ln -s "$dir" "$devices/$letter:" 2>/dev/null; then
      links+=("$devices/$letter:")
      export "SFX_DISK_$name=${letter^^}"
      echo "disk_faults: $name on ${letter^^}: ($options)"
      return 0
    fi
  done
  no_mount="no free drive letter in $devices"
  return 1
}

if [ -z "$no_mount" ]; then
  base=$(mktemp -d /tmp/sfxdisk.XXXXXX)
  mount_case FIT size=2m &&
    mount_case SHORT size=256k &&
    mount_case BLOCKS size=64k &&
    mount_case INODES size=1m,nr_inodes=6 &&
    mount_case FILLER size=8m &&
    mount_case READONLY ro,size=1m &&
    mount_case BLOCKED size=1m
  if [ -n "$no_mount" ]; then
    # All or nothing: a partial set would silently skip some of the cases.
    for l in "${links[@]}"; do rm -f "$l"; done
    for m in "${mounts[@]}"; do umount "$m"; done
    links=() mounts=()
    for v in FIT SHORT BLOCKS INODES FILLER READONLY BLOCKED; do unset "SFX_DISK_$v"; done
  fi
fi

# The other writer of the FILLER case: it fills that file system when the run opens its second
# file, that is after the check and the first file.
skip_filler=""
if [ -n "${SFX_DISK_FILLER:-}" ]; then
  python3 "$here/fill_on_open.py" "$base/FILLER" d01.bin >"$base/filler.log" 2>&1 &
  filler_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^ready' "$base/filler.log" 2>/dev/null && break
    kill -0 "$filler_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^ready' "$base/filler.log"; then
    skip_filler="the other writer cannot watch the file system: $(tr '\n' ' ' <"$base/filler.log")"
    stop_filler
    unset SFX_DISK_FILLER
    export SFX_DISK_FILLER_WHY=$skip_filler
  fi
fi

mkdir -p "$work"
export SFX_DISK_HEAD SFX_DISK_PROBE SFX_DISK_WORK SFX_DISK_NO_MOUNT
SFX_DISK_HEAD=$(winpath "$head")
SFX_DISK_PROBE=$(winpath "$probe")
SFX_DISK_WORK=$(winpath "$work")
SFX_DISK_NO_MOUNT=$no_mount
if [ -n "$sfxbuild" ]; then
  export SFX_DISK_SFXBUILD SFX_DISK_CONSOLE_HEAD
  SFX_DISK_SFXBUILD=$(winpath "$sfxbuild")
  SFX_DISK_CONSOLE_HEAD=$(winpath "$console_head")
fi

"$root/scripts/wine-exec.sh" "$test_exe"
status=$?
if [ -n "$filler_pid" ]; then
  stop_filler
  echo "disk_faults: other writer: $(tr '\n' ' ' <"$base/filler.log")"
fi

# Whatever Wine hides or the program could not see: the file systems must be empty, and with the
# other writer gone, no block may be in use (a file deleted while still open would hold some).
for m in "${mounts[@]}"; do
  left=$(find "$m" -mindepth 1 2>&1)
  read -r blocks free < <(stat -f -c '%b %f' "$m")
  if [ -n "$left" ] || [ "$blocks" != "$free" ]; then
    echo "disk_faults: left behind on $m ($((blocks - free)) blocks in use):"
    echo "$left"
    status=1
  fi
done

if [ "$status" -ne 0 ]; then exit 1; fi
if [ -n "$no_mount" ]; then
  echo "disk_faults: SKIPPED the cases on tmpfs: $no_mount"
  exit 77
fi
if [ -n "$skip_filler" ]; then
  echo "disk_faults: SKIPPED the other-writer case: $skip_filler"
  exit 77
fi
exit 0
