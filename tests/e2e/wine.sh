# Wine prefixes and X displays for the end-to-end program, shared by
# scripts/e2e.sh and scripts/demo.sh. Source it; it sets nothing by itself.
# shellcheck shell=bash

export WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="

# A Unix path as the Windows programs of a prefix see it (the Z: drive).
winpath() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }

# Makes a prefix ready for the program: Wine's own fonts (so that "Helv" is
# the bitmap MS Sans Serif and not the host's DejaVu Sans) and no crash dialog
# that would wait for a user. With "unmanaged", windows bypass the window
# manager: the stock X11 driver waits about 2 s for one each time a captioned
# window hides, and under Xvfb there is none. Runs in a subshell; the server
# is stopped at the end, which writes the registry to the hive files.
prepare_prefix() (  # prefix tmpdir log [unmanaged]
  export WINEPREFIX="$1" TMPDIR="$2"
  local log="$3" f fonts
  mkdir -p "$TMPDIR"
  wineboot -i </dev/null >>"$log" 2>&1 || exit 1
  wineserver -p </dev/null >/dev/null 2>&1
  if [ "${4:-}" = unmanaged ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >>"$log" 2>&1 || exit 1
  fi
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1 || exit 1
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  for f in /usr/share/wine/fonts/*; do
    [ -e "$fonts/$(basename "$f")" ] || ln -s "$f" "$fonts/"
  done
  stop_prefix "$WINEPREFIX" "$TMPDIR"
)

# Stops a prefix's wineserver and with it every process of the prefix. The
# server's socket directory lies under TMPDIR: pass the one it was started with.
stop_prefix() {  # prefix tmpdir
  [ -d "$1" ] || return 0
  WINEPREFIX="$1" TMPDIR="$2" wineserver -k >/dev/null 2>&1
  WINEPREFIX="$1" TMPDIR="$2" timeout 10 wineserver -w >/dev/null 2>&1
  return 0
}

# Starts an Xvfb on a display number that it picks itself (-displayfd), so
# that runs side by side never probe for the same free number, and appends
# its process id to XVFB_PIDS and its number to DISPLAYS.
start_xvfb() {  # screen (WxHxD) file
  local i
  [ -n "${XVFB_PIDS+set}" ] || XVFB_PIDS=()
  [ -n "${DISPLAYS+set}" ] || DISPLAYS=()
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$2" </dev/null >/dev/null 2>&1 &
  XVFB_PIDS+=($!)
  for ((i = 0; i < 100; i++)); do
    if [ -s "$2" ]; then
      DISPLAYS+=("$(tr -d '\n' <"$2")")
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# Ends the displays that start_xvfb started. Xvfb keeps its lock file and
# socket in /tmp whatever TMPDIR says; it removes them when it ends.
stop_xvfbs() {
  local p
  for p in "${XVFB_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${XVFB_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  XVFB_PIDS=()
  DISPLAYS=()
}

# Ends a process and everything it started, each by its id; the parent is
# stopped first, so that it starts nothing new meanwhile.
kill_tree() {  # pid
  local child children
  kill -STOP "$1" 2>/dev/null
  children="$(ps -o pid= --ppid "$1" 2>/dev/null)"
  kill -KILL "$1" 2>/dev/null
  for child in $children; do kill_tree "$child"; done
}

# Ends whatever process still runs in a prefix below dir, by its id: the
# safety net after the servers were stopped.
kill_prefix_processes() {  # dir
  local p
  for p in /proc/[0-9]*; do
    if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -q "^WINEPREFIX=$1/"; then
      kill -9 "${p#/proc/}" 2>/dev/null
    fi
  done
}

# Turns the BMP screenshots in dir into PNG files.
bmp_to_png() {  # dir
  local f
  command -v convert >/dev/null || return 0
  for f in "$1"/*.bmp; do
    [ -f "$f" ] || continue
    convert "$f" "${f%.bmp}.png" 2>/dev/null && rm -f "$f"
  done
}
