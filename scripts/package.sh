#!/usr/bin/env bash
# Builds the Debian package of Mirelo in build-package/ (optimised with debug information, no tests) and prints its path:
# the stripped program, its desktop entry (the handler of mirelo: addresses) and its icon under /usr, its
# libraries named as Debian's packages, and the debug information in a -dbgsym package beside it.
#   scripts/package.sh && sudo apt install ./build-package/mirelo_*_amd64.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-package"
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$build" RelWithDebInfo -DMIRELO_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build" --target mirelo --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
(cd "$build" && cpack >/dev/null)
ls "$build"/mirelo_*.deb
