#!/usr/bin/env bash
# Installs what is missing, builds the application, installs it for this user under ~/.local (the program,
# its icon and the desktop entry that hands mirelo: addresses back to it) and starts it.
#   scripts/run.sh                 against a demo server on this computer, with a made-up workspace
#   scripts/run.sh --real-server   against the Mirelo server that the build names
# The demo signs in through the browser like the real thing. It keeps its settings, data and keyring in a
# throwaway folder and a private keyring, so the person's own Mirelo account is never touched; the demo
# server stops when Mirelo does.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-app"
prefix="$HOME/.local"
real=false
args=()
for arg in "$@"; do
    case $arg in
    --real-server) real=true ;;
    -h | --help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) args+=("$arg") ;;
    esac
done

"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$build" RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix"
targets=(mirelo)
$real || targets+=(mirelo-fake-server mirelo-against-fake-server)
cmake --build "$build" --target "${targets[@]}" --parallel "$(nproc)"
"$root/scripts/install-user.sh" "$build" "$prefix"
$real && exec "$prefix/bin/mirelo" "${args[@]}"

demo="$(mktemp -d "${TMPDIR:-/tmp}/mirelo-demo-XXXXXX")"
server=''
finish() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$demo"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# The person's own environment, for the browser that the sign-in opens.
env -0 >"$demo/outside.env"

"$build/tests/support/mirelo-fake-server" </dev/null >"$demo/server-address" 2>"$demo/server.log" &
server=$!
for _ in $(seq 300); do
    [ -s "$demo/server-address" ] && break
    kill -0 "$server" 2>/dev/null || { cat "$demo/server.log" >&2; exit 1; }
    sleep 0.1
done
address="$(head -n 1 "$demo/server-address")"
[ -n "$address" ] || { echo "run.sh: the demo server did not start" >&2; exit 1; }
echo "Demo server at $address (sign in as ada@example.com happens in the browser)."

mkdir -p "$demo/config" "$demo/data" "$demo/cache"
# The installed icon stays visible while the demo's own data folder is elsewhere.
export XDG_DATA_DIRS="$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_CACHE_HOME="$demo/cache"
export MIRELO_FAKE_SERVER="$address" BROWSER="$root/scripts/demo-browser.sh"
export MIRELO_DEMO_OUTSIDE_ENV="$demo/outside.env" MIRELO_DEMO_HANDLER="$prefix/bin/mirelo"
# A private session bus with an unlocked keyring of its own keeps the demo's token out of the person's keyring.
# shellcheck disable=SC2016 # the inner shell expands them
dbus-run-session -- bash -c '
    eval "$(printf demo | gnome-keyring-daemon --unlock --components=secrets --control-directory="$1/keyring")"
    shift
    "$@"' demo "$demo" "$build/tests/entry/mirelo-against-fake-server" "${args[@]}"
