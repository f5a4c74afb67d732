#!/usr/bin/env bash
# Installs what is missing, builds the application, installs it for this user under ~/.local (the program,
# its icon and the desktop entry that hands mirelo: addresses back to it) and starts it.
#   scripts/run.sh                 against a demo server on this computer, with a made-up workspace
#   scripts/run.sh --real-server   against the Mirelo server that the build names
#   scripts/run.sh --fresh         the demo, forgetting what earlier runs kept
#   scripts/run.sh --as <name>     the demo as another of its people: grace (administrator), alan or
#                                  katherine (members); ada, the owner, by default
# The demo signs in through the browser like the real thing. It keeps its settings, data and keyring under
# ~/.local/share/mirelo-demo between runs, with a keyring of its own, so the person's own Mirelo account is
# never touched; the demo server stops when Mirelo does, and ending this script ends both.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-app"
prefix="$HOME/.local"
real=false
demo=()
args=()
while [ $# -gt 0 ]; do
    case $1 in
    --real-server) real=true ;;
    --fresh) demo+=(--fresh) ;;
    --as)
        [ $# -ge 2 ] || { echo "run.sh: --as takes one of ada, grace, alan, katherine" >&2; exit 2; }
        demo+=(--as "$2")
        shift
        ;;
    -h | --help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) args+=("$1") ;;
    esac
    shift
done

"$root/scripts/setup.sh"
# Configured once: the build runs CMake again by itself when the project's CMake files change.
[[ -f "$build/build.ninja" ]] || "$root/scripts/configure.sh" "$build" RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix"
targets=(mirelo)
$real || targets+=(mirelo-fake-server mirelo-against-fake-server)
cmake --build "$build" --target "${targets[@]}" --parallel "$(nproc)"
"$root/scripts/install-user.sh" "$build" "$prefix"
$real && exec "$prefix/bin/mirelo" "${args[@]}"

exec "$root/scripts/run-demo.sh" "$build" "$prefix" "${demo[@]}" "${args[@]}"
