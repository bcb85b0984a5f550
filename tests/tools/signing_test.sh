#!/usr/bin/env bash
# The release flow end to end: build, sign, verify, install. With a
# throw-away code-signing certificate made here, it signs the demo's
# uninstaller and then the built setup file with osslsigncode, checks both
# signatures with osslsigncode and the file with setuppack, installs from the
# signed file under Wine (the SignedSetupTest scenario), and shows that the
# uninstaller completed on the machine no longer carries a valid signature.
# Also: a signed stub is refused, and the signature covers the payload.
#
#   tests/tools/signing_test.sh [HOST_BUILD] [WIN32_BUILD] [DEMO_DIR]
#
# Prints each check and the measured figures; exits non-zero when one fails.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/tests/e2e/wine.sh"
abspath() { case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$ROOT/$1" ;; esac; }
HOST_BUILD="$(abspath "${1:-build/host}")"
WIN32_BUILD="$(abspath "${2:-build/win32}")"
DEMO_DIR="$(abspath "${3:-build/demo}")"
SETUPPACK="$HOST_BUILD/tools/setuppack/setuppack"

failures=0
# Each command's output lands in $WORK/out, except output_has's own, which
# looks at the output before it.
run_keeping_output() {
  local rc
  "$@" >"$WORK/out.new" 2>&1
  rc=$?
  if [ "$1" = output_has ]; then rm -f "$WORK/out.new"; else mv "$WORK/out.new" "$WORK/out"; fi
  return "$rc"
}
check() {  # check "what" command...: passes when the command exits 0
  local what="$1"; shift
  if run_keeping_output "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    sed 's/^/    /' "$WORK/out" | head -20
    failures=$((failures + 1))
  fi
}
refuses() {  # refuses "what" command...: passes when the command fails
  local what="$1"; shift
  if run_keeping_output "$@"; then
    echo "FAILED: $what (it succeeded)"
    sed 's/^/    /' "$WORK/out" | head -20
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}
output_has() {  # output_has TEXT: the last command's output holds TEXT
  grep -qF -- "$1" "$WORK/out"
}

for tool in openssl osslsigncode; do
  command -v "$tool" >/dev/null || { echo "signing: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
[ -x "$SETUPPACK" ] || { echo "signing: no setuppack at $SETUPPACK" >&2; exit 1; }
[ -f "$DEMO_DIR/demo.manifest" ] || { echo "signing: no $DEMO_DIR/demo.manifest (scripts/demo-payload.sh makes it)" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/signing-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# A self-signed certificate for code signing, valid for two days, its key
# unencrypted: it signs only what this run makes and goes with the run.
check "a throw-away code-signing certificate" \
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=Zephyron test signing" -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature"
sign() {  # sign IN OUT
  osslsigncode sign -certs cert.pem -key key.pem -n "Zephyron! Setup" -h sha256 -in "$1" -out "$2"
}
signature_ok() { osslsigncode verify -CAfile cert.pem "$1"; }

# The uninstaller is signed like any program of the product before it goes
# into the payload.
uninstaller="$(sed -n 's/^[[:space:]]*source[[:space:]]*\(.*[\\/]npu32\.exe\)$/\1/p' "$DEMO_DIR/demo.manifest")"
check "sign npu32.exe" sign "$uninstaller" npu32.exe
check "osslsigncode verify npu32.exe" signature_ok npu32.exe
# The paths go into sed replacements: escape the delimiter, '&' and '\'.
escape() { printf '%s' "$1" | sed -e 's/[\\|&]/\\&/g'; }
sed -e "s|^\([[:space:]]*source[[:space:]]*\).*[\\/]npu32\.exe\$|\1$(escape "$WORK/npu32.exe")|" "$DEMO_DIR/demo.manifest" >signed.manifest
check "the manifest names the signed npu32.exe" grep -qF "$WORK/npu32.exe" signed.manifest

# build, sign, verify
check "setuppack build --strict" "$SETUPPACK" build signed.manifest -o setup.exe --strict
check "sign the built setup file" sign setup.exe setup-signed.exe
check "osslsigncode verify setup-signed.exe" signature_ok setup-signed.exe
check "setuppack verify --strict setup-signed.exe" "$SETUPPACK" verify setup-signed.exe --strict
check "verify reports the signature" output_has "setup-signed.exe: signed: Authenticode certificate table"
check "setuppack list --json --hash setup-signed.exe" "$SETUPPACK" list setup-signed.exe --json --hash
check "list names the certificate table" output_has '"atEnd": true'
check "setuppack extract setup-signed.exe" "$SETUPPACK" extract setup-signed.exe extracted
check "the extracted npu32.exe is the signed one" cmp extracted/npu32.exe npu32.exe
check "the signed npu32.exe decoded from the payload verifies" signature_ok extracted/npu32.exe

# The signature covers the payload: one byte of the directory's padding
# changed is nothing to setuppack, but breaks the signature.
cp setup-signed.exe tampered.exe
padding_at="$(python3 -c 'import json,sys; h=json.load(open(sys.argv[1]))["header"]; print(h["dataOffset"] - 1)' \
  <("$SETUPPACK" list setup-signed.exe --json))"
printf '\001' | dd of=tampered.exe bs=1 seek="$padding_at" conv=notrunc status=none
check "setuppack verify of the changed file" "$SETUPPACK" verify tampered.exe
refuses "osslsigncode verify of the changed file" signature_ok tampered.exe

# The integrity values catch corruption, not a deliberate change: a byte of
# the image changed and its value recomputed passes setuppack (and would
# pass the setup program's check), and only the signature tells.
recompute_values() {  # IN OUT: a byte of the DOS stub's text changed, the image's CRC made to match
  "$SETUPPACK" list "$1" --json >"$WORK/list.json" &&
  python3 - "$1" "$2" "$WORK/list.json" <<'PY'
import json, struct, sys, zlib
src, dst, listing = sys.argv[1:4]
data, j = bytearray(open(src, "rb").read()), json.load(open(listing))
h = j["header"]
data[data.index(b"Win32 only.") + 5] ^= 0x20
block = h["directoryOffset"] + sum(e["recordLength"] for e in j["entries"])
assert data[block:block + 4] == b"ZID1"
image = bytearray(data[:h["directoryOffset"]])
pe = struct.unpack_from("<I", image, 0x3C)[0]
optional = pe + 24
entry = optional + (144 if struct.unpack_from("<H", image, optional)[0] == 0x20B else 128)
image[optional + 64:optional + 68] = bytes(4)
image[entry:entry + 8] = bytes(8)
struct.pack_into("<I", data, block + 8, zlib.crc32(image))
open(dst, "wb").write(data)
PY
}
check "an image byte changed with its value recomputed" recompute_values setup-signed.exe recomputed.exe
check "setuppack verify of the recomputed file" "$SETUPPACK" verify recomputed.exe
check "its integrity values match" output_has "integrity values match"
refuses "osslsigncode verify of the recomputed file" signature_ok recomputed.exe
change_image_byte() {  # IN OUT: the same byte changed, nothing recomputed
  python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[d.index(b"Win32 only.") + 5] ^= 0x20; open(sys.argv[2], "wb").write(d)' "$1" "$2"
}
check "the same byte changed, nothing recomputed" change_image_byte setup-signed.exe corrupted.exe
refuses "setuppack verify of the corrupted file" "$SETUPPACK" verify corrupted.exe
check "it names the image's CRC" output_has "the image's CRC-32"

# A stub signed before the build: refused.
check "sign the stub" sign "$WIN32_BUILD/shell/setup.exe" stub-signed.exe
sed -e "s|^stub[[:space:]].*|stub $(escape "$WORK/stub-signed.exe")|" signed.manifest >stub-signed.manifest
refuses "setuppack build from a signed stub" "$SETUPPACK" build stub-signed.manifest -o from-signed-stub.exe
check "build says to sign after building" output_has "sign the built file"
check "nothing written" test ! -e from-signed-stub.exe

# An installation from the signed file under Wine.
export E2E_SIGNED_SETUP E2E_SIGNED_COPY
E2E_SIGNED_SETUP="$(winpath "$WORK/setup-signed.exe")"
E2E_SIGNED_COPY="$(winpath "$WORK/installed-npu32.exe")"
E2E_FILTER='SignedSetupTest.*' E2E_HOST_BUILD="$HOST_BUILD" E2E_WIN32_BUILD="$WIN32_BUILD" E2E_DEMO_DIR="$DEMO_DIR" \
  E2E_RESULTS_DIR="${SIGNING_RESULTS_DIR:-$ROOT/build/signing-results}" \
  bash "$ROOT/scripts/e2e.sh" >e2e.log 2>&1
e2e_rc=$?
cp e2e.log out
if [ "$e2e_rc" -eq 0 ] && grep -q '^\[  PASSED  \] 1 tests' e2e.log && ! grep -q 'SKIPPED' e2e.log; then
  echo "ok: install from setup-signed.exe under Wine"
else
  echo "FAILED: install from setup-signed.exe under Wine (scripts/e2e.sh exit $e2e_rc)"
  sed 's/^/    /' e2e.log | tail -30
  failures=$((failures + 1))
fi

# The installed uninstaller: completed on the machine, so its signature breaks.
if [ -f installed-npu32.exe ]; then
  refuses "osslsigncode verify of the installed NpU32.exe" signature_ok installed-npu32.exe
  installed_says="$(grep -iE 'mismatch|fail|error|not at the end' out | head -3 | tr '\n' ' ')"
  echo "    osslsigncode verify says:"
  sed 's/^/      /' out
else
  echo "FAILED: the scenario left no copy of the installed NpU32.exe"
  failures=$((failures + 1))
fi

size() { stat -c %s "$1" 2>/dev/null || echo "?"; }
table="$(python3 -c 'import json,sys; s=json.load(open(sys.argv[1]))["signature"]; print(s["size"], s["offset"])' \
  <("$SETUPPACK" list setup-signed.exe --json) 2>/dev/null)"
echo
echo "figures:"
echo "  setup.exe $(size setup.exe) bytes unsigned, $(size setup-signed.exe) signed" \
     "(certificate table ${table% *} bytes at offset ${table#* }, padding $(( ${table#* } - $(size setup.exe) )) bytes)"
echo "  npu32.exe $(size "$uninstaller") bytes unsigned, $(size npu32.exe) signed;" \
     "installed (completed) $(size installed-npu32.exe) bytes"
echo "  osslsigncode verify of the installed NpU32.exe: ${installed_says:-(no output)}"

echo
if [ "$failures" -ne 0 ]; then
  echo "signing: $failures checks failed"
  exit 1
fi
echo "signing: every check passed"
