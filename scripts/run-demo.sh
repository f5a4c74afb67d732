#!/usr/bin/env bash
# Starts the demo that scripts/run.sh builds: the demo server and Mirelo built against it, both from the
# build folder $1, with the program installed under the prefix $2 handing mirelo: addresses back. Mirelo
# runs on a private session bus with an unlocked keyring of its own, so the person's own Mirelo account and
# keyring are never touched. The demo's settings, data, keyring and the server's sign-in sessions stay in
# ${XDG_DATA_HOME:-~/.local/share}/mirelo-demo between runs, so a second run is still signed in;
# --fresh forgets them first. Ending this script (Ctrl+C, or a signal to it) ends Mirelo and the server.
# --as <name> signs in as another of the demo workspace's people instead of Ada, the owner: grace (an
# administrator), alan (a member) or katherine (a member who has not linked GitHub); each keeps a demo
# folder of their own (mirelo-demo-<name>), so that each stays signed in as themselves.
#   run-demo.sh <build folder> <prefix> [--fresh] [--as <name>] [arguments for Mirelo]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1" prefix="$2"
shift 2
fresh=false
person=ada
while [ $# -gt 0 ]; do
    case $1 in
    --fresh) fresh=true; shift ;;
    --as)
        [ $# -ge 2 ] || { echo "run-demo.sh: --as takes one of ada, grace, alan, katherine" >&2; exit 2; }
        person=$2
        shift 2
        ;;
    *) break ;;
    esac
done
case $person in
ada) state="${XDG_DATA_HOME:-$HOME/.local/share}/mirelo-demo" ;;
grace | alan | katherine) state="${XDG_DATA_HOME:-$HOME/.local/share}/mirelo-demo-$person" ;;
*) echo "run-demo.sh: --as takes one of ada, grace, alan, katherine, not $person" >&2; exit 2 ;;
esac
$fresh && rm -rf "$state"
mkdir -p "$state/config" "$state/data" "$state/cache"
rm -f "$state/mirelo.pid"
chmod 700 "$state"
# What lasts only this run: the addresses, the logs, the keyring's sockets.
run="$(mktemp -d "${TMPDIR:-/tmp}/mirelo-demo-XXXXXX")"
server='' session=''
finish() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -f "$state/mirelo.pid"
    rm -rf "$run"
}
trap finish EXIT
# Mirelo is asked to quit as the desktop would ask it, and given a while to; the bus session ends with it.
stop() {
    trap '' INT TERM HUP
    local app=''
    [ -s "$state/mirelo.pid" ] && app="$(cat "$state/mirelo.pid")"
    if [ -n "$app" ] && kill -TERM "$app" 2>/dev/null; then
        for _ in $(seq 300); do
            kill -0 "$app" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$app" 2>/dev/null || true
    elif [ -n "$session" ]; then
        kill -TERM "$session" 2>/dev/null || true
    fi
    [ -n "$session" ] && wait "$session" 2>/dev/null
    exit 130
}
trap stop INT TERM HUP

# The person's own environment, for the browser that the sign-in opens.
env -0 >"$run/outside.env"

"$build/tests/support/mirelo-fake-server" --sessions "$state/sessions" --person "$person@example.com" \
    </dev/null >"$run/server-address" \
    2>"$run/server.log" &
server=$!
for _ in $(seq 300); do
    [ -s "$run/server-address" ] && break
    kill -0 "$server" 2>/dev/null || { cat "$run/server.log" >&2; exit 1; }
    sleep 0.1
done
address="$(head -n 1 "$run/server-address")"
[ -n "$address" ] || { echo "run-demo.sh: the demo server did not start" >&2; exit 1; }
echo "Demo server at $address (sign in as $person@example.com happens in the browser)."
echo "Ada's phone, the other device of the demo, shows what Mirelo shares at $address/demo/phone."

# The installed icon stays visible while the demo's own data folder is elsewhere.
export XDG_DATA_DIRS="$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
export XDG_CONFIG_HOME="$state/config" XDG_DATA_HOME="$state/data" XDG_CACHE_HOME="$state/cache"
export MIRELO_FAKE_SERVER="$address" BROWSER="$root/scripts/demo-browser.sh"
export MIRELO_DEMO_OUTSIDE_ENV="$run/outside.env" MIRELO_DEMO_HANDLER="$prefix/bin/mirelo"
# The keyring keeps its file under the demo's data folder and opens with the demo's own password; Mirelo
# takes the place of the shell that started it, under the number it leaves for stop.
# shellcheck disable=SC2016 # the inner shell expands them
dbus-run-session -- bash -c '
    eval "$(printf demo | gnome-keyring-daemon --unlock --components=secrets --control-directory="$1/keyring")"
    echo $$ >"$2/mirelo.pid"
    shift 2
    exec "$@"' demo "$run" "$state" "$build/tests/entry/mirelo-against-fake-server" "$@" &
session=$!
status=0
wait "$session" || status=$?
exit "$status"
