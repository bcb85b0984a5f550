#!/usr/bin/env bash
# Builds the demo product's setup file and shows what it carries.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$ROOT"

step "install missing packages" bash "$ROOT/scripts/bootstrap.sh"
step "build host" build_preset host
step "build win32" build_preset win32
step "build the demo setup file" "$ROOT/scripts/demo-payload.sh"
"$ROOT/build/host/tools/setuppack/setuppack" list "$ROOT/build/demo/setup.exe"
