#!/usr/bin/env bash
# Decoder benchmark: builds the corpus, packs every corpus file three ways
# (setuppack level 12, libdeflate level 12, zlib level 9), times our decoder
# against zlib and libdeflate on the host, then the cross-built decoder
# benchmark under Wine, and prints the tables (also kept in
# build/bench/results.txt). See bench/README.md.
#
#   scripts/bench.sh [--reps N] [--no-win32] [--gbench]
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$ROOT"

REPS=9
WIN32=1
GBENCH=0
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) REPS="${2:?--reps needs a number}"; shift ;;
    --no-win32) WIN32=0 ;;
    --gbench) GBENCH=1 ;;
    *) echo "usage: scripts/bench.sh [--reps N] [--no-win32] [--gbench]" >&2; exit 64 ;;
  esac
  shift
done

OUT="$ROOT/build/bench"
STREAMS="$OUT/streams"
HOST_BUILD="$ROOT/build/bench-host"
WIN32_BUILD="$ROOT/build/bench-win32"
CORPUS="$ROOT/build/corpus"
RESULTS="$OUT/results.txt"
mkdir -p "$STREAMS"

# Configures once, then builds the named targets; quiet unless it fails.
build_targets() {
  local dir="$1"; shift
  local configure=("$@")
  local log="$OUT/build-$(basename "$dir").log"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$dir" "${configure[@]}" >"$log" 2>&1 || { tail -30 "$log" >&2; return 1; }
  fi
  cmake --build "$dir" -j "$JOBS" --target "${TARGETS[@]}" >"$log" 2>&1 ||
    { grep -E 'error|Error' "$log" | head -30 >&2; echo "full log: $log" >&2; return 1; }
}

step "build the corpus" "$ROOT/scripts/corpus.sh" "$CORPUS" || exit 1
TARGETS=(decoder_bench)
pkg-config --exists benchmark 2>/dev/null || [ -d /usr/lib/x86_64-linux-gnu/cmake/benchmark ] && TARGETS+=(gbench_decoders)
step "build the host benchmark (Release)" build_targets "$HOST_BUILD" -DCMAKE_BUILD_TYPE=Release || exit 1

FILES=("$CORPUS/pe.bin" "$CORPUS/elf.bin" "$CORPUS/text.txt" "$CORPUS/all.bin")
BENCH="$HOST_BUILD/bench/decoder_bench"
rm -f "$OUT/sizes.txt" "$OUT/host.txt" "$OUT/win32.txt"

pack_corpus() { "$BENCH" pack "$STREAMS" "${FILES[@]}" >"$OUT/sizes.txt"; }
decode_host() { "$BENCH" decode "$STREAMS" --reps "$REPS" >"$OUT/host.txt"; }
decode_wine() {
  wine "$WIN32_BUILD/bench/decoder_bench.exe" decode "$(winepath -w "$STREAMS")" --reps "$REPS" 2>&1 |
    tr -d '\r' >"$OUT/win32.txt"
  return "${PIPESTATUS[0]}"
}

step "pack the corpus (setuppack -12, libdeflate -12, zlib -9)" pack_corpus || exit 1
step "decode on the host ($REPS repetitions each)" decode_host || exit 1

if [ "$GBENCH" -eq 1 ] && [ -x "$HOST_BUILD/bench/gbench_decoders" ]; then
  step "Google Benchmark on the host" "$HOST_BUILD/bench/gbench_decoders" "$STREAMS" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true || exit 1
fi

if [ "$WIN32" -eq 1 ]; then
  TARGETS=(decoder_bench)
  # The product's own build type (-Os): this is the decoder that setup.exe runs.
  if step "cross-build the decoder benchmark for i686 Windows (-Os)" build_targets "$WIN32_BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel -DSETUP_BENCH=ON; then
    wine_env
    trap wine_cleanup EXIT
    if step "make a Wine prefix" bash -c 'wineboot -i >/dev/null 2>&1'; then
      step "decode under Wine ($REPS repetitions each)" decode_wine || cat "$OUT/win32.txt" >&2
    fi
    wine_cleanup
  fi
fi

{
  echo "corpus ($CORPUS, see MANIFEST there):"
  sed -n '3,6p' "$CORPUS/MANIFEST" | awk '{print "    " $2 ": sha256 " substr($1, 1, 16) "..."}'
  cat "$OUT/sizes.txt" "$OUT/host.txt"
  [ -f "$OUT/win32.txt" ] && cat "$OUT/win32.txt"
} >"$RESULTS"
echo
echo "==> results (also in $RESULTS)"
cat "$RESULTS"
