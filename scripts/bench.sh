#!/usr/bin/env bash
# Decoder benchmark: builds the corpus, packs every corpus file three ways
# (setuppack level 12, libdeflate level 12, zlib level 9), times our decoder
# against zlib and libdeflate on the host, then the cross-built decoder
# benchmark under Wine, and prints the tables (also kept in
# build/bench/results.txt), then times installations through the wizard
# against decoding the same entries file to file, splits silent
# installations into their phases by their logs' times, and closes with the
# goals and whether this run met them. See bench/README.md.
#
#   scripts/bench.sh [--reps N] [--no-win32] [--no-install] [--gbench]
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$ROOT/tests/e2e/wine.sh"
cd "$ROOT"

REPS=11
WIN32=1
INSTALL=1
GBENCH=0
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) REPS="${2:?--reps needs a number}"; shift ;;
    --no-win32) WIN32=0 ;;
    --no-install) INSTALL=0 ;;
    --gbench) GBENCH=1 ;;
    *) echo "usage: scripts/bench.sh [--reps N] [--no-win32] [--no-install] [--gbench]" >&2; exit 64 ;;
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
rm -f "$OUT/sizes.txt" "$OUT/host.txt" "$OUT/win32.txt" "$OUT/install.txt" "$OUT/timings.txt" "$OUT/crc.txt" \
  "$OUT"/silent-*.log

pack_corpus() { "$BENCH" pack "$STREAMS" "${FILES[@]}" >"$OUT/sizes.txt"; }
decode_host() { "$BENCH" decode "$STREAMS" --reps "$REPS" >"$OUT/host.txt"; }
decode_wine() {
  wine "$WIN32_BUILD/bench/decoder_bench.exe" decode "$(winepath -w "$STREAMS")" --reps "$REPS" 2>&1 |
    tr -d '\r' >"$OUT/win32.txt"
  return "${PIPESTATUS[0]}"
}

step "pack the corpus (setuppack -12, libdeflate -12, zlib -9)" pack_corpus || exit 1
step "decode on the host ($REPS rounds)" decode_host || exit 1

if [ "$GBENCH" -eq 1 ] && [ -x "$HOST_BUILD/bench/gbench_decoders" ]; then
  step "Google Benchmark on the host" "$HOST_BUILD/bench/gbench_decoders" "$STREAMS" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true || exit 1
fi

# The demo payload and a large one (the demo's entries and three large Wine
# modules, about 50 MB unpacked, as the end-to-end scenario builds it): the
# index lists each entry's data offset, packed size and name.
LARGE_MODULES=(mshtml.dll wined3d.dll windowscodecs.dll)
make_setup_files() {
  local demo="$ROOT/build/demo" setuppack="$ROOT/build/host/tools/setuppack/setuppack"
  if [ ! -f "$demo/setup.exe" ] || [ "$ROOT/build/win32/shell/setup.exe" -nt "$demo/setup.exe" ]; then
    "$ROOT/scripts/demo-payload.sh" build/host build/win32 build/demo >/dev/null || return 1
  fi
  cp "$demo/setup.exe" "$OUT/demo.exe"
  {
    cat "$demo/demo.manifest"
    for m in "${LARGE_MODULES[@]}"; do
      printf '\nentry media\\%s\n  source %s\n' "$m" "/usr/lib/i386-linux-gnu/wine/i386-windows/$m"
    done
  } >"$OUT/large.manifest"
  "$setuppack" build "$OUT/large.manifest" -o "$OUT/large.exe" --level 12 >/dev/null || return 1
  for f in demo large; do
    "$setuppack" list "$OUT/$f.exe" --json | python3 -c '
import json, sys
for e in json.load(sys.stdin)["entries"]:
    print(e["dataOffset"], e["packedSize"], e["name"])' >"$OUT/$f.index" || return 1
  done
}
decode_entries_wine() {
  local f
  mkdir -p "$OUT/entries"
  for f in demo large; do
    printf '%s ' "$f"
    wine "$WIN32_BUILD/bench/decoder_bench.exe" entries "$(winepath -w "$OUT/$f.exe")" "$(winepath -w "$OUT/$f.index")" \
      "$(winepath -w "$OUT/entries")" --reps "$REPS" 2>&1 | tr -d '\r' || return 1
  done >"$OUT/entries.txt"
  rmdir "$OUT/entries" 2>/dev/null || true
}
# The setup program's CRC-32 over each whole setup file (what the integrity
# checks read: the image, the directory and every stream) against zlib's.
crc_wine() {
  local f
  for f in demo large; do
    printf '%s ' "$f"
    wine "$WIN32_BUILD/bench/decoder_bench.exe" crc "$(winepath -w "$OUT/$f.exe")" --reps "$REPS" 2>&1 | tr -d '\r' ||
      return 1
  done >"$OUT/crc.txt"
}
# Silent installations of both setup files with a log, each run into a
# folder of its own in the throw-away prefix: the log's times split an
# installation into its phases (see summarise).
install_silently() {
  local f i log
  start_xvfb 1024x768x24 "$WINE_RUN_DIR/display" || return 1
  for f in demo large; do
    for i in $(seq "$INSTALL_RUNS"); do
      log="$WINEPREFIX/drive_c/silent-$f-$i.log"
      DISPLAY=":${DISPLAYS[0]}" wine "$(winepath -w "$OUT/$f.exe")" /S "/LOG=C:\\silent-$f-$i.log" /BROWSERS=none \
        "/D=C:\\Silent\\$f$i" >/dev/null 2>&1
      tr -d '\r' <"$log" >"$OUT/silent-$f-$i.log" || { stop_xvfbs; return 1; }
    done
  done
  stop_xvfbs
}
# The end-to-end scenarios that install the demo payload and the large one
# through the wizard and note the time from Next on the browser page to the
# finish page, each run INSTALL_RUNS times.
INSTALL_RUNS=5
install_through_wizard() {
  local i
  for i in $(seq "$INSTALL_RUNS"); do
    E2E_TIMINGS="Z:$(printf "%s" "$OUT/timings.txt" | tr / "\\\\")" \
      E2E_FILTER='InstallTest.BothBrowsersGetEveryFileAndTheInstallationIsRecorded:InstallLargePayloadTest.*' \
      E2E_WORKERS=1 "$ROOT/scripts/e2e.sh" >"$OUT/e2e-$i.log" 2>&1 || { tail -20 "$OUT/e2e-$i.log" >&2; return 1; }
  done
}

if [ "$WIN32" -eq 1 ]; then
  TARGETS=(decoder_bench)
  # The product's own build type (-Os): this is the decoder that setup.exe runs.
  if step "cross-build the decoder benchmark for i686 Windows (-Os)" build_targets "$WIN32_BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel -DSETUP_BENCH=ON; then
    wine_env
    trap wine_cleanup EXIT
    if step "make a Wine prefix" bash -c 'wineboot -i >/dev/null 2>&1'; then
      step "decode under Wine ($REPS rounds)" decode_wine || cat "$OUT/win32.txt" >&2
      if [ "$INSTALL" -eq 1 ]; then
        # The packer, setup.exe and the end-to-end program come from the presets.
        step "build the host preset" build_preset host && step "build the win32 preset" build_preset win32 &&
          step "build the demo and the large setup files" make_setup_files &&
          step "decode their entries file to file under Wine ($REPS rounds)" decode_entries_wine &&
          step "the integrity CRC over both files under Wine ($REPS rounds)" crc_wine &&
          step "install both silently with a log ($INSTALL_RUNS runs each)" install_silently
      fi
    fi
    wine_cleanup
    # Outside the throw-away prefix: the scenarios make their own.
    if [ "$INSTALL" -eq 1 ] && [ -f "$OUT/entries.txt" ]; then
      step "install both through the wizard ($INSTALL_RUNS runs of two end-to-end scenarios)" install_through_wizard
    fi
  fi
fi

# Silent installations against NSIS 3.08 on the same files (makensis from
# Debian's nsis package, which scripts/bootstrap.sh --bench installs).
if [ "$WIN32" -eq 1 ] && [ "$INSTALL" -eq 1 ]; then
  if command -v makensis >/dev/null; then
    step "silent installations against NSIS (15 interleaved rounds)" "$ROOT/scripts/bench-nsis.sh" --rounds 15 \
      >"$OUT/nsis.txt" 2>&1 || tail -20 "$OUT/nsis.txt" >&2
  else
    echo "bench: makensis is missing (scripts/bootstrap.sh --bench installs nsis): no comparison with NSIS" >&2
  fi
fi

# The code size of the decoder's two objects built for speed (-O2), from the
# win32 build of the program when there is one.
decoder_size() {
  local objects=("$ROOT"/build/win32/CMakeFiles/product_speed.dir/archive/decoder_{fast,tables}.cpp.obj)
  [ -f "${objects[0]}" ] || return 0
  i686-w64-mingw32-size "${objects[@]}" | awk 'NR > 1 { n = split($6, p, "/"); s = s sprintf("  %-24s %6d\n", p[n], $1); t += $1 }
    END { printf "decoder code built for speed (i686, text and read-only data of the -O2 objects): %d bytes\n%s", t, s }' \
    >"$OUT/decoder-size.txt"
}
decoder_size

# The installation table and the goals, from the figures above.
summarise() {
  python3 - "$OUT" "$ROOT/build/win32/shell/setup.exe" "$REPS" "$INSTALL_RUNS" <<'EOF'
import os, re, statistics, sys
out, stub, reps, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
runs_count = runs

# The throughput table's rows: rows[data][decoder] = (MB/s, ratio to zlib).
def throughput(path):
    found, name = {}, None
    if not os.path.exists(path):
        return found
    for line in open(path):
        n = re.match(r"^(\S+)\s+[\d.]+\s", line)
        if n:
            name = n.group(1)
        m = re.search(r"((?:ours|zlib|libdeflate)[^\d]*?)\s+([\d.]+)\s+([\d.]+)\s*$", line)
        if m and name:
            found.setdefault(name, {})[m.group(1).strip()] = (float(m.group(2)), float(m.group(3)))
    return found

lines = []
entries = {}
if os.path.exists(os.path.join(out, "entries.txt")):
    for line in open(os.path.join(out, "entries.txt")):
        m = re.match(r"(\w+) entries (\d+) bytes (\d+) ms ([\d.]+)", line)
        if m:
            entries[m.group(1)] = (int(m.group(2)), int(m.group(3)), float(m.group(4)))
wizard = {"demo": [], "large": []}
if os.path.exists(os.path.join(out, "timings.txt")):
    for line in open(os.path.join(out, "timings.txt"), errors="replace"):
        m = re.search(r"finish page:? (\d+) ms", line)
        if m:
            wizard["large" if "-byte setup file" in line else "demo"].append(int(m.group(1)))
if entries and any(wizard.values()):
    lines.append("")
    lines.append("installation under Wine (i686): Next on the browser page to the finish page, median of %d runs,"
                 % runs)
    lines.append("against decoding the same entries into new files (decoder_bench entries, median of %s rounds)" % reps)
    lines.append("%-8s %8s %12s %14s %14s %8s" % ("payload", "entries", "unpacked", "wizard ms", "decode ms", "ratio"))
    for k in ("demo", "large"):
        if k in entries and wizard[k]:
            w = statistics.median(wizard[k])
            n, b, d = entries[k]
            lines.append("%-8s %8d %12d %14.0f %14.1f %8.2f" % (k, n, b, w, d, w / d))
    if wizard["demo"] and "demo" in entries:
        lines.append("fixed cost of the small installation (wizard time less its decoding): %.0f ms"
                     % (statistics.median(wizard["demo"]) - entries["demo"][2]))

# Phases of the silent installations, from their logs' times (ms): the files
# (from the passed directory check to the commit; the decoding is part of
# it), the commit (its journal flush writes the new files' data out under
# Wine on Linux), the Start Menu items (a silent run's links) and the
# registry entries.
def phases(path):
    t, first_pm, last_pm = {}, None, None
    for line in open(path, errors="replace"):
        m = re.match(r"(\d+)\.(\d{3}) (.*)", line)
        if not m:
            continue
        ms, text = int(m.group(1)) * 1000 + int(m.group(2)), m.group(3)
        if text.startswith("check directory: passed"):
            t["start"] = ms
        elif text.startswith("files in place"):
            t["commit"] = ms
        elif text == "committed":
            t["committed"] = ms
        elif text.startswith("Program Manager") or text.startswith("Start Menu"):
            first_pm = first_pm if first_pm is not None else ms
            last_pm = ms
        elif text.startswith("result:"):
            t["end"] = ms
    if len(t) < 4 or last_pm is None:
        return None
    return (t["commit"] - t["start"], t["committed"] - t["commit"], last_pm - t["committed"],
            t["end"] - last_pm, t["end"] - t["start"])

silent = {}
for k in ("demo", "large"):
    runs = [p for p in (phases(os.path.join(out, "silent-%s-%d.log" % (k, i))) for i in range(1, runs_count + 1)
                        if os.path.exists(os.path.join(out, "silent-%s-%d.log" % (k, i)))) if p]
    if runs:
        silent[k] = [statistics.median(r[j] for r in runs) for j in range(5)]
if silent:
    lines.append("")
    lines.append("silent installations under Wine (i686), phases from the log, median of %d runs (ms)" % runs_count)
    lines.append("%-8s %8s %8s %16s %9s %8s %10s" % ("payload", "files", "commit", "Start Menu", "registry",
                                                "total", "decoding"))
    for k, p in silent.items():
        lines.append("%-8s %8.0f %8.0f %16.0f %9.0f %8.0f %10s" % (k, p[0], p[1], p[2], p[3], p[4],
                     "%.1f" % entries[k][2] if k in entries else "-"))

# The CRC of the integrity checks against the large installation: through
# the wizard where measured, else its entries decoded file to file (less
# than an installation, so the share is an upper bound).
crc = {}
if os.path.exists(os.path.join(out, "crc.txt")):
    for line in open(os.path.join(out, "crc.txt")):
        m = re.match(r"(\w+) crc (\d+) bytes ours ([\d.]+) ms \((\d+) MB/s\) zlib ([\d.]+) ms", line)
        if m:
            crc[m.group(1)] = (int(m.group(2)), float(m.group(3)), int(m.group(4)), float(m.group(5)))
if crc:
    lines.append("")
    lines.append("integrity CRC-32 under Wine (i686), the whole setup file in memory, median of %s rounds" % reps)
    lines.append("%-8s %12s %10s %8s %10s %22s" % ("payload", "bytes", "ours ms", "MB/s", "zlib ms", "share of installation"))
    for k, (n, ms, mbs, zms) in crc.items():
        base = statistics.median(wizard[k]) if wizard.get(k) else (entries[k][2] if k in entries else None)
        lines.append("%-8s %12d %10.1f %8d %10.1f %22s" % (k, n, ms, mbs, zms,
                     "%.1f %%" % (100 * ms / base) if base else "-"))

goals = []
MEMORY, PRODUCT = "ours, memory to null", "ours, file to null"
i686, host = throughput(os.path.join(out, "win32.txt")), throughput(os.path.join(out, "host.txt"))
for label, got in (("i686 under Wine", i686), ("host", host)):
    for data in ("pe.bin", "elf.bin", "text.txt"):
        rows = got.get(data, {})
        if MEMORY in rows:
            r = rows[MEMORY][1]
            goals.append(("decoder %s, %s: ours (memory to null) / zlib >= 1.5 (2.0 the aim)" % (label, data),
                          "%.2f" % r, r >= 1.5))
        if MEMORY in rows and "libdeflate" in rows:
            r = rows[MEMORY][0] / rows["libdeflate"][0]
            goals.append(("decoder %s, %s: ours (memory to null) / libdeflate >= 0.9 (1.0 the aim)" % (label, data),
                          "%.2f" % r, r >= 0.9))
        if MEMORY in rows and PRODUCT in rows:
            r = rows[PRODUCT][0] / rows[MEMORY][0]
            goals.append(("decoder %s, %s: the product's path (file to null, 32 KB streams) / memory to null >= 0.95"
                          % (label, data), "%.2f" % r, r >= 0.95))
    small = got.get("small", {})
    if MEMORY in small:
        r = small[MEMORY][1]
        goals.append(("decoder %s, small entries (36 KB streams): ours / zlib >= 1.3" % label, "%.2f" % r, r >= 1.3))
if os.path.exists(stub):
    size = os.path.getsize(stub)
    goals.append(("stub (build/win32/shell/setup.exe) <= 61,440 bytes (57,344 the aim)", "{:,}".format(size),
                  size <= 61440))
if "large" in entries and wizard["large"]:
    r = statistics.median(wizard["large"]) / entries["large"][2]
    goals.append(("large installation through the wizard <= 1.3 x its entries decoded file to file", "%.2f" % r, r <= 1.3))
if "large" in crc:
    base = statistics.median(wizard["large"]) if wizard.get("large") else entries.get("large", (0, 0, 0))[2]
    if base:
        share = 100 * crc["large"][1] / base
        goals.append(("integrity CRC <= 5 % of the large installation", "%.1f %%" % share, share <= 5))

# What the decoder's speed costs the program: its two objects built for speed.
sizes = os.path.join(out, "decoder-size.txt")
if os.path.exists(sizes):
    lines.append("")
    lines.extend(l.rstrip("\n") for l in open(sizes))
if goals:
    lines.append("")
    lines.append("goals")
    for what, value, met in goals:
        lines.append("  %-4s %-92s %s" % ("met" if met else "MISS", what, value))
print("\n".join(lines))
EOF
}

{
  echo "corpus ($CORPUS, see MANIFEST there):"
  sed -n '3,6p' "$CORPUS/MANIFEST" | awk '{print "    " $2 ": sha256 " substr($1, 1, 16) "..."}'
  cat "$OUT/sizes.txt" "$OUT/host.txt"
  [ -f "$OUT/win32.txt" ] && cat "$OUT/win32.txt"
  summarise
  if [ -f "$OUT/nsis/results.txt" ] && [ "$OUT/nsis/results.txt" -nt "$OUT/sizes.txt" ]; then
    echo
    cat "$OUT/nsis/results.txt"
  fi
} >"$RESULTS"
echo
echo "==> results (also in $RESULTS)"
cat "$RESULTS"
