#!/usr/bin/env bash
# signed_package.sh SFXBUILD_EXE SFXLAUNCH_EXE PROBE_EXE WORK_DIR: a package signed with
# osslsigncode still runs and extracts, and `sfxbuild list` reads it. The signature is appended
# behind the archive's terminator (the head never reads there: even a damaged signature changes
# nothing). A package of a signed head carries no certificate table entry and a right checksum,
# so that it can be signed in turn. Runs under scripts/with-wine.sh; skips (77) without
# osslsigncode or openssl.
set -u
sfxbuild=$1
sfxlaunch=$2
probe=$3
work=$4
command -v osslsigncode >/dev/null && command -v openssl >/dev/null || { echo "no osslsigncode or openssl"; exit 77; }
rm -rf "$work"
mkdir -p "$work/payload/sub" "$work/tmp"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "signed_package: $*" >&2; exit 1; }

printf 'first file\r\n' >"$work/payload/one.txt"
printf 'second' >"$work/payload/sub/two.txt"
cp "$probe" "$work/payload/probe.exe"
wine "$sfxbuild" pack -o "$(winpath "$work/pkg.exe")" --run probe.exe "$(winpath "$work/payload")" \
  </dev/null || fail "sfxbuild pack failed"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=sfxhead test signer" >/dev/null 2>&1 || fail "openssl could not make a certificate"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "sfxhead test package" -h sha256 \
  -in "$work/pkg.exe" -out "$work/signed.exe" >/dev/null || fail "osslsigncode sign failed"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >/dev/null 2>&1 ||
  fail "the signature does not verify"

# A signed head: its package is unsigned (no entry pointing into the archive), with the checksum
# of the whole package, and signs and verifies as any other.
head=$(dirname "$sfxbuild")/sfxhead.exe
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "sfxhead test head" -h sha256 \
  -in "$head" -out "$work/signed-head.exe" >/dev/null || fail "osslsigncode cannot sign the head"
wine "$sfxbuild" pack -o "$(winpath "$work/of-signed-head.exe")" --run probe.exe \
  --head "$(winpath "$work/signed-head.exe")" "$(winpath "$work/payload")" </dev/null ||
  fail "sfxbuild pack refuses a signed head"
verdict=$(osslsigncode verify -in "$work/of-signed-head.exe" 2>&1)
grep -q 'No signature found' <<<"$verdict" || { echo "$verdict"; fail "the package of a signed head looks signed"; }
if /usr/bin/python3 -c 'import pefile' 2>/dev/null; then
  /usr/bin/python3 - "$work/of-signed-head.exe" <<'PY' || fail "pefile: a certificate table or a wrong checksum"
import pefile, sys
pe = pefile.PE(sys.argv[1])
security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
sys.exit(0 if security.VirtualAddress == 0 and security.Size == 0 and pe.verify_checksum() else 1)
PY
fi
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "sfxhead test package" -h sha256 \
  -in "$work/of-signed-head.exe" -out "$work/of-signed-head-signed.exe" >"$work/sign.txt" 2>&1 ||
  { cat "$work/sign.txt"; fail "osslsigncode cannot sign the package of a signed head"; }
! grep -qi 'warning' "$work/sign.txt" || { cat "$work/sign.txt"; fail "signing the package of a signed head warns"; }
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/of-signed-head-signed.exe" >/dev/null 2>&1 ||
  fail "the package of a signed head, signed, does not verify"

# Only the PE header's checksum and certificate-table fields changed; the rest was appended.
unsigned_size=$(stat -c %s "$work/pkg.exe")
signed_size=$(stat -c %s "$work/signed.exe")
[ "$signed_size" -gt "$unsigned_size" ] || fail "nothing was appended"
last_diff=$(cmp -l "$work/pkg.exe" "$work/signed.exe" 2>/dev/null | tail -n 1 | awk '{print $1}')
[ "${last_diff:-0}" -le 512 ] || fail "signing changed byte $last_diff, beyond the PE headers"
echo "signed: $unsigned_size bytes + $((signed_size - unsigned_size)) of signature behind the terminator"

wine "$sfxbuild" list "$(winpath "$work/signed.exe")" </dev/null >"$work/list.txt" 2>&1 ||
  { cat "$work/list.txt"; fail "sfxbuild list refuses the signed package"; }
grep -q 'sub\\two.txt' "$work/list.txt" || { cat "$work/list.txt"; fail "sfxbuild list does not show sub\\two.txt"; }

# Runs: as signed, and with the signature's last byte damaged.
cp "$work/signed.exe" "$work/damaged.exe"
printf '\xA5' | dd of="$work/damaged.exe" bs=1 seek=$((signed_size - 1)) conv=notrunc status=none
for pkg in signed damaged; do
  report=$work/report-$pkg.txt
  out=$(wine "$sfxlaunch" --tmp "$(winpath "$work/tmp")" --env "SFXPROBE_REPORT=$(winpath "$report")" \
    --env SFXPROBE_EXIT=5 "$(winpath "$work/$pkg.exe")" "two words" </dev/null 2>&1)
  echo "$pkg: $out"
  grep -q 'exit code 0x00000005' <<<"$out" || fail "$pkg package: not the run file's exit code 5"
  ! grep -q '^box' <<<"$out" || fail "$pkg package: a message box"
  grep -q $'^entry\tone.txt\t12\t' "$report" || fail "$pkg package: one.txt not extracted whole"
  grep -q $'^entry\tsub\\\\two.txt\t6\t' "$report" || fail "$pkg package: sub\\two.txt not extracted whole"
  grep -q '"two words"' "$report" || fail "$pkg package: the argument was not passed on"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$pkg package: the temporary folder is not empty"
done
rm -rf "$work"
echo "signed_package: signed and damaged-signature packages run, extract and list"
