# Shared by the scripts: timed steps that say what they do and name what failed.
# shellcheck shell=bash
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

step() {  # step "what" command...
  local what="$1"; shift
  local start=$SECONDS
  printf '==> %s\n' "$what"
  if "$@"; then
    printf '    done in %ds\n' $((SECONDS - start))
  else
    local rc=$?
    printf 'FAILED: %s (exit %d after %ds)\n' "$what" "$rc" $((SECONDS - start)) >&2
    return "$rc"
  fi
}

# Configures (once) and builds one preset, quietly unless something fails.
build_preset() {
  local preset="$1" dir="$ROOT/build/$1" log
  log="$(mktemp)"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    if ! cmake --preset "$preset" -S "$ROOT" >"$log" 2>&1; then cat "$log" >&2; rm -f "$log"; return 1; fi
  fi
  if ! cmake --build "$dir" -j "$JOBS" >"$log" 2>&1; then
    grep -E 'error|Error' "$log" | head -40 >&2; rm -f "$log"; return 1
  fi
  rm -f "$log"
}

# A throw-away Wine prefix for one run; WINE_RUN_DIR is removed by wine_cleanup.
wine_env() {
  export WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  WINE_RUN_DIR="$(mktemp -d /tmp/setup-wine-XXXXXX)"
  # wineserver keeps its socket folder under TMPDIR: give it one that goes
  # with the run.
  export WINEPREFIX="$WINE_RUN_DIR/prefix" HOME="$WINE_RUN_DIR/home" TMPDIR="$WINE_RUN_DIR/tmp"
  mkdir -p "$HOME" "$TMPDIR"
}

wine_cleanup() {
  [ -n "${WINE_RUN_DIR:-}" ] || return 0
  WINEPREFIX="$WINE_RUN_DIR/prefix" TMPDIR="$WINE_RUN_DIR/tmp" wineserver -k >/dev/null 2>&1 || true
  sleep 0.2
  rm -rf "$WINE_RUN_DIR"
  WINE_RUN_DIR=""
  unset TMPDIR
}

# An Xvfb display of our own for the Win32 tests that create windows;
# XVFB_DISPLAY names it, xvfb_stop ends it.
xvfb_start() {
  local n=${1:-90}
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  XVFB_DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  echo "Xvfb $XVFB_DISPLAY did not start" >&2
  return 1
}

xvfb_stop() {
  [ -n "${XVFB_PID:-}" ] || return 0
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
}
