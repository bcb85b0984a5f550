#!/usr/bin/env bash
# Fails when an image imports, at load time, a library outside the loader's
# protected list (scripts/known-dlls.txt):
#
#   scripts/check-imports.sh IMAGE...
#
# Prints each image's imports; names each one that is not on the list.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LIST="$ROOT/scripts/known-dlls.txt"
OBJDUMP="${OBJDUMP:-i686-w64-mingw32-objdump}"

[ $# -gt 0 ] || { echo "usage: check-imports.sh IMAGE..." >&2; exit 64; }
known="$(grep -v '^#' "$LIST" | tr 'A-Z' 'a-z' | sed '/^$/d')"
status=0
for image in "$@"; do
  if [ ! -f "$image" ]; then echo "check-imports: no such image: $image" >&2; status=1; continue; fi
  if ! dump="$("$OBJDUMP" -p "$image" 2>&1)"; then
    echo "check-imports: $OBJDUMP cannot read $image: $dump" >&2; status=1; continue
  fi
  imports="$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p')"
  if [ -z "$imports" ]; then echo "check-imports: $image imports nothing (not a PE image?)" >&2; status=1; continue; fi
  echo "$image: $(printf '%s\n' "$imports" | tr '\n' ' ')"
  while read -r name; do
    lower="$(printf '%s' "$name" | tr 'A-Z' 'a-z')"
    if ! printf '%s\n' "$known" | grep -qxF "$lower"; then
      echo "check-imports: $image imports $name, which is not a known DLL: a copy beside the program would be loaded" >&2
      status=1
    fi
  done <<<"$imports"
done
exit $status
