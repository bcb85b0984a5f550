#!/usr/bin/env bash
# Builds the benchmark corpus in build/corpus/ from files that every machine
# of this project has after the bootstrap: 32-bit PE modules of Wine, x86-64
# ELF shared libraries and English text. The file lists are sorted in the C
# locale and every category is cut to a fixed size, so two machines with the
# same Debian packages get byte-identical files; MANIFEST records the sources
# and the SHA-256 of each result so that figures can be compared.
#
#   pe.bin    12 MiB  the first 64 KiB of each Wine i386 DLL, by name
#   elf.bin   10 MiB  the first 128 KiB of each regular .so file in the
#                     x86-64 library directory, by name
#   text.txt   8 MiB  the common licences, the word list (when installed),
#                     then the man pages of sections 1 to 8, decompressed
#   all.bin   30 MiB  the three above, in that order
#
# Usage: scripts/corpus.sh [OUTDIR]   (default build/corpus; rebuilt only
# when a file is missing or has the wrong size)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

OUT="${1:-$ROOT/build/corpus}"
export LC_ALL=C

PE_SIZE=$((12 * 1024 * 1024))
ELF_SIZE=$((10 * 1024 * 1024))
TEXT_SIZE=$((8 * 1024 * 1024))
PE_SLICE=$((64 * 1024))
ELF_SLICE=$((128 * 1024))

# Debian puts Wine's PE modules below the multiarch directory; other
# layouts keep them in /usr/lib/wine.
PE_DIR=""
for d in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows; do
  if [ -d "$d" ]; then PE_DIR="$d"; break; fi
done
ELF_DIR=/usr/lib/x86_64-linux-gnu

size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

up_to_date() {
  [ "$(size_of "$OUT/pe.bin")" -eq "$PE_SIZE" ] &&
    [ "$(size_of "$OUT/elf.bin")" -eq "$ELF_SIZE" ] &&
    [ "$(size_of "$OUT/text.txt")" -eq "$TEXT_SIZE" ] &&
    [ "$(size_of "$OUT/all.bin")" -eq $((PE_SIZE + ELF_SIZE + TEXT_SIZE)) ] &&
    [ -f "$OUT/MANIFEST" ]
}

if up_to_date; then
  echo "corpus: $OUT is complete ($(du -sh "$OUT" | cut -f1))"
  exit 0
fi

if [ -z "$PE_DIR" ]; then
  echo "corpus: no Wine i386 modules found (is wine32 installed? scripts/bootstrap.sh installs it)" >&2
  exit 1
fi

mkdir -p "$OUT"
WORK="$(mktemp -d "$OUT/.work-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# Concatenates slices of the listed files (one path a line on stdin) until
# the limit is reached; the output is then cut to exactly the limit.
# $1 slice size per file (0: whole file), $2 limit, $3 output, $4 list log.
gather() {
  local slice="$1" limit="$2" out="$3" log="$4" total=0 path
  : >"$out"
  while IFS= read -r path; do
    [ "$total" -ge "$limit" ] && break
    if [ "$slice" -gt 0 ]; then head -c "$slice" "$path" >>"$out"; else cat "$path" >>"$out"; fi
    echo "$path" >>"$log"
    total=$(size_of "$out")
  done
  if [ "$total" -lt "$limit" ]; then
    echo "corpus: only $total of $limit bytes available for $(basename "$out")" >&2
    return 1
  fi
  truncate -s "$limit" "$out"
}

echo "corpus: PE modules from $PE_DIR"
find "$PE_DIR" -maxdepth 1 -type f -name '*.dll' | sort >"$WORK/pe.candidates"
gather "$PE_SLICE" "$PE_SIZE" "$WORK/pe.bin" "$WORK/pe.list" <"$WORK/pe.candidates"

echo "corpus: ELF libraries from $ELF_DIR"
# Regular files only: the symbolic links name the same libraries again.
find "$ELF_DIR" -maxdepth 1 -type f -name '*.so*' | sort >"$WORK/so.candidates"
while IFS= read -r f; do
  # Keep real ELF objects; linker scripts are also called .so.
  if [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ]; then echo "$f"; fi
done <"$WORK/so.candidates" >"$WORK/elf.candidates"
gather "$ELF_SLICE" "$ELF_SIZE" "$WORK/elf.bin" "$WORK/elf.list" <"$WORK/elf.candidates"

echo "corpus: text from the licences, the word list and the man pages"
{
  find /usr/share/common-licenses -type f | sort
  [ -d /usr/share/dict ] && find /usr/share/dict -type f ! -name '*.gz' | sort
  true
} >"$WORK/plain.list"
for s in 1 2 3 4 5 6 7 8; do
  [ -d "/usr/share/man/man$s" ] && find "/usr/share/man/man$s" -type f -name '*.gz'
done | sort >"$WORK/man.list"
# The man pages are decompressed one after another until the cut is reached.
{
  while IFS= read -r f; do cat "$f"; done <"$WORK/plain.list"
  while IFS= read -r f; do
    zcat "$f" 2>/dev/null || true
    if [ "$(size_of "$WORK/text.txt")" -ge "$TEXT_SIZE" ]; then break; fi
  done <"$WORK/man.list"
} >"$WORK/text.txt"
if [ "$(size_of "$WORK/text.txt")" -lt "$TEXT_SIZE" ]; then
  echo "corpus: only $(size_of "$WORK/text.txt") bytes of text available" >&2
  exit 1
fi
truncate -s "$TEXT_SIZE" "$WORK/text.txt"

cat "$WORK/pe.bin" "$WORK/elf.bin" "$WORK/text.txt" >"$WORK/all.bin"

{
  echo "# benchmark corpus made by scripts/corpus.sh"
  echo "# sizes: pe.bin $PE_SIZE (slices of $PE_SLICE), elf.bin $ELF_SIZE (slices of $ELF_SLICE), text.txt $TEXT_SIZE"
  (cd "$WORK" && sha256sum pe.bin elf.bin text.txt all.bin)
  echo "# pe.bin sources ($(wc -l <"$WORK/pe.list") files)"
  sed 's/^/pe /' "$WORK/pe.list"
  echo "# elf.bin sources ($(wc -l <"$WORK/elf.list") files)"
  sed 's/^/elf /' "$WORK/elf.list"
  echo "# text.txt sources: these, then the man pages in sorted order up to the cut"
  sed 's/^/text /' "$WORK/plain.list"
} >"$WORK/MANIFEST"

for f in pe.bin elf.bin text.txt all.bin MANIFEST; do mv -f "$WORK/$f" "$OUT/$f"; done
echo "corpus: $OUT ready"
(cd "$OUT" && ls -l pe.bin elf.bin text.txt all.bin | awk '{printf "    %-9s %10d bytes\n", $9, $5}')
