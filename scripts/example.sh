#!/usr/bin/env bash
# Installs, builds and converts the bundled example levels; prints the scenes it wrote.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh" >/dev/null
mkdir -p "$here/build/example"
"$here/build/marovin" --quiet -d "$here/build/example" "$here/examples/CarvedRoom.t3d" "$here/examples/TwoRooms.t3d"
