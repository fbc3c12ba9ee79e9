#!/usr/bin/env bash
# install_test.sh DEB VERSION: installs the Debian package with apt into a fresh Debian 12 root,
# where sfxbuild reports its version, packs a payload without --head (so from the head the
# package installed), lists the package and extracts it again (the same files; a folder that is
# not empty refused with one line and left as it was); the package made runs under Wine here and
# exits with the probe's code, leaving nothing behind. Then the package is purged and must take
# its files along.
#
# The Debian 12 root (debootstrap, minbase) is made once in SFX_DEBIAN12_ROOT (default
# /var/cache/sfxhead/debian12) and copied for each run, so that every install is a first one.
# Needs root; runs inside scripts/with-wine.sh.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$pkg_project/scripts/chroot-lib.sh"
deb=$1 version=$2
base=${SFX_DEBIAN12_ROOT:-/var/cache/sfxhead/debian12}

if [ ! -d "$base" ]; then
  echo "  debootstrap bookworm into $base (once)"
  sfx_debootstrap bookworm "$base" "$base.log" || { pkg_fail "debootstrap failed, see $base.log"; exit 1; }
fi
fresh=$(mktemp -d "$base-run.XXXXXX")
work=$(mktemp -d)
trap 'sfx_unmount_root "$fresh"; rm -rf "$fresh" "$work"' EXIT
cp -a "$base/." "$fresh/"
cp "$deb" "$fresh/tmp/"
pkg_probe_payload "$fresh/tmp/payload"

inside() {
  sfx_chroot "$fresh" "" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive /bin/bash -c "cd /tmp && $1"
}
inside "apt-get install -y -qq ./$(basename "$deb") 2>&1 >/dev/null | grep -v '^debconf: delaying' >&2; exit \${PIPESTATUS[0]}" || pkg_fail "apt could not install $(basename "$deb")"
pkg_expect "sfxbuild --version in the root" "$(inside 'sfxbuild --version | head -n 1')" \
  "sfxbuild (sfxhead) $version"
inside "sfxbuild pack -o /tmp/pkg.exe --run 'bin\\probe.exe' payload" \
  || pkg_fail "sfxbuild pack without --head failed in the root"
inside "sfxbuild list /tmp/pkg.exe" | sed 's/^/    /'
[ "${PIPESTATUS[0]}" = 0 ] || pkg_fail "sfxbuild list failed in the root"
pkg_begins_with_head "$fresh/usr/share/sfxhead/sfxhead.exe" "$fresh/tmp/pkg.exe" \
  || pkg_fail "the package does not begin with the installed head"
inside "sfxbuild extract /tmp/pkg.exe /tmp/unpacked" || pkg_fail "sfxbuild extract failed in the root"
diff -r "$fresh/tmp/payload" "$fresh/tmp/unpacked" >&2 \
  || pkg_fail "sfxbuild extract in the root did not give back the payload"
refusal=$(inside "sfxbuild extract /tmp/pkg.exe /tmp/payload 2>&1 >/dev/null; echo \"exit \$?\"")
pkg_expect "sfxbuild extract into a folder that is not empty" "$refusal" \
  $'sfxbuild: the folder "/tmp/payload" is not empty: extract into a new or empty folder\nexit 1'
diff -r "$fresh/tmp/payload" "$fresh/tmp/unpacked" >/dev/null \
  || pkg_fail "the refused extract changed the folder"
cp "$fresh/tmp/pkg.exe" "$work/pkg.exe"
inside "sfxbuild pack --console -o /tmp/console-pkg.exe --run 'bin\\probe.exe' payload" \
  || pkg_fail "sfxbuild pack --console failed in the root"
pkg_expect "sfxbuild list's head in the root" "$(inside 'sfxbuild list /tmp/console-pkg.exe' | tail -n 1)" "head: console"
pkg_begins_with_head "$fresh/usr/share/sfxhead/sfxhead-console.exe" "$fresh/tmp/console-pkg.exe" \
  || pkg_fail "the --console package does not begin with the installed console head"
cp "$fresh/tmp/console-pkg.exe" "$work/console-pkg.exe"

inside "apt-get purge -y -qq sfxhead >/dev/null" || pkg_fail "apt could not purge sfxhead"
left=$(cd "$fresh" && ls -d usr/bin/sfxbuild usr/share/sfxhead usr/share/doc/sfxhead \
  usr/share/man/man1/sfxbuild.1.gz 2>/dev/null)
[ -z "$left" ] || pkg_fail "left after purge: $left"

echo "  the package made in the root, under Wine:"
pkg_run "$work/pkg.exe" "$work" "exit code 0x0000002A (42)" --env SFXPROBE_EXIT=0x2A
pkg_probe_ran "$work"
echo "  the console package made in the root, under Wine:"
pkg_run "$work/console-pkg.exe" "$work" "exit code 0x0000002A (42)" --env SFXPROBE_EXIT=0x2A
pkg_probe_ran "$work"
exit $pkg_status
