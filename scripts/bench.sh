#!/usr/bin/env bash
# Builds the benchmarks with optimisation and runs the one named $1 (or lists them), passing
# the remaining arguments to Google Benchmark.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$root/build-release" Release
if [[ $# -eq 0 ]]; then
    echo "Benchmarks:"; find "$root/benchmarks" -name '*_bench.cpp' -printf '  %f\n' | sed 's/\.cpp$//'
    exit 0
fi
name="$1"; shift
cmake --build "$root/build-release" --target "$name" --parallel "$(nproc)"
exec "$root/build-release/benchmarks/$name" "$@"
