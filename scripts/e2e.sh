#!/usr/bin/env bash
# Runs the end-to-end scenarios under Wine: every scenario of the Win32 test
# program in a fresh prefix of its own (an overlay over one template prefix,
# or a copy of it) with a wineserver of its own, in parallel workers with an
# Xvfb display each. Each worker readies the next scenario's prefix and
# server while the current one runs, and removes the last one's meanwhile,
# so no scenario shares any state with another. Prints one line per scenario, the failures with their
# log and screenshots (kept in build/e2e-results/), and closing lines in the
# form GoogleTest uses; exits non-zero when a scenario failed. Leaves no
# process, prefix, mount or temporary file behind, also when interrupted;
# everything it makes lies below TMPDIR (/tmp when unset), except what Xvfb
# keeps in /tmp while it runs.
#
# Builds only what is missing: the test program (in the Win32 build) and the
# demo setup file (with scripts/demo-payload.sh).
#
# Environment (all optional):
#   E2E_HOST_BUILD, E2E_WIN32_BUILD   build directories (build/host, build/win32)
#   E2E_DEMO_DIR      where the demo setup file is or goes (build/demo)
#   E2E_RESULTS_DIR   logs and screenshots of failed scenarios (build/e2e-results)
#   E2E_WORKERS       parallel workers (the smaller of nproc + 1 and 8: a
#                     scenario waits for windows more than it computes)
#   E2E_PREFIX_COPY   1: copy the template for each scenario, no overlay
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
WORKERS="${E2E_WORKERS:-$(($(nproc) + 1))}"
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
# A setup file built from an older stub or uninstaller is built again.
for input in "$WIN32_BUILD/shell/setup.exe" "$WIN32_BUILD/demo/payload/npu32.exe"; do
  if [ -f "$SETUP" ] && [ "$input" -nt "$SETUP" ]; then rm -f "$SETUP"; fi
done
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

RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/e2e-run-XXXXXX")"
XVFB_PIDS=()
WORKER_PIDS=()

# The processes of one prefix, by their environment (one grep for all).
prefix_pids() {  # prefix
  grep -lzxF "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/||; s|/environ$||'
}

# Everything a scenario's folder holds goes: its server and processes, the
# host changes it left, the overlay mount, the folder.
remove_scenario_dir() {  # dir (with a trailing slash)
  local d="$1"
  stop_prefix "${d}prefix" "${d}tmp"
  undo_host_changes "$d"
  prefix_pids "${d}prefix" | xargs -r kill -9 2>/dev/null
  if mountpoint -q "${d}prefix" 2>/dev/null; then
    umount "${d}prefix" 2>/dev/null || { sleep 0.5; umount "${d}prefix" 2>/dev/null; } || umount -l "${d}prefix"
  fi
  rm -rf --one-file-system "$d"
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  local p d m
  # The shell reports each killed worker; that is no news here.
  exec 3>&2 2>/dev/null
  for p in "${WORKER_PIDS[@]}"; do kill_tree "$p"; done
  for p in "${WORKER_PIDS[@]}"; do wait "$p"; done
  exec 2>&3 3>&-
  stop_prefix "$RUN_DIR/template" "$RUN_DIR/tmp"
  for d in "$RUN_DIR"/s*/; do [ -d "$d" ] && remove_scenario_dir "$d"; done
  kill_prefix_processes "$RUN_DIR"
  stop_xvfbs
  # Nothing may stay mounted below the run's folder when it goes.
  while read -r m; do umount -l "$m" 2>/dev/null; done < <(awk -v r="$RUN_DIR/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r)
  rm -rf --one-file-system "$RUN_DIR" 2>/dev/null || { sleep 1; rm -rf --one-file-system "$RUN_DIR"; }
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
# A scenario's prefix is an overlay over the template (milliseconds, and the
# template stays untouched below it), or a copy where no overlay can be
# mounted (not root, or a path that the mount options cannot carry). The
# overlay redirects renamed folders, so that a folder of the template can be
# renamed as on a plain file system.
OVERLAY=0
overlay_prefix() {  # dir
  mkdir -p "$1/upper" "$1/work" "$1/prefix" &&
    mount -t overlay overlay -o "lowerdir=$RUN_DIR/template,upperdir=$1/upper,workdir=$1/work,redirect_dir=on" \
      "$1/prefix" 2>/dev/null
}
case "$RUN_DIR" in
  *[,:\ ]*) ;;
  *) if [ "${E2E_PREFIX_COPY:-0}" != 1 ] && overlay_prefix "$RUN_DIR/probe"; then
       OVERLAY=1
       umount "$RUN_DIR/probe/prefix"
     fi
     rm -rf "$RUN_DIR/probe" ;;
esac

# Readies scenario i: its folder, its prefix and its wineserver. The
# prefix's services start with the scenario's own first program, as they
# would in a fresh prefix: started earlier, they miss a drive that the
# scenario maps, and requests to it never return.
ready_scenario() {  # index
  local dir="$RUN_DIR/s$1"
  mkdir -p "$dir/home" "$dir/tmp"
  if [ "$OVERLAY" = 1 ] && overlay_prefix "$dir"; then :; else
    rm -rf "$dir/prefix" "$dir/upper" "$dir/work"
    cp -a "$RUN_DIR/template" "$dir/prefix"
  fi
  WINEPREFIX="$dir/prefix" HOME="$dir/home" TMPDIR="$dir/tmp" wineserver -p </dev/null >/dev/null 2>&1
}

# Ends scenario i's processes before the next scenario starts on the same
# display, so that none of its windows is left there; the server's own exit
# (it writes the hives first) and the removal happen in the background.
end_scenario() {  # index
  local dir="$RUN_DIR/s$1" n
  remove_scenario_dir "$dir/" </dev/null >/dev/null 2>&1 &
  for ((n = 0; n < 250; n++)); do
    # Only the server (and the client that stops it) may still be there.
    [ "$(prefix_pids "$dir/prefix" | xargs -r -I{} cat /proc/{}/comm 2>/dev/null | grep -vc '^wineserver')" = 0 ] && break
    sleep 0.02
  done
}

run_scenario() {  # index display worker
  local i="$1" display="$2" worker="$3" name="${TESTS[$1]}"
  # The log and exit code lie outside the scenario's folder, which goes in
  # the background.
  local dir="$RUN_DIR/s$i" raw="$RUN_DIR/raw.$i" log="$RUN_DIR/log.$i" rc status note t0 t1 secs
  local safe="${name//[^A-Za-z0-9._-]/_}"
  t0=$(date +%s%N)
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
    timeout -k 5 "$TIMEOUT" wine "$TESTS_EXE" --gtest_filter="$name" --gtest_color=no </dev/null >"$raw" 2>&1
    echo $? >"$RUN_DIR/rc.$i"
  )
  end_scenario "$i"
  # Windows programs end their lines with CR LF.
  tr -d '\r' <"$raw" >"$log"
  rc="$(cat "$RUN_DIR/rc.$i" 2>/dev/null || echo 1)"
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
  rm -f "$raw" "$log" "$RUN_DIR/rc.$i"
}

# The scenarios are handed out one by one from a shared counter, so that a
# worker that drew short ones takes more, and the run ends when the last
# long one does, not when the worker with the most waiting is through.
QUEUE="$RUN_DIR/queue"
echo 0 >"$QUEUE"
claim_scenario() {  # prints the next scenario's index, nothing when none is left
  local n
  { flock 9; n="$(cat "$QUEUE")"; echo $((n + 1)) >"$QUEUE"; } 9>"$QUEUE.lock"
  [ "$n" -lt ${#TESTS[@]} ] && echo "$n"
}

# Each worker's scenarios in turn; the next one's prefix is readied while
# the current one runs.
run_worker() {  # worker
  local w="$1" i next ready=""
  i="$(claim_scenario)"
  [ -n "$i" ] && ready_scenario "$i"
  while [ -n "$i" ]; do
    next="$(claim_scenario)"
    ready=""
    if [ -n "$next" ]; then
      ready_scenario "$next" &
      ready=$!
    fi
    run_scenario "$i" "${DISPLAYS[$w]}" "$w"
    [ -z "$ready" ] || wait "$ready"
    i="$next"
  done
  wait  # the removals of the last scenarios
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
