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

# A throw-away Wine prefix for one run, below TMPDIR; wine_cleanup removes
# WINE_RUN_DIR and gives back the TMPDIR and HOME that were set before.
wine_env() {
  export WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  WINE_OUTER_TMPDIR="${TMPDIR-}" WINE_OUTER_TMPDIR_SET="${TMPDIR+set}" WINE_OUTER_HOME="$HOME"
  WINE_RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/setup-wine-XXXXXX")"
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
  unset WINEPREFIX
  export HOME="$WINE_OUTER_HOME"
  if [ -n "$WINE_OUTER_TMPDIR_SET" ]; then export TMPDIR="$WINE_OUTER_TMPDIR"; else unset TMPDIR; fi
}
