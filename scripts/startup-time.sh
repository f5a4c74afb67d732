#!/usr/bin/env bash
# Measures Mirelo's start against a bare Qt window, both optimised builds on one private Xvfb display:
# the demo (Mirelo built against the demo server, signed in from its keyring) and a bare window of the
# main window's size. Each run counts from the moment its program is started, reads the start-up marks
# that the mirelo.startup log category writes, and takes the resident memory 10 s after the start.
#   first frame:  the first frame the window drew (the bare window's only one);
#   whole window: the last frame that shows the start's own work (its "whole window drawn" mark: the
#                 frame drawn last before that work ended, or the one it had due then), signed in; the bare window, which does no work, is whole at its first frame;
#   memory:       VmRSS at 10 s.
# The first run signs in (with the demo's browser, no network beyond loopback) and is not counted.
#   scripts/startup-time.sh [runs, default 5]
# BENCH_BEFORE=<program> also measures another build of the demo (a copy of an earlier
# mirelo-against-fake-server), in turns with this one and the bare window, so that both see the same load.
# BENCH_JOBS=<n> limits the build's jobs; BENCH_BUILD=no measures the programs as they are built.
# BENCH_DIR=<folder> builds and measures in that folder instead of build-release.
# Needs Xvfb, xdotool, dbus-run-session and gnome-keyring-daemon.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-5}"
build="${BENCH_DIR:-$root/build-release}"
# shellcheck source=scripts/demo-display.sh
source "$root/scripts/demo-display.sh"
demo_programs startup-time "$build" mirelo-against-fake-server mirelo-fake-server startup_bare_window
app="$build/tests/entry/mirelo-against-fake-server"
bare="$build/benchmarks/startup_bare_window"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirelo-startup-XXXXXX")"
# shellcheck disable=SC2034 # demo_display sets them, demo_end reads them
xvfb='' server='' running='' window=''
finish() {
    # A program that already ended fails the kill; the rest still ends.
    [ -n "$running" ] && { kill "$running" 2>/dev/null || true; }
    demo_end "$work"
}
trap finish EXIT

demo_display "$work" "$build" "$app"

# Starts $2... with the clock reading taken just before the program replaces the launcher, in $1.clock,
# and its process id in $1.pid; the program's own output goes to $1.log. The bus and the keyring start first.
launch() {
    local name="$1"
    shift
    rm -f "$work/$name".*
    dbus-run-session -- bash -c '
        eval "$(printf demo | gnome-keyring-daemon --unlock --components=secrets --control-directory="$0")" >/dev/null
        exec python3 -c "
import os, sys, time
open(sys.argv[1] + \".pid\", \"w\").write(str(os.getpid()))
open(sys.argv[1] + \".clock\", \"w\").write(str(time.clock_gettime(time.CLOCK_MONOTONIC) * 1000))
os.execv(sys.argv[2], sys.argv[2:])" "$@"' "$work/keyring" "$work/$name" "$@" >"$work/$name.log" 2>&1 &
    running=$!
    for _ in $(seq 300); do [ -s "$work/$name.pid" ] && break; sleep 0.1; done
}

# Asks the program to quit as the desktop would, and waits for its bus session to end.
end_run() {
    kill -TERM "$(cat "$1.pid")" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$(cat "$1.pid")" 2>/dev/null || true
    wait "$running" 2>/dev/null || true
    running=''
}

# One measured run of $2...: sleeps until 10 s after the start, then prints
# "first-frame last-frame signed-in memory before-main" in ms and MiB.
measure() {
    local name="$1"
    shift
    launch "$name" "$@"
    sleep 10
    local memory
    memory="$(awk '/^VmRSS:/ { print $2 / 1024 }' "/proc/$(cat "$work/$name.pid")/status")"
    end_run "$work/$name"
    python3 - "$work/$name" "$memory" <<'EOF'
import re, sys
base, memory = sys.argv[1], float(sys.argv[2])
launched = float(open(base + ".clock").read())
marks = {}
frames = []
for line in open(base + ".log", errors="replace"):
    found = re.match(r"mirelo\.startup: main entered at clock (\d+) ms", line)
    if found:
        before_main = float(found.group(1)) - launched
        continue
    found = re.match(r"mirelo\.startup: (.+) at (\d+) ms", line)
    if found:
        step, at = found.group(1), float(found.group(2))
        marks.setdefault(step, at)
        if step.endswith("frame drawn"):
            frames.append(at)
signed_in = marks.get("signed in")
# The whole window: the last frame that the start marks as showing its own work; later frames answer what
# came after the start. A window that signs nobody in (the bare one) is whole at its first frame.
whole = marks.get("whole window drawn")
if whole is None:
    whole = float("nan") if signed_in is not None or not frames else frames[0]
print(before_main + frames[0], before_main + whole,
      before_main + signed_in if signed_in is not None else float("nan"), memory, before_main)
EOF
}

# The first start is signed out: the sign-in button starts the demo's sign-in, whose browser hands the
# callback back to the running Mirelo.
launch signin "$app"
demo_await "$work/signin.log" startup-time "event loop running"
demo_await "$work/signin.log" startup-time "first frame drawn"
# The sign-in button, at its place in the window.
demo_window "$work/signin.pid"
demo_click 699 531
demo_await "$work/signin.log" startup-time "signed in"
sleep 2
end_run "$work/signin"

before="${BENCH_BEFORE:-}"
for run in $(seq "$runs"); do
    [ -n "$before" ] && measure "before-$run" "$before" >>"$work/before.figures"
    measure "mirelo-$run" "$app" >>"$work/mirelo.figures"
    measure "bare-$run" "$bare" >>"$work/bare.figures"
done

python3 - "$work/mirelo.figures" "$work/bare.figures" "$work/before.figures" <<'EOF'
import os, statistics, sys
def columns(path):
    rows = [list(map(float, line.split())) for line in open(path) if line.strip()]
    return [statistics.median(column) for column in zip(*rows)], len(rows)
(mirelo, count), (bare, _) = columns(sys.argv[1]), columns(sys.argv[2])
before = columns(sys.argv[3])[0] if os.path.exists(sys.argv[3]) else None
programs = ([("before", before)] if before else []) + [("Mirelo", mirelo)]
print(f"Medians of {count} runs (ms from the program's start; memory at 10 s):")
print(f"{'':16}" + "".join(f"{name:>10}{'ratio':>8}" for name, _ in programs) + f"{'bare Qt':>10}")
# Each program's figure and its ratio to the bare window's; the whole window is held to the bare window's one frame.
for name, index, bare_index, unit in [("before main", 4, 4, "ms"), ("first frame", 0, 0, "ms"),
                                      ("whole window", 1, 0, "ms"), ("memory", 3, 3, "MiB")]:
    digits = 1 if unit == "MiB" else 0
    cells = "".join(f"{figures[index]:>10.{digits}f}{figures[index] / bare[bare_index]:>8.2f}" for _, figures in programs)
    print(f"{name + ' (' + unit + ')':16}{cells}{bare[bare_index]:>10.{digits}f}")
print(f"{'signed in (ms)':16}" + "".join(f"{figures[2]:>10.0f}{'':>8}" for _, figures in programs))
# Each run's own figures, in the order they ran, so that a stray run shows beside the medians.
print()
print("Each run (ms; memory in MiB):")
print(f"{'':16}{'run':>4}{'before main':>12}{'first frame':>12}{'whole window':>13}{'signed in':>10}{'memory':>8}")
for name, path in [("before", sys.argv[3]), ("Mirelo", sys.argv[1]), ("bare Qt", sys.argv[2])]:
    if not os.path.exists(path):
        continue
    for run, line in enumerate((line for line in open(path) if line.strip()), 1):
        first, whole, signed, memory, before_main = map(float, line.split())
        print(f"{name:16}{run:>4}{before_main:>12.0f}{first:>12.0f}{whole:>13.0f}{signed:>10.0f}{memory:>8.1f}")
EOF
