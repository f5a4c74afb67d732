#!/usr/bin/env bash
# Configures the build folder given as $1 (default: build) with the build type $2 (default: Debug); any
# further arguments go to CMake as they are.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
type="${2:-Debug}"
# CI treats warnings as errors; a newcomer's build only shows them.
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
# Debug builds keep line tables only: enough for backtraces and sanitizer reports, and much quicker
# to compile and link than full debug information (configure with -DCMAKE_CXX_FLAGS_DEBUG=-g for a
# debugger session).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DMIRELO_WARNINGS_AS_ERRORS="$werror" "${@:3}" >/dev/null
