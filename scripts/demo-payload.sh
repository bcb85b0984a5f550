#!/usr/bin/env bash
# Packs the demo product into a setup file:
#
#   scripts/demo-payload.sh [HOST_BUILD] [WIN32_BUILD] [OUT]
#
# HOST_BUILD (default build/host) provides setuppack and the logo,
# WIN32_BUILD (default build/win32) the stub shell/setup.exe and the modules;
# both must be built. Writes OUT/demo.manifest (default OUT is build/demo) from
# demo/demo.manifest.in with the real paths, builds OUT/setup.exe and verifies
# it. Quiet on success apart from one line naming the file and its size.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
abspath() { case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$ROOT/$1" ;; esac; }

HOST_BUILD="$(abspath "${1:-build/host}")"
WIN32_BUILD="$(abspath "${2:-build/win32}")"
OUT="$(abspath "${3:-build/demo}")"

SETUPPACK="$HOST_BUILD/tools/setuppack/setuppack"
STUB="$WIN32_BUILD/shell/setup.exe"
MODULES="$WIN32_BUILD/demo/payload"
SUPPORT="$HOST_BUILD/demo/payload"
TEMPLATE="$ROOT/demo/demo.manifest.in"

fail() { printf 'demo-payload: %s\n' "$*" >&2; exit 1; }

[ -x "$SETUPPACK" ] || fail "no packer at $SETUPPACK (build the host preset)"
[ -f "$STUB" ] || fail "no stub at $STUB (build the win32 preset)"
[ -f "$SUPPORT/logo.bmp" ] || fail "no logo at $SUPPORT/logo.bmp (build the host preset)"
# Every module that the template names must be there; say which are not.
missing=()
while read -r name; do
  [ -f "$MODULES/$name" ] || missing+=("$name")
done < <(sed -n 's|^[[:space:]]*source[[:space:]]*@MODULES@/||p' "$TEMPLATE")
[ ${#missing[@]} -eq 0 ] || fail "missing in $MODULES (build the win32 preset): ${missing[*]}"

mkdir -p "$OUT"
MANIFEST="$OUT/demo.manifest"
SETUP="$OUT/setup.exe"

# The paths go into sed replacements: escape the delimiter, '&' and '\'.
escape() { printf '%s' "$1" | sed -e 's/[\\|&]/\\&/g'; }
sed -e "s|@STUB@|$(escape "$STUB")|g" \
    -e "s|@MODULES@|$(escape "$MODULES")|g" \
    -e "s|@SUPPORT@|$(escape "$SUPPORT")|g" \
    "$TEMPLATE" >"$MANIFEST.tmp"
mv "$MANIFEST.tmp" "$MANIFEST"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! "$SETUPPACK" build "$MANIFEST" -o "$SETUP" >"$log" 2>&1; then
  cat "$log" >&2
  fail "setuppack build failed for $MANIFEST"
fi
if ! "$SETUPPACK" verify "$SETUP" >"$log" 2>&1; then
  cat "$log" >&2
  fail "setuppack verify rejected $SETUP"
fi

entries="$(grep -c '^[[:space:]]*entry[[:space:]]' "$TEMPLATE")"
printf 'demo: built %s (%s bytes, %s entries)\n' "$SETUP" "$(stat -c %s "$SETUP")" "$entries"
