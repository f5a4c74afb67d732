#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks included) with AddressSanitizer
# and UBSan, and runs every test: a memory fault, undefined behaviour or a leak of ours fails the test
# that made it. One build serves both, so that CI compiles the code once. With --build-only it builds
# and runs nothing; with --no-build it runs the tests of the last build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRELO_TEST_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
# A sanitizer build's largest batches take up to about 2.5 GB each while they compile: as many compile
# at once as there are cores, but no more than the memory available holds at 3 GB each.
available_kb="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)"
build_jobs=$(( available_kb / (3 * 1024 * 1024) ))
(( build_jobs < jobs )) || build_jobs="$jobs"
(( build_jobs >= 1 )) || build_jobs=1

if [[ "${1:-}" != --no-build ]]; then
    "$root/scripts/setup.sh"
    "$root/scripts/setup-test-tools.sh"
    "$root/scripts/configure.sh" "$build" Debug -DMIRELO_SANITIZE=ON
    cmake --build "$build" --parallel "$build_jobs"
fi
[[ "${1:-}" != --build-only ]] || exit 0

# Leaks are reported at exit; those of Qt and the system libraries are listed, with the reason, in
# the suppressions file. Anything else is Mirelo's and fails the test.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
# No test reaches the desktop's session bus, where a file manager or a keyring would answer: those that
# need a bus start their own.
export DBUS_SESSION_BUS_ADDRESS="unix:path=/dev/null/no-session-bus"
# The longest tests start first, so that none of them is left running alone at the end: ctest orders by
# the times of the last run in this build folder, and a fresh one by the times in scripts/test-costs.txt.
costs="$build/Testing/Temporary/CTestCostData.txt"
[[ -f "$costs" ]] || { mkdir -p "$(dirname "$costs")" && cp "$root/scripts/test-costs.txt" "$costs"; }
# A test spends much of its time waiting on git, sockets, other processes and the event loop: one test
# per core left a third of two cores idle, two per core keep them busy. The largest test programs
# peak at about 1.1 GB each under the sanitizers, so no more run at once than 1.5 GB each fits in.
test_jobs=$(( available_kb / (3 * 1024 * 1024 / 2) ))
(( test_jobs < 2 * jobs )) || test_jobs=$(( 2 * jobs ))
(( test_jobs >= 1 )) || test_jobs=1
ctest --test-dir "$build" --parallel "$test_jobs" --timeout 600 --output-on-failure
