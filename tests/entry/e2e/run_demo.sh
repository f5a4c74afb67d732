#!/bin/sh
# The demo as scripts/run.sh starts it (scripts/run-demo.sh), offscreen, for a person whose home is a
# throwaway folder: ending the script with a signal ends Mirelo too; the demo's settings, data and keyring
# stay under the person's data folder for the next run and apart from their own Mirelo's, and --fresh
# forgets them. Exits 77 (skipped) when the bus or the keyring is not installed.
#   run_demo.sh <run-demo.sh> <build folder>
set -u
run_demo=$1 build=$2
for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d) || exit 1
demo=''
finish() {
    [ -n "$demo" ] && kill "$demo" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAILED: $*"; cat "$work/demo.log"; exit 1; }

# Runs the command every tenth of a second until it succeeds, for at most $1 seconds.
wait_until() {
    limit=$(( $1 * 10 ))
    shift
    while ! "$@" >/dev/null 2>&1; do
        limit=$((limit - 1))
        [ "$limit" -gt 0 ] || return 1
        sleep 0.1
    done
}

HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR QT_QPA_PLATFORM ASAN_OPTIONS
unset DBUS_SESSION_BUS_ADDRESS BROWSER
# A runtime folder of its own: a Mirelo running elsewhere does not take the demo's place.
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
state=$XDG_DATA_HOME/mirelo-demo

# run [--fresh]: starts the demo, waits for Mirelo, ends the script with a signal and sees Mirelo end.
run() {
    "$run_demo" "$build" "$work/prefix" "$@" >"$work/demo.log" 2>&1 &
    demo=$!
    wait_until 60 test -s "$state/mirelo.pid" || fail "Mirelo did not start"
    app=$(cat "$state/mirelo.pid")
    kill -0 "$app" || fail "Mirelo ended by itself"
    kill -TERM "$demo"
    gone() { ! kill -0 "$1"; }
    wait_until 60 gone "$demo" || fail "the script went on after the signal"
    demo=''
    gone "$app" || fail "Mirelo went on after the script ended"
    echo "the signal ended the script and Mirelo"
}

run
[ -d "$state/config" ] && [ -d "$state/data" ] || fail "the demo keeps no settings under $state"
[ -f "$state/data/keyrings/login.keyring" ] || fail "the demo's keyring is not kept under $state"
[ -e "$XDG_CONFIG_HOME/mirelo" ] && fail "the demo wrote into the person's own settings"
echo kept >"$state/config/earlier-run"
run
[ -f "$state/config/earlier-run" ] || fail "a second run lost what the first kept"
run --fresh
[ -f "$state/config/earlier-run" ] && fail "--fresh kept what earlier runs left"
[ -f "$state/data/keyrings/login.keyring" ] || fail "the fresh run has no keyring"
echo "the demo keeps its folder between runs, and --fresh starts it afresh"

# Another of the demo's people keeps a folder of their own and is the one the server signs in; someone
# who is not in the demo is refused before anything starts.
state=$XDG_DATA_HOME/mirelo-demo-grace
run --as grace
[ -f "$state/data/keyrings/login.keyring" ] || fail "the demo as Grace keeps no folder of her own"
grep -q 'sign in as grace@example.com' "$work/demo.log" || fail "the demo did not sign Grace in"
"$run_demo" "$build" "$work/prefix" --as eve >"$work/demo.log" 2>&1 && fail "the demo started as someone it does not know"
grep -q 'not eve' "$work/demo.log" || fail "the refusal does not name whom it refused"
echo "the demo starts as another of its people, in a folder of their own"
