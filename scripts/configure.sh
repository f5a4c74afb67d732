#!/usr/bin/env bash
# Configures the build folder given as $1 (default: build) with the build type $2 (default: Debug).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
type="${2:-Debug}"
# CI treats warnings as errors; a newcomer's build only shows them.
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DMIRELO_WARNINGS_AS_ERRORS="$werror" >/dev/null
