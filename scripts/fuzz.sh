#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build/fuzz-clang and runs them all at once, one line per target.
#
#   scripts/fuzz.sh --short      20 s per target (the test command's check)
#   scripts/fuzz.sh [--time S]   S seconds per target, 600 by default
#
# Inputs: the committed seeds (fuzz/seeds/TARGET), the streams and directory
# of build/demo/setup.exe when it has been built, and the working corpus of
# earlier runs (build/fuzz/corpus/TARGET, where new inputs are kept). The
# reproducers in fuzz/crashes/TARGET run first: a crash there fails the run
# until the fault is mended. Findings go to build/fuzz/artifacts/TARGET/.
# Exits non-zero when a target crashed, leaked, ran out of time or memory,
# or did not build.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$ROOT"

SECONDS_PER_TARGET=600
while [ $# -gt 0 ]; do
  case "$1" in
    --short) SECONDS_PER_TARGET=20 ;;
    --time) SECONDS_PER_TARGET="${2:?--time needs seconds}"; shift ;;
    *) echo "usage: scripts/fuzz.sh [--short | --time SECONDS]" >&2; exit 64 ;;
  esac
  shift
done

BUILD="$ROOT/build/fuzz-clang"
WORK="$ROOT/build/fuzz"
TARGETS=(fuzz_decoder fuzz_decoder_reference fuzz_directory fuzz_record fuzz_journal fuzz_verify fuzz_rewrite fuzz_command_line)
declare -A MAX_LEN=([fuzz_decoder]=16384 [fuzz_decoder_reference]=16384 [fuzz_directory]=4096 [fuzz_record]=4096 [fuzz_journal]=4096
  [fuzz_verify]=8192 [fuzz_rewrite]=8192 [fuzz_command_line]=8192)
# The differential decoder target starts from the decoder's seeds.
declare -A SEEDS=([fuzz_decoder_reference]=decoder)
mkdir -p "$WORK"

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found (scripts/bootstrap.sh installs clang)" >&2
  exit 1
fi

build_fuzzers() {
  local log="$WORK/build.log"
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -C "$ROOT/fuzz/clang-fuzz.cmake" -S "$ROOT" -B "$BUILD" >"$log" 2>&1 || { tail -30 "$log" >&2; return 1; }
  fi
  cmake --build "$BUILD" -j "$JOBS" --target fuzzers fuzz_seedgen >"$log" 2>&1 ||
    { grep -E 'error|Error' "$log" | head -30 >&2; echo "full log: $log" >&2; return 1; }
}
step "build the fuzz targets" build_fuzzers || exit 1

# Seeds from the demo setup file, remade when it is newer than the last cut.
DEMO="${FUZZ_DEMO_SETUP:-$ROOT/build/demo/setup.exe}"
DEMO_SEEDS="$WORK/demo-seeds"
if [ -f "$DEMO" ] && { [ ! -d "$DEMO_SEEDS" ] || [ "$DEMO" -nt "$DEMO_SEEDS" ]; }; then
  rm -rf "$DEMO_SEEDS"
  "$BUILD/fuzz/fuzz_seedgen" demo "$DEMO" "$DEMO_SEEDS" || rm -rf "$DEMO_SEEDS"
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

declare -A PIDS LOGS
for t in "${TARGETS[@]}"; do
  bin="$BUILD/fuzz/$t"
  log="$WORK/$t.log"
  LOGS[$t]="$log"
  if [ ! -x "$bin" ]; then
    echo "$t was not built" >"$log"
    continue
  fi
  name="${SEEDS[$t]:-${t#fuzz_}}"
  corpus="$WORK/corpus/$t"
  artifacts="$WORK/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  dirs=("$corpus" "$ROOT/fuzz/seeds/$name")
  [ -d "$DEMO_SEEDS/$name" ] && dirs+=("$DEMO_SEEDS/$name")
  crashes=()
  if [ -d "$ROOT/fuzz/crashes/$t" ]; then
    while IFS= read -r f; do crashes+=("$f"); done < <(find "$ROOT/fuzz/crashes/$t" -type f ! -name '*.md' | sort)
  fi
  (
    # Known reproducers first: each runs once and must not crash.
    if [ ${#crashes[@]} -gt 0 ]; then
      "$bin" -timeout=10 -rss_limit_mb=2048 "${crashes[@]}" || exit 2
    fi
    exec "$bin" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len="${MAX_LEN[$t]}" \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}"
  ) >"$log" 2>&1 &
  PIDS[$t]=$!
done

PASSED=0
FAILED=0
for t in "${TARGETS[@]}"; do
  log="${LOGS[$t]}"
  if [ -z "${PIDS[$t]:-}" ]; then
    echo "$t: FAILED (not built)"
    FAILED=$((FAILED + 1))
    continue
  fi
  wait "${PIDS[$t]}"
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(grep -oE 'corp: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  if [ "$rc" -eq 0 ]; then
    printf '%s: ok, %s runs in %s s (%s exec/s), coverage %s, corpus %s\n' \
      "$t" "${runs:-?}" "$SECONDS_PER_TARGET" "${rate:-?}" "${cov:-?}" "${corpus:-?}"
    PASSED=$((PASSED + 1))
  else
    what=$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [a-zA-Z -]+|runtime error: .*|fuzz_[a-z]+: .*' "$log")
    artifact=$(grep -m1 -oE "Test unit written to [^ ]+" "$log" | sed 's/Test unit written to //')
    printf '%s: FAILED (exit %d): %s\n' "$t" "$rc" "${what:-see the log}"
    [ -n "$artifact" ] && printf '    reproducer: %s\n' "$artifact"
    printf '    log: %s\n' "$log"
    FAILED=$((FAILED + 1))
  fi
done
echo "fuzz: $PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
