#!/bin/sh
# Runs a test program against an X server of its own (Xvfb) on the xcb platform. Exits 77 (skipped)
# when Xvfb is not installed.
#   with_xvfb.sh <program> [arguments...]
command -v Xvfb >/dev/null 2>&1 || { echo "skipped: Xvfb is not installed"; exit 77; }
work=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# A safety net of a minute for the server to say its display.
tries=600
while [ ! -s "$work/display" ] && [ "$tries" -gt 0 ] && kill -0 "$xvfb" 2>/dev/null; do
    tries=$((tries - 1))
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb "$@"
