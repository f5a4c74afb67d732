#!/bin/sh
# Signs in through the browser against mirelo-fake-server, in a real X server (Xvfb), and checks that the
# signed-in window comes up: Mirelo starts signed out, Return on its gate opens BROWSER, which fetches the
# authorisation page and hands the mirelo: callback to Mirelo through a second launch. The account then
# stored in the settings is the signal; a picture of the screen is kept. Run inside with_keyring.sh (its
# private home, session bus and keyring). Exits 77 (skipped) when a tool is missing.
#   signed_in_window.sh <mirelo> <mirelo-fake-server> <browser script> <picture folder>
set -u
app=$1 server=$2 browser=$3 pictures=${MIRELO_TEST_PICTURES:-$4}
# Nothing of the person's own settings or caches: all of it under the private home.
XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
for tool in Xvfb xdotool xwd convert curl timeout; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d) || exit 1
xvfb='' server_pid='' app_pid=''
finish() {
    status=$?
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        for log in "$work"/*.log; do echo "== $log"; cat "$log"; done
    fi
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAILED: $*"; exit 1; }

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

Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_until 30 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=:$(cat "$work/display")
export DISPLAY

# The server serves until it is stopped (finish does), whatever becomes of its input.
"$server" </dev/null >"$work/server-output" 2>"$work/server.log" &
server_pid=$!
wait_until 30 test -s "$work/server-output" || fail "mirelo-fake-server did not start"
MIRELO_FAKE_SERVER=$(head -n 1 "$work/server-output")
export MIRELO_FAKE_SERVER BROWSER="$browser" MIRELO_APP="$app"

settings=$XDG_CONFIG_HOME/mirelo/mirelo.conf
QT_QPA_PLATFORM=xcb "$app" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Mirelo$' | head -n 1)
[ -n "$window" ] || fail "the window did not appear"
kill -0 "$app_pid" || fail "Mirelo ended"
# The desktop groups the window under the entry whose StartupWMClass is the window's class.
xdotool search --classname '^mirelo$' | grep -qx "$window" ||
    fail "the window's class is not mirelo, which the desktop entry names"
grep -q ada@example.com "$settings" 2>/dev/null && fail "an account was stored before signing in"

xdotool windowfocus --sync "$window" || fail "the window took no focus"
xdotool key --window "$window" Return
signed_in() { grep -q 'ada@example.com' "$settings"; }
wait_until 60 signed_in || fail "no account was stored after the browser returned"
grep -q 'Acme' "$settings" || fail "the stored account has no workspace"

# The signed-in window replaces the gate at once; the picture is what the person sees.
mkdir -p "$pictures"
xwd -root -silent | convert xwd:- png:"$pictures/e2e-signed-in-window.png" || fail "no picture of the screen"
test -s "$pictures/e2e-signed-in-window.png" || fail "the picture is empty"
kill -0 "$app_pid" || fail "Mirelo ended after signing in"
echo "signed in; picture in $pictures/e2e-signed-in-window.png"
