#!/usr/bin/env bash
# Builds the libFuzzer target with clang (AddressSanitizer, UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs it for SECONDS (default 60) on as many jobs as JOBS (default 1).
# Seeds: every actor of the corpus levels and of the test fixtures as a level of its own, and the
# fixtures whole. New inputs go to build-fuzz/corpus, crashes to build-fuzz/crashes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${JOBS:-1}
build="$here/build-fuzz"

bash "$here/scripts/install-deps.sh" fuzz
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_FUZZ="$flags" -DCMAKE_C_FLAGS_FUZZ="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS_FUZZ="-fsanitize=address,undefined" \
  -DMAROVIN_BUILD_FUZZ=ON -DMAROVIN_BUILD_TESTS=OFF -DMAROVIN_BUILD_GUI=OFF -DMAROVIN_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j"${NINJA_JOBS:-8}" marovin_fuzz

seeds="$build/seeds"
if [ ! -d "$seeds" ]; then
  mkdir -p "$seeds"
  # One small level per actor block: the fuzzer mutates kilobytes, not megabytes.
  for level in "$here"/../shared/corpus/*.t3d "$here"/tests/fixtures/*/*.t3d "$here"/examples/*.t3d; do
    [ -f "$level" ] || continue
    base=$(basename "$level" .t3d)
    awk -v out="$seeds/$base" '
      BEGIN { n = 0 }
      /^[ \t]*Begin Actor/ { n++; file = sprintf("%s-%05d.t3d", out, n); printf "Begin Map\r\n" > file }
      file != "" { print > file }
      /^[ \t]*End Actor/ && file != "" { printf "End Map\r\n" >> file; close(file); file = "" }
    ' "$level"
  done
  cp "$here"/tests/fixtures/*/*.t3d "$seeds"/
  # Many actors of a level are alike: keep one of each size.
  ls -S "$seeds" | awk -v d="$seeds" '{ cmd = "stat -c %s \"" d "/" $0 "\""; cmd | getline s; close(cmd); if (seen[s]++) system("rm -f \"" d "/" $0 "\"") }'
fi
mkdir -p "$build/corpus" "$build/crashes"
cd "$build"
parallel=()
# Several jobs each log to build-fuzz/fuzz-N.log and share the corpus folder.
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
# memmem is left to libc: the sanitizer's check of the whole rest of a level on every search makes
# each key search as long as the file.
ASAN_OPTIONS=intercept_memmem=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./marovin_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
    "${parallel[@]}" -artifact_prefix="$build/crashes/" -print_final_stats=1 \
    "$build/corpus" "$seeds"
