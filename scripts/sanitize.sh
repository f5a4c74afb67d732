#!/usr/bin/env bash
# Builds every library and test with AddressSanitizer and UBSan in build-sanitize/ and runs the
# whole suite; the first finding fails the test that made it. Benchmarks are left out and the code
# is built with -O1 -g1, which keeps the build and the run within CI's time on two cores.
#   scripts/sanitize.sh [parallel jobs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="${1:-$(nproc)}"

"$root/scripts/setup.sh"
# Warnings are the normal build's gate: g++ 12 at -O1 with the sanitizers warns of uninitialized
# values inside Qt's containers that are not there.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DMIRELO_SANITIZE=ON -DMIRELO_BUILD_BENCHMARKS=OFF -DMIRELO_WARNINGS_AS_ERRORS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"

# Leaks are reported at exit; those of Qt and the system libraries are listed, with the reason, in
# the suppressions file. Anything else is Mirelo's and fails the test.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
ctest --test-dir "$build" --parallel "$jobs" --timeout 600 --output-on-failure
