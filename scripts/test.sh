#!/usr/bin/env bash
# Installs, builds and runs the whole test suite.
#   scripts/test.sh        Release build in build/
#   scripts/test.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-release}
jobs=$(nproc)

case "$mode" in
  release)
    bash "$here/scripts/build.sh" >/dev/null
    cd "$here/build"
    ;;
  asan)
    bash "$here/scripts/install-deps.sh"
    # The window is not part of it (Qt's own code is not ours to sanitise); optimised enough that the
    # corpus levels convert in seconds, with line tables for the reports.
    cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
      -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1" -DMAROVIN_SANITIZE=ON \
      -DMAROVIN_BUILD_GUI=OFF -DMAROVIN_BUILD_BENCH=OFF >/dev/null
    ninja -C "$here/build-asan" >/dev/null
    cd "$here/build-asan"
    # Any report fails the test that caused it. memmem is left to libc: the sanitizer's check of the
    # whole rest of a level on every key search would make large levels quadratic.
    export ASAN_OPTIONS=intercept_memmem=0:detect_leaks=1:abort_on_error=0:halt_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  *)
    echo "usage: $0 [release|asan]" >&2
    exit 2
    ;;
esac
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600
