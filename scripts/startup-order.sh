#!/usr/bin/env bash
# Writes cmake/startup-order.txt: the functions of the program that a signed-in start of the demo runs,
# which optimised builds lay out together at the head of the program's code (cmake/Mirelo.cmake says why).
# The optimised demo signs in on a private Xvfb display as scripts/startup-time.sh does, then starts again
# under callgrind, which lists every function that ran, and ends after the given seconds (the start under
# callgrind draws its whole window in about 10 s). Run it again when the start runs other code than it did.
#   scripts/startup-order.sh [seconds, default 60]
# BENCH_JOBS=<n> limits the build's jobs; BENCH_BUILD=no uses the programs as they are built.
# BENCH_DIR=<folder> builds and runs in that folder instead of build-release.
# Needs valgrind, and what scripts/startup-time.sh needs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${BENCH_DIR:-$root/build-release}"
command -v valgrind >/dev/null || { echo "startup-order: valgrind is not installed." >&2; exit 1; }
# shellcheck source=scripts/demo-display.sh
source "$root/scripts/demo-display.sh"
demo_programs startup-order "$build" mirelo-against-fake-server mirelo-fake-server
app="$build/tests/entry/mirelo-against-fake-server"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirelo-order-XXXXXX")"
# shellcheck disable=SC2034 # demo_display sets them, demo_end reads them
xvfb='' server='' running=''
finish() {
    [ -s "$work/app.pid" ] && { kill -TERM "$(cat "$work/app.pid")" 2>/dev/null || true; }
    [ -n "$running" ] && { for _ in $(seq 600); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done; }
    demo_end "$work"
}
trap finish EXIT

demo_display "$work" "$build" "$app"

# Starts $@ with the demo's keyring open; the program takes the place of the shell, under the number it
# leaves in app.pid, and its output goes to app.log.
launch() {
    rm -f "$work/app.pid" "$work/app.log"
    # shellcheck disable=SC2016 # the inner shell expands them
    dbus-run-session -- bash -c '
        eval "$(printf demo | gnome-keyring-daemon --unlock --components=secrets --control-directory="$0")" >/dev/null
        echo $$ >"$1"
        shift
        exec "$@"' "$work/keyring" "$work/app.pid" "$@" >"$work/app.log" 2>&1 &
    running=$!
}

# Asks the program to quit as the desktop would, and waits for its bus session to end.
end_app() {
    kill -TERM "$(cat "$work/app.pid")"
    for _ in $(seq 600); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done
    wait "$running" 2>/dev/null || true
    running=''
}

await_mark() {
    for _ in $(seq 600); do grep -q "$1" "$work/app.log" 2>/dev/null && return 0; sleep 0.1; done
    echo "startup-order: no \"$1\" in the log:" >&2
    cat "$work/app.log" >&2
    return 1
}

launch "$app"
await_mark "first frame drawn"
sleep 1
xdotool mousemove 699 531 click 1
await_mark "signed in"
sleep 2
end_app

launch valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/callgrind.out" "$app"
sleep "$seconds"
await_mark "signed in"
end_app

# Callgrind names each object (ob=) and function (fn=) in full once, with a number that stands for it
# after; a function that ran has a block of its own under the object that holds it.
python3 - "$work/callgrind.out" "$app" "$root/cmake/startup-order.txt" <<'EOF'
import re, sys
profile, program, out = sys.argv[1:]
names = {"ob": {}, "fn": {}}
current = None
ran = set()
for line in open(profile, errors="replace"):
    found = re.match(r"^(c?)(ob|fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if not found:
        continue
    callee, kind, number, name = found.groups()
    if name is not None:
        names[kind][number] = name
    if callee:
        continue
    if kind == "ob":
        current = names["ob"][number]
    elif current == program:
        ran.add(names["fn"][number])
# Callgrind's names for code without a symbol.
ran = sorted(name for name in ran if not name.startswith("0x") and name != "(below main)")
if len(ran) < 100:
    sys.exit(f"startup-order: only {len(ran)} functions of {program} ran; is it built with its symbols?")
with open(out, "w") as file:
    file.write("".join(name + "\n" for name in ran))
print(f"startup-order: {len(ran)} functions in {out}")
EOF
