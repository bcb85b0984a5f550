#!/usr/bin/env bash
# Silent installations side by side with NSIS 3.08 under Wine: the demo's
# files, 6,000 small files (1 to 8 KB, in 50 folders) and the large payload
# (the demo's and three Wine modules, about 53 MB), each installed by our
# setup file and by an NSIS installer of the same shape (bench/nsis/bench.nsi:
# the same files in the same places, the Start Menu links, the same registry
# values), every run into a fresh copy of one template prefix, the two
# interleaved round by round. Prints the medians, the ratios ours/NSIS and
# whether each goal (ratio <= 1.00) was met; keeps everything in
# build/bench/nsis/. scripts/bench.sh runs it too.
#
#   scripts/bench-nsis.sh [--rounds N] [--only demo|files|large]
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$ROOT/tests/e2e/wine.sh"
cd "$ROOT"

ROUNDS=15
ONLY=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) ROUNDS="${2:?--rounds needs a number}"; shift ;;
    --only) ONLY="${2:?--only needs a payload}"; shift ;;
    *) echo "usage: scripts/bench-nsis.sh [--rounds N] [--only demo|files|large]" >&2; exit 64 ;;
  esac
  shift
done
command -v makensis >/dev/null || { echo "bench-nsis: makensis is missing (apt-get install nsis)" >&2; exit 1; }

OUT="$ROOT/build/bench/nsis"
SETUPPACK="$ROOT/build/host/tools/setuppack/setuppack"
mkdir -p "$OUT"
PAYLOADS=(demo files large)
[ -n "$ONLY" ] && PAYLOADS=("$ONLY")
# No blanks: Wine would quote the argument, and /D= is taken raw.
INSTALL_DIR='C:\Tovan\Zephyron'

# --- the setup files ----------------------------------------------------------
# 6,000 files of 1 to 8 KB in 50 folders, a read-me and the demo's
# uninstaller and logo; the contents are text-like, so that both compress
# them as they would compress real small files. The same seed gives the same
# files on every machine.
make_small_files() {
  python3 - "$OUT/files" "$ROOT/build/demo/demo.manifest" <<'EOF'
import os, random, sys
out, demo = sys.argv[1], sys.argv[2]
rng = random.Random(24)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(800)]
src = os.path.join(out, "src")
lines = []
with open(demo) as f:
    head = [l for l in f.read().splitlines() if l.split(" ", 1)[0] in ("stub", "version", "language", "padding")]
lines += head
def source_of(name):
    block = open(demo).read().split("entry " + name + "\n")[1]
    return block.splitlines()[0].split(None, 1)[1]
lines += ["", "entry npu32.exe", "  source " + source_of("npu32.exe"), "  flags  versioned"]
lines += ["", "entry logo.bmp", "  source " + source_of("logo.bmp"), "  flags  support"]
os.makedirs(src, exist_ok=True)
with open(os.path.join(src, "readme.txt"), "w") as f:
    f.write("Zephyron! bench payload: 6,000 small files in 50 folders.\r\n")
lines += ["", "entry readme.txt", "  source " + os.path.join(src, "readme.txt")]
for d in range(1, 51):
    folder = "dir%02d" % d
    os.makedirs(os.path.join(src, folder), exist_ok=True)
    for i in range(120):
        name = "file%04d.dat" % (d * 120 + i)
        size = rng.randint(1024, 8192)
        text = []
        n = 0
        while n < size:
            w = rng.choice(words)
            text.append(w)
            n += len(w) + 1
        data = (" ".join(text)).encode()[:size]
        with open(os.path.join(src, folder, name), "wb") as f:
            f.write(data)
        lines += ["", "entry %s\\%s" % (folder, name), "  source " + os.path.join(src, folder, name)]
with open(os.path.join(out, "ours.manifest"), "w") as f:
    f.write("\n".join(lines) + "\n")
EOF
}

LARGE_MODULES=(mshtml.dll wined3d.dll windowscodecs.dll)
make_setup_files() {
  if [ ! -f build/demo/setup.exe ] || [ build/win32/shell/setup.exe -nt build/demo/setup.exe ]; then
    scripts/demo-payload.sh build/host build/win32 build/demo >/dev/null || return 1
  fi
  mkdir -p "$OUT/demo" "$OUT/files" "$OUT/large"
  cp build/demo/demo.manifest "$OUT/demo/ours.manifest"
  rm -rf "$OUT/files"; mkdir -p "$OUT/files"
  make_small_files || return 1
  {
    cat build/demo/demo.manifest
    for m in "${LARGE_MODULES[@]}"; do
      printf '\nentry media\\%s\n  source %s\n' "$m" "/usr/lib/i386-linux-gnu/wine/i386-windows/$m"
    done
  } >"$OUT/large/ours.manifest"
  local p
  for p in "${PAYLOADS[@]}"; do
    "$SETUPPACK" build "$OUT/$p/ours.manifest" -o "$OUT/$p/ours.exe" --level 12 >/dev/null || return 1
    # The NSIS installer: our list of entries as File lines, in the places
    # that a silent run without browsers gives them.
    "$SETUPPACK" list "$OUT/$p/ours.exe" --json | python3 -c '
import json, sys
manifest = open(sys.argv[1]).read()
sources = {}
for block in manifest.split("\nentry ")[1:]:
    lines = block.splitlines()
    src = [l.split(None, 1)[1] for l in lines[1:] if l.strip().startswith("source ")]
    sources[lines[0].strip()] = src[0]
folders, readme = {}, False
for e in json.load(sys.stdin)["entries"]:
    name, flags = e["name"], e["flags"]
    if flags & 1 or name.lower() in ("npkdr32.dll", "npu32.exe"):
        continue  # support files, the plug-in (no browser chosen), the uninstaller (WriteUninstaller)
    if flags & 6 == 6:
        folder = "$SYSDIR"
    else:
        folder = "$INSTDIR" + ("\\" + name.rsplit("\\", 1)[0] if "\\" in name else "")
    readme = readme or name.lower().endswith(".txt")
    folders.setdefault(folder, []).append(sources[name])
with open(sys.argv[2], "w") as f:
    for folder, files in folders.items():
        f.write("SetOutPath \"%s\"\n" % folder)
        for s in files:
            f.write("File \"%s\"\n" % s)
print("readme" if readme else "")
' "$OUT/$p/ours.manifest" "$OUT/$p/files.nsh" >"$OUT/$p/readme" || return 1
    local define=()
    [ -s "$OUT/$p/readme" ] && define=(-DREADME)
    makensis -V2 "${define[@]}" -DFILES="$OUT/$p/files.nsh" -DOUTFILE="$OUT/$p/nsis.exe" \
      "$ROOT/bench/nsis/bench.nsi" >"$OUT/$p/makensis.log" 2>&1 || { tail -20 "$OUT/$p/makensis.log" >&2; return 1; }
  done
}

# --- the runs -------------------------------------------------------------------
RUN_DIR=""
XVFB_PID=""
cleanup() {
  [ -n "$RUN_DIR" ] && for d in "$RUN_DIR"/*/; do stop_prefix "${d}prefix" "${d}tmp"; done
  stop_xvfbs
  [ -n "$RUN_DIR" ] && rm -rf "$RUN_DIR"
}
trap cleanup EXIT

make_template() {
  RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/bench-nsis-XXXXXX")"
  export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  export HOME="$RUN_DIR/home"
  mkdir -p "$HOME"
  prepare_prefix "$RUN_DIR/template/prefix" "$RUN_DIR/template/tmp" "$RUN_DIR/template.log" unmanaged
}

# One silent installation into a fresh copy of the template; prints its
# wall time in ms (from the start of the installer to its exit, the
# prefix's server already running) and checks what it left.
install_once() {  # payload who [log]
  local p="$1" who="$2" log="${3:-}" dir="$RUN_DIR/run" t0 t1 rc args count
  rm -rf "$dir"
  mkdir -p "$dir/tmp"
  cp -a "$RUN_DIR/template/prefix" "$dir/prefix"
  export WINEPREFIX="$dir/prefix" TMPDIR="$dir/tmp"
  wineserver -p </dev/null >/dev/null 2>&1
  if [ "$who" = ours ]; then
    args=(/S /BROWSERS=none)
    [ -n "$log" ] && args+=("/LOG=$(winpath "$log")")
  else
    args=(/S)
  fi
  t0=$(date +%s%N)
  wine "$OUT/$p/$who.exe" "${args[@]}" "/D=$INSTALL_DIR" </dev/null >/dev/null 2>&1
  rc=$?
  t1=$(date +%s%N)
  count=$(find "$dir/prefix/drive_c/Tovan/Zephyron" -type f 2>/dev/null | wc -l)
  stop_prefix "$dir/prefix" "$dir/tmp"
  rm -rf "$dir"
  if [ "$rc" -ne 0 ] || [ "$count" -lt 2 ]; then
    echo "bench-nsis: $who's installation of $p failed (exit $rc, $count files)" >&2
    return 1
  fi
  echo "$p $who $(( (t1 - t0) / 1000000 )) $count"
}

run_rounds() {
  local r p who order
  : >"$OUT/times.txt"
  for r in $(seq "$ROUNDS"); do
    # Each round alternates who goes first, so a drift of the machine's load
    # meets both alike.
    if [ $((r % 2)) -eq 1 ]; then order=(ours nsis); else order=(nsis ours); fi
    for p in "${PAYLOADS[@]}"; do
      for who in "${order[@]}"; do
        install_once "$p" "$who" >>"$OUT/times.txt" || return 1
      done
    done
  done
}

# One more run of ours per payload, with the log, for the phases and the
# time per file (not part of the medians: the log costs a write per line).
logged_runs() {
  local p
  for p in "${PAYLOADS[@]}"; do
    rm -f "$OUT/$p/ours.log"
    install_once "$p" ours "$OUT/$p/ours.log" >/dev/null || return 1
  done
}

summarise() {
  python3 - "$OUT" "${PAYLOADS[@]}" <<'EOF'
import os, re, statistics, sys
out, payloads = sys.argv[1], sys.argv[2:]
times = {}
files = {}
for line in open(os.path.join(out, "times.txt")):
    p, who, ms, count = line.split()
    times.setdefault((p, who), []).append(int(ms))
    files[(p, who)] = int(count)
label = {"demo": "demo files", "files": "6,000 files", "large": "53 MB payload"}
print("silent installations under Wine, ours against NSIS 3.08 (zlib), medians of %d interleaved rounds,"
      % len(times[(payloads[0], "ours")]))
print("each into a fresh copy of one prefix (ms, from the installer's start to its exit)")
print("%-14s %10s %10s %8s %7s  %s" % ("payload", "ours", "NSIS", "ratio", "files", "goal (ratio <= 1.00)"))
medians = {}
for p in payloads:
    o, n = statistics.median(times[(p, "ours")]), statistics.median(times[(p, "nsis")])
    medians[p] = (o, n)
    print("%-14s %10.0f %10.0f %8.2f %7d  %s" % (label[p], o, n, o / n, files[(p, "ours")],
                                                  "met" if o / n <= 1.0 else "MISS"))
if "demo" in medians and "files" in medians:
    extra = files[("files", "ours")] - files[("demo", "ours")]
    print("time per file beyond the demo's (6,000-file run less the demo run, per extra file): ours %.2f ms, NSIS %.2f ms"
          % ((medians["files"][0] - medians["demo"][0]) / extra, (medians["files"][1] - medians["demo"][1]) / extra))
# The logged runs: the files phase per placed file.
for p in payloads:
    log = os.path.join(out, p, "ours.log")
    if not os.path.exists(log):
        continue
    t, placed = {}, 0
    for line in open(log, errors="replace"):
        m = re.match(r"(?:\[?\d+\]? )?(\d+)\.(\d{3}) (.*)", line.strip())
        if not m:
            continue
        ms, text = int(m.group(1)) * 1000 + int(m.group(2)), m.group(3)
        if text.startswith("check directory: passed"):
            t["start"] = ms
        elif text.startswith("files in place"):
            t["files"] = ms
        elif text.startswith("result:"):
            t["end"] = ms
        if text.startswith("Placed ") and "~" not in text:
            placed += 1
    if len(t) == 3 and placed:
        print("%s, logged run of ours: files phase %d ms for %d files (%.2f ms a file), commit and registration %d ms"
              % (label[p], t["files"] - t["start"], placed, (t["files"] - t["start"]) / placed, t["end"] - t["files"]))
EOF
}

step "build the setup files (ours with setuppack, NSIS with makensis)" make_setup_files || exit 1
DISPLAY_FILE="$(mktemp "${TMPDIR:-/tmp}/bench-nsis-display-XXXXXX")"
start_xvfb 1024x768x24 "$DISPLAY_FILE" || exit 1
rm -f "$DISPLAY_FILE"
export DISPLAY=":${DISPLAYS[0]}"
step "make the template prefix" make_template || exit 1
step "install silently, $ROUNDS interleaved rounds" run_rounds || exit 1
step "one logged run of ours per payload" logged_runs || exit 1
summarise | tee "$OUT/results.txt"
