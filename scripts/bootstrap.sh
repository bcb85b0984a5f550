#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian 12 machine. Quiet when
# everything is present; otherwise says what it installs.
set -euo pipefail

PACKAGES=(
  cmake make g++ clang libclang-rt-14-dev pkg-config
  googletest libgtest-dev libbenchmark-dev libdeflate-dev zlib1g-dev libssl-dev
  g++-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 fonts-wine xvfb xauth x11-utils libx11-dev imagemagick
  e2fsprogs python3 procps libz-mingw-w64
  openssl osslsigncode
)

# Only for scripts/bench.sh's comparison with NSIS: bootstrap.sh --bench.
[ "${1:-}" = --bench ] && PACKAGES+=(nsis)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "bootstrap: done"
