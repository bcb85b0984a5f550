#!/usr/bin/env bash
# Builds the demo product's setup file and runs it under Wine.
#
# With DISPLAY set, the setup program opens on that display in a prefix that
# is kept between runs (build/demo-prefix), for you to click through.
# Without a display it runs under Xvfb in a throw-away prefix, driven through
# every page of the wizard to a finished installation by the end-to-end
# program; a screenshot of every page lands in build/demo-shots/.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$ROOT/tests/e2e/wine.sh"
cd "$ROOT"

# Other build directories (already configured) can stand in for the presets'.
HOST_BUILD="${E2E_HOST_BUILD:-$ROOT/build/host}"
WIN32_BUILD="${E2E_WIN32_BUILD:-$ROOT/build/win32}"
DEMO_DIR="${E2E_DEMO_DIR:-$ROOT/build/demo}"
SETUP="$DEMO_DIR/setup.exe"
SHOTS="$ROOT/build/demo-shots"
TESTS_EXE="$WIN32_BUILD/tests/e2e/e2e_tests.exe"

build_dir() {  # preset dir
  if [ "$2" = "$ROOT/build/$1" ]; then
    build_preset "$1"
  else
    cmake --build "$2" -j "$JOBS" >/dev/null
  fi
}

step "install missing packages" bash "$ROOT/scripts/bootstrap.sh"
step "build host" build_dir host "$HOST_BUILD"
step "build win32" build_dir win32 "$WIN32_BUILD"
step "build the demo setup file" "$ROOT/scripts/demo-payload.sh" "$HOST_BUILD" "$WIN32_BUILD" "$DEMO_DIR"

# The browser that Wine brings, given the Plugins directory that the
# browser page asks for, so that the wizard can be gone through to its end.
give_explorer_plugins() {  # prefix
  mkdir -p "$1/drive_c/Program Files/Internet Explorer/Plugins"
}

run_on_display() {
  local prefix="$ROOT/build/demo-prefix" log="$ROOT/build/demo-prefix.log" rc
  export WINEPREFIX="$prefix" HOME="${HOME:-$ROOT/build}"
  if [ ! -f "$prefix/system.reg" ]; then
    : >"$log"
    step "make the Wine prefix $prefix" prepare_prefix "$prefix" "${TMPDIR:-/tmp}" "$log" || {
      cat "$log" >&2
      return 1
    }
  fi
  give_explorer_plugins "$prefix"
  echo "==> running $SETUP on display $DISPLAY (close it or finish the wizard to return)"
  set +e
  wine "$SETUP" </dev/null >>"$log" 2>&1
  rc=$?
  set -e
  stop_prefix "$prefix" "${TMPDIR:-/tmp}"
  echo "setup.exe ended with exit code $rc; the prefix stays in $prefix"
}

DEMO_RUN=""
XVFB_PIDS=()
DISPLAYS=()
cleanup_headless() {
  local p
  [ -n "$DEMO_RUN" ] || return 0
  stop_prefix "$DEMO_RUN/prefix" "$DEMO_RUN/tmp"
  kill_prefix_processes "$DEMO_RUN"
  for p in "${XVFB_PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$DEMO_RUN"
  DEMO_RUN=""
}

run_headless() {
  local rc=0 p
  DEMO_RUN="$(mktemp -d "${TMPDIR:-/tmp}/demo-run-XXXXXX")"
  local run="$DEMO_RUN"
  trap cleanup_headless EXIT
  trap 'exit 130' INT TERM HUP
  start_xvfb 1024x795x24 "$run/display" || { echo "FAILED: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":${DISPLAYS[0]}" HOME="$run/home"
  mkdir -p "$HOME"
  step "make a Wine prefix" prepare_prefix "$run/prefix" "$run/tmp" "$run/prefix.log" unmanaged || {
    cat "$run/prefix.log" >&2
    return 1
  }
  give_explorer_plugins "$run/prefix"
  rm -rf "$SHOTS"
  mkdir -p "$SHOTS"
  walk() (
    export WINEPREFIX="$run/prefix" TMPDIR="$run/tmp"
    export E2E_SETUP E2E_LOGO E2E_SHOTS E2E_RESULTS
    E2E_SETUP="$(winpath "$SETUP")"
    E2E_LOGO="$(winpath "$HOST_BUILD/demo/payload/logo.bmp")"
    E2E_SHOTS="$(winpath "$SHOTS")"
    E2E_RESULTS="$(winpath "$SHOTS/failure")"
    wineserver -p </dev/null >/dev/null 2>&1
    timeout -k 5 300 wine "$TESTS_EXE" --gtest_filter=Walkthrough.ThroughEveryPage --gtest_color=no \
      </dev/null >"$run/walk.log" 2>&1
  )
  step "walk through the wizard under Xvfb" walk || rc=$?
  tr -d '\r' <"$run/walk.log" >"$SHOTS/walkthrough.log"
  bmp_to_png "$SHOTS"
  if [ -d "$SHOTS/failure" ]; then
    if [ "$rc" -eq 0 ]; then rm -rf "$SHOTS/failure"; else bmp_to_png "$SHOTS/failure"; fi
  fi
  if [ "$rc" -ne 0 ] || grep -q '^\[  SKIPPED \] Walkthrough' "$SHOTS/walkthrough.log"; then
    sed -n '/^\[ RUN      \]/,/^\[  \(FAILED\|SKIPPED\) \]/p' "$SHOTS/walkthrough.log" | grep -v 'page shot:' |
      sed -e '/screenshot: Z:/{s/Z:\\/\//;s/\\/\//g;s/\.bmp$/.png/;}' -e 's/^/    /'
  fi
  echo "Screenshots of the wizard (in $SHOTS):"
  for p in "$SHOTS"/*.png; do [ -f "$p" ] && echo "  $(basename "$p")"; done
  return "$rc"
}

if [ -n "${DISPLAY:-}" ]; then
  run_on_display
else
  run_headless
fi
