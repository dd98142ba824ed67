#!/usr/bin/env bash
# Installs, builds and converts the bundled example level; prints the scenes it wrote.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh" >/dev/null
mkdir -p "$here/build/example"
"$here/build/marovin" --quiet "$here/examples/TwoRooms.t3d" "$here/build/example/TwoRooms.wrl"
