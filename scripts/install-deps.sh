#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the window need; skips what is present.
# "install-deps.sh fuzz" adds clang and its libFuzzer runtime (scripts/fuzz.sh).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev
  libpugixml-dev libsimpleini-dev libstb-dev libtiff-dev libcli11-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  view3dscene
)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
