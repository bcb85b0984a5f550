#!/usr/bin/env bash
# Runs every test: host suites (plain and with sanitizers), the Win32 suites
# under Wine, the tool tests, and short fuzz runs. One summary line per suite,
# then the total; exits non-zero when anything failed.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$ROOT/tests/e2e/wine.sh"
cd "$ROOT"

LOGS="$ROOT/build/test-logs"
mkdir -p "$LOGS"
TOTAL_PASSED=0
TOTAL_FAILED=0
FAILED_SUITES=()

# Counts a GoogleTest program's results from its closing lines.
run_gtest() {
  local name="$1"; shift
  local log="$LOGS/$name.log" start=$SECONDS rc
  "$@" >"$log" 2>&1; rc=$?
  local passed failed skipped
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  passed=${passed:-0}; failed=${failed:-0}; skipped=${skipped:-0}
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi  # crashed or did not start
  report "$name" "$passed" "$failed" "$skipped" $((SECONDS - start)) "$log"
}

# A suite that is a plain command: one check, passed when it exits 0.
run_check() {
  local name="$1"; shift
  local log="$LOGS/$name.log" start=$SECONDS
  if "$@" >"$log" 2>&1; then report "$name" 1 0 0 $((SECONDS - start)) "$log"
  else report "$name" 0 1 0 $((SECONDS - start)) "$log"; fi
}

report() {
  local name="$1" passed="$2" failed="$3" skipped="$4" secs="$5" log="$6"
  TOTAL_PASSED=$((TOTAL_PASSED + passed))
  TOTAL_FAILED=$((TOTAL_FAILED + failed))
  printf '%s: %d passed, %d failed, %d skipped\n' "$name" "$passed" "$failed" "$skipped"
  printf '    (%s took %ds)\n' "$name" "$secs"
  if [ "$failed" -ne 0 ]; then
    FAILED_SUITES+=("$name")
    grep -E '^\[  FAILED  \]|Failure|FAILED|error' "$log" | head -30 | sed 's/^/    /'
    echo "    full log: $log"
  fi
}

step "install missing packages" bash "$ROOT/scripts/bootstrap.sh" || exit 1
step "build host" build_preset host || exit 1
step "build host with sanitizers" build_preset host-asan || exit 1
step "build win32" build_preset win32 || exit 1
if [ -x "$ROOT/scripts/demo-payload.sh" ] && [ -f "$ROOT/build/host/tools/setuppack/setuppack" ]; then
  step "build the demo setup file" "$ROOT/scripts/demo-payload.sh" || exit 1
fi

echo "==> running the suites"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
UNIT_SUITE_NAME=host-unit run_gtest host-unit build/host/tests/unit_tests
UNIT_SUITE_NAME=host-asan-unit run_gtest host-asan-unit build/host-asan/tests/unit_tests
for t in build/host/tests/tools/*_tests; do
  [ -x "$t" ] && run_gtest "host-$(basename "$t")" "$t"
done
for t in build/host-asan/tests/tools/*_tests; do
  [ -x "$t" ] && run_gtest "host-asan-$(basename "$t")" "$t"
done

# Every include points down the folders' layers (README, "Layout").
run_check layers bash scripts/check-layers.sh

# Both elevated programs import only libraries the loader takes from the
# system directory.
run_check win32-imports bash scripts/check-imports.sh build/win32/shell/setup.exe build/win32/demo/payload/npu32.exe

run_check setuppack-cli python3 tests/tools/cli_test.py build/host/tools/setuppack/setuppack

# The Win32 suites create dialogs: they run on a display of their own, in a
# prefix that is thrown away afterwards. The prefix's desktop process starts
# with its first program and must see the display, or no later program of the
# prefix can create a window.
wine_boot() {
  wineboot -i >/dev/null 2>&1 &&
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
}
wine_env
trap 'wine_cleanup; stop_xvfbs' EXIT
if start_xvfb 1024x768x24 "$WINE_RUN_DIR/display" && DISPLAY=":${DISPLAYS[0]}" step "make a Wine prefix" wine_boot; then
  DISPLAY=":${DISPLAYS[0]}" UNIT_SUITE_NAME=win32-unit run_gtest win32-unit wine build/win32/tests/unit_tests.exe
else
  report win32-unit 0 1 0 0 /dev/null
fi
wine_cleanup
stop_xvfbs

if [ -x "$ROOT/scripts/e2e.sh" ]; then
  # The scenario of a signed setup file runs in the signing suite, which signs one.
  E2E_FILTER="${E2E_FILTER:-*-SignedSetupTest.*}" run_gtest win32-e2e "$ROOT/scripts/e2e.sh"
fi

# The release flow: build, sign with osslsigncode, verify, install under Wine.
run_check signing bash tests/tools/signing_test.sh

if [ -x "$ROOT/scripts/fuzz.sh" ]; then
  run_check fuzz-short "$ROOT/scripts/fuzz.sh" --short
fi

echo "all: $TOTAL_PASSED passed, $TOTAL_FAILED failed"
if [ ${#FAILED_SUITES[@]} -ne 0 ]; then
  echo "failed suites: ${FAILED_SUITES[*]}" >&2
  exit 1
fi
