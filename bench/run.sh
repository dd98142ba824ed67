#!/usr/bin/env bash
# The benchmark command: builds, generates the synthetic levels and times each conversion beside
# its I/O floor (a process that reads the input and writes files of the same sizes), then prints
# the time per doubling of every scaling case.
# Usage: bash bench/run.sh [BUILD_DIR]      RUNS=N sets the runs per case (default 3)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
corpus=$here/../shared/corpus
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export BENCH_RECORD=$work/record.txt
: >"$BENCH_RECORD"

if [ -z "${BENCH_NO_BUILD:-}" ]; then  # BENCH_NO_BUILD=1: time the programs already in BUILD_DIR
  bash "$here/scripts/install-deps.sh" >/dev/null
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$build" marovin marovin_bench marovin_genlevel marovin_floor marovin_carve >/dev/null
fi
gen() { "$build/marovin_genlevel" "$@" >/dev/null; }
# bench LABEL LEVEL [ARG]...: the scene goes into a folder of its own.
bench() {
  local label=$1 level=$2
  shift 2
  local out=$work/out-${label//\//-}
  mkdir -p "$out"
  "$build/marovin_bench" "$build" "$runs" "$label" "$level" "$out/scene.wrl" "$@"
  rm -rf "$out"
}

echo "== levels (converter and floor medians of $runs runs; peak is the converter's resident memory)"
for level in ue1-deathmatch DM-Liandri DM-Deck17; do
  if [ -f "$corpus/$level.t3d" ]; then bench "$level" "$corpus/$level.t3d"; fi
done
gen actors "$work/actors100.t3d" 100
bench "actors-100MB" "$work/actors100.t3d"
rm -f "$work/actors100.t3d"
for n in 100000 400000; do
  gen brush "$work/brush$n.t3d" $n
  bench "brush-$n" "$work/brush$n.t3d"
  rm -f "$work/brush$n.t3d"
done

echo "== carving alone: the real levels, then generated levels of the same density, 518 and 5180 brushes"
for level in ue1-deathmatch DM-Liandri DM-Deck17; do
  if [ -f "$corpus/$level.t3d" ]; then "$build/marovin_carve" "$corpus/$level.t3d" 5; fi
done
for n in 518 5180; do
  gen rooms "$work/rooms$n.t3d" $n
  "$build/marovin_carve" "$work/rooms$n.t3d" 5
done
bench "rooms-5180" "$work/rooms5180.t3d"
bench "rooms-5180-without-CSG" "$work/rooms5180.t3d" --set CheckBuildCSG=0

echo "== terrain (the floor reads only the .t3d, the converter also its height map)"
mkdir -p "$work/terrain"
gen terrain "$work/terrain/terrain.t3d" 1024
for form in EG IFS; do
  bench "terrain-$form" "$work/terrain/terrain.t3d" --set TextSearchPathTxt="$work/terrain/library" \
    --set ListBMtypeOut=bmp --set OptionTerrain$form=-1
done

echo "== scaling (each case doubles one kind of input)"
for n in 5000 10000 20000 40000; do
  gen bare "$work/bare.t3d" $n
  bench "bare-polygons/$n" "$work/bare.t3d"
done
for n in 1000 2000 4000 8000; do
  gen dynsounds "$work/dyn.t3d" $n
  bench "DynamicAmbientSound/$n" "$work/dyn.t3d"
done
for n in 4000 8000 16000; do
  gen sounds "$work/amb.t3d" $n
  bench "AmbientSound/$n" "$work/amb.t3d"
done
for n in 2000 4000 8000 16000; do
  gen textures "$work/tex.t3d" $n
  bench "textures/$n" "$work/tex.t3d"
done
gen textures "$work/tex500.t3d" 500
for n in 2500 5000 10000; do
  full=$work/full$n
  mkdir -p "$full"
  (cd "$full" && for ((i = 0; i < n; i++)); do : >"f$i.dat"; done)
  "$build/marovin_bench" "$build" "$runs" "folder-of-files/$n" "$work/tex500.t3d" "$full/scene.wrl"
  rm -rf "$full"
done
name=$(printf 'a%.0s' $(seq 1 196))
mkdir -p "$work/wild"
cp "$work/tex500.t3d" "$work/wild/$name.t3d"   # the long name that no pattern below matches
cp "$work/tex500.t3d" "$work/wild/aaaaaaaaaax.t3d"
for stars in 2 4 8; do
  pattern=$(printf 'a*%.0s' $(seq 1 "$stars"))x.t3d
  "$build/marovin_bench" "$build" "$runs" "wildcard-stars/$stars" "$work/wild/$pattern" "$work/wild/scene.wrl"
done
for n in 250 500 1000 2000; do
  gen longname "$work/long.t3d" $n
  bench "long-name-per-polygon/$n" "$work/long.t3d" --set OptionIFSs=-1 --set OptionMeshes=0
done

echo "== time per doubling (converter median; growth = this row / the row of half the input)"
awk '$1 ~ /\// {
  split($1, p, "/"); g = p[1]; n = p[2]
  if (g == last) printf "%-24s %8s %9.3f s  x%.2f\n", g, n, $3, $3 / prev
  else printf "%-24s %8s %9.3f s\n", g, n, $3
  last = g; prev = $3
}' "$BENCH_RECORD"
