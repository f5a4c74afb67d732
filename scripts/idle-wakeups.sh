#!/usr/bin/env bash
# Counts what an idle Mirelo costs with agent sessions open: the optimised demo on a private Xvfb display,
# signed in, starts a session of each stand-in agent (Claude Code, Codex, opencode) in the demo's web-app
# clone by clicking, as a person would, waits until they are idle, and then reads, over the given seconds,
# every thread's voluntary and involuntary context switches and its processor time from /proc, and then,
# for as long again, the moments the main thread woke (from strace, where installed). With nothing changing, the only wake-ups
# left are the server's schedules (the device relay's sync, the reload of the reviews in progress and the
# automations' check, every 30 s, which share one timer and so one wake-up), and a usage gauge's
# countdown when its words change (once a minute, or once an hour for a reset a day or more away).
#   scripts/idle-wakeups.sh [seconds, default 60]
# BENCH_JOBS=<n> limits the build's jobs; BENCH_BUILD=no measures the programs as they are built.
# BENCH_DISPLAY=<n> runs the demo on display :n instead of the first free one.
# BENCH_DIR=<folder> builds and measures in that folder instead of build-release.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${BENCH_DIR:-$root/build-release}"
# shellcheck source=scripts/demo-display.sh
source "$root/scripts/demo-display.sh"
demo_programs idle-wakeups "$build" mirelo-against-fake-server mirelo-fake-server mirelo-fake-claude \
    mirelo-fake-codex mirelo-fake-opencode mirelo-fake-gh
app="$build/tests/entry/mirelo-against-fake-server"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirelo-idle-XXXXXX")"
# shellcheck disable=SC2034 # demo_display sets them, demo_end reads them
xvfb='' server='' running='' window=''
trap 'demo_finish "$work"' EXIT

demo_display "$work" "$build" "$app"

demo_launch "$work" "$app"
demo_await "$work/app.log" idle-wakeups "first frame drawn"
sleep 1
# The places below are the main window's own.
demo_window "$work/app.pid"
click() { demo_click "$1" "$2"; }
click 699 531
demo_await "$work/app.log" idle-wakeups "signed in"
sleep 4
# The window's places: the Agents section, each agent's row in it, and the
# agent page's start button; a started session's page replaces the agent's.
for row in 113 142 170; do
    click 21 187
    sleep 1.5
    click 101 "$row"
    sleep 1.5
    click 450 320
    sleep 4
done
pid="$(cat "$work/app.pid")"
sessions="$(pgrep -P "$pid" -c -f 'stand-ins/last/(claude|codex|opencode)' || true)"
echo "Agent sessions running: $sessions of 3"
sleep 15

python3 - "$pid" "$seconds" <<'EOF'
import os, sys, time
pid, seconds = sys.argv[1], float(sys.argv[2])
def threads():
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            status = dict(line.split(":\t", 1) for line in open(f"/proc/{pid}/task/{tid}/status").read().splitlines()
                          if ":\t" in line)
            fields = open(f"/proc/{pid}/task/{tid}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ticks = int(fields[11]) + int(fields[12])
        found[tid] = (status["Name"].strip(), int(status["voluntary_ctxt_switches"]),
                      int(status["nonvoluntary_ctxt_switches"]), ticks)
    return found
before = threads()
time.sleep(seconds)
after = threads()
tick = os.sysconf("SC_CLK_TCK")
total = [0, 0, 0]
print(f"Over {seconds:.0f} s:")
for tid, (name, voluntary, involuntary, ticks) in sorted(after.items()):
    if tid not in before:
        continue
    changes = (voluntary - before[tid][1], involuntary - before[tid][2], ticks - before[tid][3])
    total = [a + b for a, b in zip(total, changes)]
    if any(changes):
        print(f"  {name:<20} voluntary {changes[0]:5}  involuntary {changes[1]:5}  processor {changes[2] * 1000 / tick:5.0f} ms")
print(f"  {'all threads':<20} voluntary {total[0]:5}  involuntary {total[1]:5}  processor {total[2] * 1000 / tick:5.0f} ms")
EOF
# Then, for as long again, the moments the main thread woke: a tracer's own stops would count as
# context switches above.
if command -v strace >/dev/null; then
    timeout "$seconds" strace -f -tt -p "$pid" -e trace=poll,ppoll,futex,read,write,writev -o "$work/trace" \
        2>/dev/null || true
fi
if [ -s "$work/trace" ]; then
    # A wake-up of the main thread is a run of its system calls after half a second or more of sleep.
    python3 - "$pid" "$work/trace" <<'EOF'
import sys
pid, path = sys.argv[1], sys.argv[2]
moments, last = [], None
for line in open(path):
    fields = line.split()
    if fields[0] != pid:
        continue
    hours, minutes, secs = fields[1].split(":")
    at = int(hours) * 3600 + int(minutes) * 60 + float(secs)
    if last is None or at - last > 0.5:
        moments.append(fields[1][:11])
    last = at
print(f"Main thread woke {len(moments)} times: {' '.join(moments)}")
EOF
fi
