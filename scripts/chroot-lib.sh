# chroot-lib.sh: shared by the scripts that make and enter Debian roots (debootstrap + chroot).
# Source it; needs root.
sfx_chroot_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/chroot-lib.sh

# The mirror that this machine's own apt sources name.
sfx_mirror() {
  local m
  m=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$m" ] || m=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$m" ] || { echo "no Debian mirror found in this machine's apt sources" >&2; return 1; }
  echo "$m"
}

sfx_mounted() { grep -q " $1 " /proc/mounts; }

# sfx_debootstrap SUITE DIR LOG: a minbase root of SUITE made in DIR.tmp, then moved to DIR, so
# that DIR exists only when complete.
sfx_debootstrap() {
  local suite=$1 dir=$2 log=$3 mirror
  mirror=$(sfx_mirror) || return 1
  command -v debootstrap >/dev/null || {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  }
  rm -rf "$dir.tmp"
  mkdir -p "$(dirname "$dir")"
  debootstrap --variant=minbase "$suite" "$dir.tmp" "$mirror" >"$log" 2>&1 || return 1
  rm -rf "$dir"
  mv "$dir.tmp" "$dir"
}

# sfx_mount_root ROOT [FOLDER]...: proc, sys, dev, dev/pts and a fresh dev/shm inside ROOT, and
# each FOLDER bound at the same path inside, so that absolute paths under it work.
sfx_mount_root() {
  local root=$1 folder
  shift
  sfx_mounted "$root/proc" || mount -t proc proc "$root/proc"
  sfx_mounted "$root/sys" || mount --rbind /sys "$root/sys"
  sfx_mounted "$root/dev" || mount --bind /dev "$root/dev"
  sfx_mounted "$root/dev/pts" || mount --bind /dev/pts "$root/dev/pts"
  sfx_mounted "$root/dev/shm" || mount -t tmpfs tmpfs "$root/dev/shm"
  for folder in "$@"; do
    mkdir -p "$root$folder"
    sfx_mounted "$root$folder" || mount --bind "$folder" "$root$folder"
  done
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

# sfx_unmount_root ROOT: everything mounted below ROOT (by these scripts or by what ran inside),
# deepest first.
sfx_unmount_root() {
  local m
  for m in $(awk -v r="$1/" 'index($2, r) == 1 {print $2}' /proc/mounts | sort -r); do
    umount -l "$m" 2>/dev/null || true
  done
}

# sfx_chroot ROOT "FOLDER..." CMD [ARG]...: runs CMD inside ROOT as root, with the mounts of
# sfx_mount_root (the folders separated by blanks, none for ""). Where it can, in a mount
# namespace of its own: the mounts vanish when CMD and whatever it left running end, and runs of
# the same root at the same time do not unmount each other's folders. Inside a chroot (a fresh CI
# machine) "/" is no mount point, a namespace cannot be made private, and the mounts are undone
# when CMD ends instead.
sfx_chroot() {
  local root=$1 folders=$2 status=0
  shift 2
  if unshare --mount --propagation private true 2>/dev/null; then
    unshare --mount --propagation private /bin/bash -c \
      '. "$0" && sfx_mount_root "$1" $2 && root=$1 && shift 2 && exec chroot "$root" "$@"' \
      "$sfx_chroot_lib" "$root" "$folders" "$@" || status=$?
  else
    # shellcheck disable=SC2086  # the folders are separate words
    sfx_mount_root "$root" $folders && chroot "$root" "$@" || status=$?
    sfx_unmount_root "$root"
  fi
  return $status
}
