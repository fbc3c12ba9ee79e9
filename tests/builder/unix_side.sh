#!/usr/bin/env bash
# unix_side.sh TEST_EXE WORK_DIR [RUNNER]
#
# Makes what only the Unix side can make, then runs TEST_EXE (unix_side_test) over it, through
# RUNNER when given (scripts/wine-exec.sh for the Windows build, which then sees every path
# through its drive Z:):
#   - WORK_DIR/links/ROW/in: run.exe and a link named ROW: "file" to ../../target.txt, "folder"
#     to a folder holding y, "dangling" to a name that does not exist, "loop" to itself;
#   - WORK_DIR/full/64k and WORK_DIR/full/72k: a tmpfs of each size, which a package of 256 KiB
#     fills. Mounting needs root; without it the full-disk case is skipped and so is the test
#     (77) unless something failed.
# The mounts are removed on any exit.
set -u
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: unix_side.sh TEST_EXE WORK_DIR [RUNNER]" >&2
  exit 2
fi
test_exe=$1 work=$2 runner=${3:-}
full=$work/full
sizes="64k 72k"
mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A Unix path as the program under test names it.
shown() {
  local p=$1
  if [ -n "$runner" ]; then printf 'Z:%s' "${p//\//\\}"; else printf '%s' "$p"; fi
}

for size in $sizes; do umount "$full/$size" 2>/dev/null; done
rm -rf "$work"
mkdir -p "$work/links/target-folder" "$full"
printf "the link's target" >"$work/links/target.txt"
printf 'y' >"$work/links/target-folder/y"
for row in file folder dangling loop; do
  mkdir -p "$work/links/$row/in"
  printf 'run' >"$work/links/$row/in/run.exe"
done
ln -s ../../target.txt "$work/links/file/in/file"
ln -s ../../target-folder "$work/links/folder/in/folder"
ln -s nowhere "$work/links/dangling/in/dangling"
ln -s loop "$work/links/loop/in/loop"

full_why=""
[ "$(id -u)" = 0 ] || full_why="not running as root, so no tmpfs can be mounted"
for size in $sizes; do
  [ -z "$full_why" ] || break
  mkdir -p "$full/$size"
  if mount -t tmpfs -o "size=$size" sfxfull "$full/$size" 2>"$work/mount.err"; then
    mounts+=("$full/$size")
  else
    full_why="mount -t tmpfs -o size=$size failed: $(cat "$work/mount.err")"
  fi
done

export SFX_UNIX_LINKS
SFX_UNIX_LINKS=$(shown "$work/links")
if [ -z "$full_why" ]; then
  export SFX_UNIX_FULL
  SFX_UNIX_FULL=$(shown "$full")
else
  export SFX_UNIX_FULL_WHY=$full_why
fi
# shellcheck disable=SC2086 # RUNNER is one word or none
$runner "$test_exe"
status=$?
for m in "${mounts[@]}"; do
  if [ -n "$(ls -A "$m")" ]; then
    echo "unix_side: $m is not empty afterwards: $(ls -A "$m")" >&2
    status=1
  fi
done
if [ "$status" = 0 ] && [ -n "$full_why" ]; then
  echo "unix_side: the full-disk case was skipped: $full_why"
  exit 77
fi
exit "$status"
