#!/usr/bin/env bash
# The benchmark command: builds, generates the synthetic levels and times the conversions.
# Usage: bash bench/run.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
corpus=$here/../shared/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" marovin_bench marovin_genlevel >/dev/null

"$build/marovin_genlevel" actors "$work/actors100.t3d" 100 >/dev/null
"$build/marovin_bench" prescan "$work/actors100.t3d" 3

for level in ue1-deathmatch DM-Liandri DM-Deck17; do
  if [ -f "$corpus/$level.t3d" ]; then
    "$build/marovin_bench" convert "$corpus/$level.t3d" "$work/$level.wrl" 5
  fi
done

# The carving alone: the real levels, then generated levels of the same density, 518 and 5180 brushes.
for level in ue1-deathmatch DM-Liandri DM-Deck17; do
  if [ -f "$corpus/$level.t3d" ]; then
    "$build/marovin_bench" carve "$corpus/$level.t3d" 5
  fi
done
for n in 518 5180; do
  "$build/marovin_genlevel" rooms "$work/rooms$n.t3d" $n >/dev/null
  "$build/marovin_bench" carve "$work/rooms$n.t3d" 5
done
"$build/marovin_bench" convert "$work/rooms5180.t3d" "$work/rooms5180.wrl" 3
"$build/marovin_bench" convert "$work/rooms5180.t3d" "$work/rooms5180-nocsg.wrl" 3 CheckBuildCSG=0

for n in 100000 200000 400000; do
  "$build/marovin_genlevel" brush "$work/brush$n.t3d" $n >/dev/null
  "$build/marovin_bench" convert "$work/brush$n.t3d" "$work/brush$n.wrl" 3
done

mkdir -p "$work/terrain"
"$build/marovin_genlevel" terrain "$work/terrain/terrain.t3d" 1024 >/dev/null
for form in EG IFS; do
  "$build/marovin_bench" convert "$work/terrain/terrain.t3d" "$work/terrain/t$form.wrl" 3 \
    TextSearchPathTxt="$work/terrain/library" ListBMtypeOut=bmp OptionTerrain$form=-1
done
