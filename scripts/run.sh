#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$root/build-app" RelWithDebInfo
cmake --build "$root/build-app" --target mirelo --parallel "$(nproc)"
exec "$root/build-app/src/app/mirelo" "$@"
