#!/usr/bin/env bash
# Runs the end-to-end scenarios under Wine: every scenario of the Win32 test
# program in a fresh copy of one template prefix, in parallel workers with an
# Xvfb display each. Prints one line per scenario, the failures with their
# log and screenshots (kept in build/e2e-results/), and closing lines in the
# form GoogleTest uses; exits non-zero when a scenario failed. Leaves no
# process, prefix or temporary file behind, also when interrupted.
#
# Builds only what is missing: the test program (in the Win32 build) and the
# demo setup file (with scripts/demo-payload.sh).
#
# Environment (all optional):
#   E2E_HOST_BUILD, E2E_WIN32_BUILD   build directories (build/host, build/win32)
#   E2E_DEMO_DIR      where the demo setup file is or goes (build/demo)
#   E2E_RESULTS_DIR   logs and screenshots of failed scenarios (build/e2e-results)
#   E2E_WORKERS       parallel workers (the smaller of nproc and 8)
#   E2E_FILTER        a GoogleTest filter that picks the scenarios (all)
#   E2E_TIMEOUT       seconds one scenario may take (150)
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$ROOT/tests/e2e/wine.sh"
cd "$ROOT"

abspath() { case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$ROOT/$1" ;; esac; }
HOST_BUILD="$(abspath "${E2E_HOST_BUILD:-build/host}")"
WIN32_BUILD="$(abspath "${E2E_WIN32_BUILD:-build/win32}")"
DEMO_DIR="$(abspath "${E2E_DEMO_DIR:-build/demo}")"
RESULTS="$(abspath "${E2E_RESULTS_DIR:-build/e2e-results}")"
FILTER="${E2E_FILTER:-*}"
TIMEOUT="${E2E_TIMEOUT:-150}"
WORKERS="${E2E_WORKERS:-$(nproc)}"
[ "$WORKERS" -gt 8 ] && WORKERS=8
[ "$WORKERS" -lt 1 ] && WORKERS=1
# The program's main window fills the screen; 795 rows leave a client area of
# 768 rows under Wine's caption and borders, the height whose gradient rows
# the scenarios know by value.
SCREEN="${E2E_SCREEN:-1024x795x24}"

TESTS_EXE="$WIN32_BUILD/tests/e2e/e2e_tests.exe"
SETUP="$DEMO_DIR/setup.exe"
LOGO="$HOST_BUILD/demo/payload/logo.bmp"

fail() { printf 'e2e: %s\n' "$*" >&2; exit 1; }

# --- what the run needs -------------------------------------------------------
for tool in wine wineserver Xvfb timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/bootstrap.sh installs it)"
done
if [ ! -f "$TESTS_EXE" ]; then
  if [ ! -f "$WIN32_BUILD/CMakeCache.txt" ] && [ "$WIN32_BUILD" = "$ROOT/build/win32" ]; then
    step "build win32" build_preset win32 || fail "the Win32 build failed"
  fi
  step "build the end-to-end program" cmake --build "$WIN32_BUILD" --target e2e_tests -j "$JOBS" >/dev/null ||
    fail "cannot build $TESTS_EXE"
fi
if [ ! -f "$SETUP" ]; then
  if [ -x "$ROOT/scripts/demo-payload.sh" ]; then
    step "build the demo setup file" "$ROOT/scripts/demo-payload.sh" "$HOST_BUILD" "$WIN32_BUILD" "$DEMO_DIR" ||
      fail "cannot build $SETUP"
  else
    echo "e2e: no demo setup file and no scripts/demo-payload.sh: the scenarios that need it skip" >&2
  fi
fi

# --- cleanup ------------------------------------------------------------------
# A scenario that changes the host beyond its prefix (a tmpfs mount, an
# immutable flag) writes the undo commands to E2E_HOST_UNDO first and removes
# the file when it has undone them itself; what a killed scenario left is
# undone here, before its folder is removed.
undo_host_changes() {  # scenario dir
  [ -f "$1/host-undo.sh" ] || return 0
  sh "$1/host-undo.sh" >/dev/null 2>&1
  rm -f "$1/host-undo.sh"
}

RUN_DIR="$(mktemp -d /tmp/e2e-run-XXXXXX)"
XVFB_PIDS=()
WORKER_PIDS=()

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  local p d
  # The shell reports each killed worker; that is no news here.
  exec 3>&2 2>/dev/null
  for p in "${WORKER_PIDS[@]}"; do kill_tree "$p"; done
  for p in "${WORKER_PIDS[@]}"; do wait "$p"; done
  exec 2>&3 3>&-
  stop_prefix "$RUN_DIR/template" "$RUN_DIR/tmp"
  for d in "$RUN_DIR"/s*/; do stop_prefix "${d}prefix" "${d}tmp"; undo_host_changes "$d"; done
  kill_prefix_processes "$RUN_DIR"
  for p in "${XVFB_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${XVFB_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$RUN_DIR" 2>/dev/null || { sleep 1; rm -rf "$RUN_DIR"; }
  exit "$status"
}
trap cleanup EXIT
trap 'echo "e2e: interrupted" >&2; exit 130' INT TERM HUP

# --- displays and the template prefix -----------------------------------------
DISPLAYS=()
start_xvfb "$SCREEN" "$RUN_DIR/display.0" || fail "Xvfb did not start"

make_template() (
  export HOME="$RUN_DIR/home" DISPLAY=":${DISPLAYS[0]}"
  mkdir -p "$HOME"
  prepare_prefix "$RUN_DIR/template" "$RUN_DIR/tmp" "$RUN_DIR/template.log" unmanaged || exit 1
  export WINEPREFIX="$RUN_DIR/template" TMPDIR="$RUN_DIR/tmp"
  wine "$TESTS_EXE" --gtest_list_tests --gtest_filter="$FILTER" </dev/null >"$RUN_DIR/list.txt" 2>>"$RUN_DIR/template.log"
  local rc=$?
  stop_prefix "$WINEPREFIX" "$TMPDIR"
  exit "$rc"
)
if ! step "make the template prefix" make_template; then
  cat "$RUN_DIR/template.log" >&2
  fail "the template prefix could not be made"
fi

# The scenario names: "Suite." lines, then indented test names.
TESTS=()
while IFS= read -r line; do
  case "$line" in
    "  "*) name="${line#  }"; name="${name%%  #*}"; name="${name%% *}"
           case "$name" in DISABLED_*) ;; *) TESTS+=("$suite$name") ;; esac ;;
    *.) suite="$line" ;;
  esac
done < <(tr -d '\r' <"$RUN_DIR/list.txt")
[ ${#TESTS[@]} -gt 0 ] || fail "the test program lists no scenarios for filter $FILTER"

rm -rf "$RESULTS"
mkdir -p "$RESULTS"

# One display per worker; no more workers than scenarios.
[ "$WORKERS" -gt ${#TESTS[@]} ] && WORKERS=${#TESTS[@]}
for ((w = 1; w < WORKERS; w++)); do
  start_xvfb "$SCREEN" "$RUN_DIR/display.$w" || fail "Xvfb did not start"
done

# --- scenarios ----------------------------------------------------------------
run_scenario() {  # index display worker
  local i="$1" display="$2" worker="$3" name="${TESTS[$1]}"
  local dir="$RUN_DIR/s$i" log="$RUN_DIR/s$i/log" rc status note t0 t1 secs
  local safe="${name//[^A-Za-z0-9._-]/_}"
  t0=$(date +%s%N)
  mkdir -p "$dir/home" "$dir/tmp"
  cp -a "$RUN_DIR/template" "$dir/prefix"
  (
    export WINEPREFIX="$dir/prefix" HOME="$dir/home" TMPDIR="$dir/tmp" DISPLAY=":$display"
    export E2E_SETUP="" E2E_LOGO="" E2E_RESULTS E2E_HOST_UNDO="$dir/host-undo.sh"
    E2E_RESULTS="$(winpath "$RESULTS")"
    # Scenarios that need a payload of their own build it with the host's
    # packer (Wine starts Unix programs).
    export E2E_SETUPPACK=""
    [ -x "$HOST_BUILD/tools/setuppack/setuppack" ] && E2E_SETUPPACK="$HOST_BUILD/tools/setuppack/setuppack"
    # The watcher of the windows mapped on the display, likewise.
    export E2E_MAPWATCH=""
    [ -x "$HOST_BUILD/tests/map_watch" ] && E2E_MAPWATCH="$HOST_BUILD/tests/map_watch"
    [ -f "$SETUP" ] && E2E_SETUP="$(winpath "$SETUP")"
    [ -f "$LOGO" ] && E2E_LOGO="$(winpath "$LOGO")"
    wineserver -p </dev/null >/dev/null 2>&1
    timeout -k 5 "$TIMEOUT" wine "$TESTS_EXE" --gtest_filter="$name" --gtest_color=no </dev/null >"$log" 2>&1
    echo $? >"$dir/rc"
  )
  stop_prefix "$dir/prefix" "$dir/tmp"
  undo_host_changes "$dir"
  # Windows programs end their lines with CR LF.
  tr -d '\r' <"$log" >"$log.txt" && mv "$log.txt" "$log"
  rc="$(cat "$dir/rc" 2>/dev/null || echo 1)"
  note=""
  # A closing line: "[  FAILED  ] NAME (12 ms)", for a parameterised test
  # "[  FAILED  ] NAME, where GetParam() = ... (12 ms)".
  closing() { grep -qF -e "[$1] $name (" -e "[$1] $name, where" "$log"; }
  if closing "       OK "; then
    status=PASS
  elif closing "  SKIPPED "; then
    status=SKIP
    note="$(sed -n '/: Skipped$/,/^\[  SKIPPED \]/p' "$log" | sed '1d;$d' | head -3 | tr '\n' ' ')"
  elif closing "  FAILED  "; then
    status=FAIL
  elif [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    status=FAIL note="timed out after ${TIMEOUT}s"
  else
    status=FAIL note="ended without a result (exit $rc)"
  fi
  t1=$(date +%s%N)
  secs="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')"
  if [ "$status" = FAIL ]; then
    cp "$log" "$RESULTS/$safe.log"
  else
    rm -f "$RESULTS/$safe"-*.bmp  # screenshots of failures that the scenario expected
  fi
  printf '%s\t%s\t%s\t%s\n' "$status" "$name" "$secs" "$note" >>"$RUN_DIR/results.$worker"
  printf '  %s %s (%ss)%s\n' "$status" "$name" "$secs" "${note:+: $note}"
  rm -rf "$dir"
}

run_worker() {  # worker
  local w="$1" i
  for ((i = w; i < ${#TESTS[@]}; i += WORKERS)); do run_scenario "$i" "${DISPLAYS[$w]}" "$w"; done
}

echo "==> running ${#TESTS[@]} scenarios in $WORKERS workers"
suite_start=$SECONDS
for ((w = 0; w < WORKERS; w++)); do
  run_worker "$w" &
  WORKER_PIDS+=($!)
done
for p in "${WORKER_PIDS[@]}"; do wait "$p"; done
WORKER_PIDS=()

# --- report -------------------------------------------------------------------
cat "$RUN_DIR"/results.* 2>/dev/null | sort -t$'\t' -k2 >"$RUN_DIR/results"
passed=$(grep -c '^PASS' "$RUN_DIR/results")
skipped=$(grep -c '^SKIP' "$RUN_DIR/results")
failed=$(grep -c '^FAIL' "$RUN_DIR/results")
missing=$((${#TESTS[@]} - passed - skipped - failed))
bmp_to_png "$RESULTS"

if [ "$failed" -gt 0 ]; then
  echo
  echo "Failures:"
  while IFS=$'\t' read -r status name secs note; do
    [ "$status" = FAIL ] || continue
    safe="${name//[^A-Za-z0-9._-]/_}"
    echo "--- $name${note:+ ($note)}"
    # The log names screenshots by their Windows path: show the PNG's own.
    sed -n "/^\[ RUN      \] /,/^\[  FAILED  \] /p" "$RESULTS/$safe.log" | sed '1d;$d' | head -40 |
      sed -e '/screenshot: Z:/{s/Z:\\/\//;s/\\/\//g;s/\.bmp$/.png/;}' -e 's/^/    /'
    echo "    log: $RESULTS/$safe.log"
  done <"$RUN_DIR/results"
fi

echo
printf '[==========] %d tests ran in %d workers. (%d s)\n' "${#TESTS[@]}" "$WORKERS" $((SECONDS - suite_start))
printf '[  PASSED  ] %d tests.\n' "$passed"
if [ "$skipped" -gt 0 ]; then
  printf '[  SKIPPED ] %d tests, listed below:\n' "$skipped"
  awk -F'\t' '$1 == "SKIP" { print "[  SKIPPED ] " $2 }' "$RUN_DIR/results"
fi
if [ "$failed" -gt 0 ] || [ "$missing" -gt 0 ]; then
  printf '[  FAILED  ] %d tests, listed below:\n' $((failed + missing))
  awk -F'\t' '$1 == "FAIL" { print "[  FAILED  ] " $2 }' "$RUN_DIR/results"
  [ "$missing" -gt 0 ] && echo "[  FAILED  ] ($missing scenarios did not report)"
  echo "results: $RESULTS"
  exit 1
fi
rmdir "$RESULTS" 2>/dev/null  # nothing failed: no results to keep
exit 0
