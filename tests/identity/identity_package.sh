#!/usr/bin/env bash
# identity_package.sh SFXBUILD_EXE SFXLAUNCH_EXE PROBE_EXE IDENTITY_CHECK_EXE TEST_RES CHECK_IMAGE_PY WORK_DIR
#
# Packages made by sfxbuild.exe with every identity option, read back by readers not written
# here: python3-pefile (image, checksum, resource directory), icoutils (the group icon gives back
# the input's images byte for byte), osslsigncode (a signed package verifies), and Windows
# (identity_check.exe: version information, string 65441, icons, FindResourceA); the packages
# still run, pass their exit code on and leave nothing. A windres-made .res is merged, alone and
# under the options. Runs under scripts/with-wine.sh; skips (77) when a reader is missing.
set -u
sfxbuild=$1 sfxlaunch=$2 probe=$3 check=$4 res=$5 check_image=$6 work=$7
py=/usr/bin/python3
[ -x "$py" ] || py=python3
for tool in wrestool icotool osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "no $tool (icoutils, osslsigncode, openssl)"; exit 77; }
done
"$py" -c 'import pefile' 2>/dev/null || { echo "no python3-pefile"; exit 77; }

rm -rf "$work"
mkdir -p "$work/payload" "$work/tmp"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "identity_package: $*" >&2; exit 1; }
cp "$probe" "$work/payload/probe.exe"
printf 'data' >"$work/payload/data.txt"
"$py" "$check_image" make-icon "$work/icon.ico" || fail "no test icon"

pack() {  # pack NAME OPTION...
  local name=$1
  shift
  wine "$sfxbuild" pack -o "$(winpath "$work/$name.exe")" --run probe.exe "$@" \
    "$(winpath "$work/payload")" </dev/null || fail "sfxbuild pack $name failed"
}
# identity NAME: what Windows reads, one "key: value" line each.
identity() {
  wine "$check" "$(winpath "$work/$1.exe")" CUSTOM/MYDATA CUSTOM/ZDATA 'CUSTOM/#5' '#10/ADATA' \
    '#10/#7' '#10/#7231' </dev/null 2>/dev/null | tr -d '\r' >"$work/$1.txt"
}
expect() {  # expect NAME LINE: the identity of NAME has that line
  grep -Fxq -- "$2" "$work/$1.txt" || { cat "$work/$1.txt"; fail "$1: no line '$2'"; }
}
runs() {  # runs NAME: the package runs the probe, passes its exit code on, leaves nothing
  local out
  out=$(wine "$sfxlaunch" --tmp "$(winpath "$work/tmp")" --env SFXPROBE_EXIT=5 \
    "$(winpath "$work/$1.exe")" </dev/null 2>&1)
  grep -q 'exit code 0x00000005' <<<"$out" || fail "$1: not the run file's exit code 5: $out"
  ! grep -q '^box' <<<"$out" || fail "$1: a message box: $out"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$1: the temporary folder is not empty"
}

# Every option at once.
pack full --caption "Contoso Setup" --icon "$(winpath "$work/icon.ico")" --file-version 2.1.0.7 \
  --product-version 2.1 --version-info ProductName=Contoso --version-info "CompanyName=Contoso Ltd" \
  --version-info "LegalCopyright=(c) Contoso" --version-info OriginalFilename=setup.exe \
  --version-info "Comments=any key" --execution-level requireAdministrator \
  --resources "$(winpath "$res")"
"$py" "$check_image" image "$work/full.exe" || fail "full: pefile"
wrestool -x -t 14 -o "$work/group.ico" "$work/full.exe" || fail "full: wrestool finds no group icon"
# The head's marker survives the rebuild (what makes the package's head a head to sfxbuild).
wrestool -x --raw -t 10 -n 7231 "$work/full.exe" | grep -aq "sfxhead archive head, format 1" ||
  fail "full: wrestool finds no head marker (RCDATA 7231)"
"$py" "$check_image" icons "$work/icon.ico" "$work/group.ico" || fail "full: icon images"
[ "$(icotool -l "$work/group.ico" | wc -l)" = 3 ] || fail "full: icotool does not list 3 images"
identity full
for line in "caption: Contoso Setup" "fixed: 2.1.0.7 2.1.0.0" "translation: 0409 04B0" \
    "string FileVersion: 2.1.0.7" "string ProductVersion: 2.1.0.0" "string ProductName: Contoso" \
    "string CompanyName: Contoso Ltd" "string LegalCopyright: (c) Contoso" \
    "string OriginalFilename: setup.exe" "string Comments: any key" "icons: 1" \
    "find CUSTOM/MYDATA: found" "find CUSTOM/ZDATA: found" "find CUSTOM/#5: found" \
    "find #10/ADATA: found" "find #10/#7: found" "find #10/#7231: found"; do
  expect full "$line"
done
wine "$sfxbuild" list "$(winpath "$work/full.exe")" </dev/null 2>&1 | tr -d '\r' >"$work/list.txt" ||
  { cat "$work/list.txt"; fail "full: sfxbuild list refuses it"; }
for line in 'caption:         "Contoso Setup"' "file version:    2.1.0.7" "product version: 2.1.0.0" \
    'version string:  CompanyName = "Contoso Ltd"' "execution level: requireAdministrator" \
    "icon:            16x16 (32 bits), 32x32 (4 bits), 256x256 (32 bits)"; do
  grep -Fxq -- "$line" "$work/list.txt" || { cat "$work/list.txt"; fail "list: no line '$line'"; }
done
runs full

# Signed afterwards: verifies, still runs, and the checksum osslsigncode set holds.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=sfxhead identity test" >/dev/null 2>&1 || fail "openssl could not make a certificate"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Contoso" -h sha256 \
  -in "$work/full.exe" -out "$work/signed.exe" >/dev/null || fail "osslsigncode sign failed"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >/dev/null 2>&1 ||
  fail "the signature does not verify"
runs signed
identity signed
expect signed "caption: Contoso Setup"

# No corner caption.
pack bare --caption ""
"$py" "$check_image" image "$work/bare.exe" || fail "bare: pefile"
identity bare
expect bare "caption: (none)"
expect bare "fixed: 1.0.0.0 1.0.0.0"
expect bare "icons: 0"
runs bare

# The .res alone: its string table, manifest and version replace the head's.
pack res --resources "$(winpath "$res")"
"$py" "$check_image" image "$work/res.exe" || fail "res: pefile"
identity res
for line in "caption: Caption from the res" "fixed: 3.4.5.6 3.4.0.0" \
    "string ProductName: Product from the res" "find CUSTOM/MYDATA: found" "find #10/#7231: found"; do
  expect res "$line"
done
wine "$sfxbuild" list "$(winpath "$work/res.exe")" </dev/null 2>&1 | tr -d '\r' >"$work/list-res.txt"
grep -Fxq "execution level: highestAvailable" "$work/list-res.txt" ||
  { cat "$work/list-res.txt"; fail "res: not the manifest of the .res"; }

# No option: the head's resources as they are, the checksum set over the package.
pack plain
"$py" "$check_image" image "$work/plain.exe" || fail "plain: pefile"
identity plain
expect plain "caption: sfxhead"
expect plain "string ProductName: sfxhead"
runs plain

rm -rf "$work"
echo "identity_package: every option read back by pefile, icoutils, osslsigncode and Windows"
