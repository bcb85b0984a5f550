#!/usr/bin/env bash
# The whole kill sweep: a silent first installation and an upgrade, each
# killed after every journal entry and after every log line in turn (the
# killable test build of the setup program), then the next start, an
# installation and the uninstaller, each machine compared byte for byte
# (tests/e2e/install_recovery_test.cpp, KillSweepTest).
# The test command runs a chosen subset; this runs all of it:
#
#   E2E_WORKERS=3 bash scripts/kill-sweep.sh   (E2E_WORKERS as for scripts/e2e.sh)
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export E2E_KILL_SWEEP=all
E2E_FILTER='Sweep/KillSweepTest.*' exec bash "$ROOT/scripts/e2e.sh" "$@"
