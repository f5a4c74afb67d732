#!/usr/bin/env bash
# Times a typed key to its glyph on screen in Mirelo's terminal (the terminal demo's window) and in
# each installed peer terminal, the same way for all under Xvfb: benchmarks/keystroke_to_glyph
# starts the terminal, types through XTest and watches the window's pixels (XDamage, XGetImage)
# until the echo shows. The terminal runs an interactive bash without start-up files whose prompt
# sits on the second row from the bottom, and only the bottom three rows are watched.
#
# Three loads, at 80 by 24 and at 200 by 60 cells:
# - idle: nothing else runs;
# - busy: a writer in the background of the same terminal prints a line of the full width every
#   $BUSY_PERIOD_MS milliseconds (2 unless set) into a scrolling region above the prompt, with
#   the cursor hidden, so that only the echo changes the watched rows;
# - full: the same writer prints its lines as fast as the terminal takes them, 64 lines a write,
#   so that the key's echo queues behind a stream that never pauses;
# - bar: one program streams as busy does but leaves its cursor in the scrolling region, and
#   answers each key on the last row (save the cursor, write there, restore it), as a status
#   line, a full-screen program's footer or a multiplexer's bar does.
#
# Prints the median of each run's median over $ROUNDS rounds (2 unless set) of $KEYS keys (40); a
# cell with a run that failed, or in which a key showed no glyph, shows as failed. Each terminal
# started ends with its run, and so do its children, whatever happened to the run.
# $TERMINALS limits the terminals (for example "mirelo xterm"), $SIZES the sizes ("200x60") and
# $LOADS the loads ("busy full"), so that each run stays short; $MIRELO_BASELINE names another
# build of the demo, measured as "baseline" in the same run. Build first:
#   cmake --build build-release --target keystroke_to_glyph mirelo-terminal-demo
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="${KEYSTROKE_TO_GLYPH:-$root/build-release/benchmarks/keystroke_to_glyph}"
demo="${MIRELO_DEMO:-$root/build-release/tests/terminal/views/mirelo-terminal-demo}"
rounds="${ROUNDS:-2}"
keys="${KEYS:-40}"
busy_period="${BUSY_PERIOD_MS:-2}"
# No run takes this long; a terminal that hangs is stopped and its run counted as failed.
run_limit=300

for needed in Xvfb python3 timeout bash; do
    command -v "$needed" >/dev/null || { echo "$needed is needed and is not installed." >&2; exit 1; }
done
for built in "$tool" "$demo"; do
    [[ -x "$built" ]] || { echo "No program at $built: build keystroke_to_glyph and mirelo-terminal-demo first." >&2; exit 1; }
done

# shellcheck source=peer-terminals.sh
source "$root/scripts/peer-terminals.sh"
begin_peer_run terminal-latency

# The processes of process group $1 and all that descend from them, one number a line.
process_tree() {
    ps -e -o pid=,ppid=,pgid= | awk -v group="$1" '
        { parent[$1] = $2; if ($3 == group) tree[$1] = 1 }
        END {
            do {
                grown = 0
                for (pid in parent)
                    if (!(pid in tree) && (parent[pid] in tree)) { tree[pid] = 1; grown = 1 }
            } while (grown)
            for (pid in tree) print pid
        }'
}

# Ends the terminal that the last run started, with its children: the measuring tool ends it
# itself, but not when the tool is killed or the run stopped, and a terminal left behind on the
# display would take the focus, the processor and the server from every run after it.
group_file="$work/terminal.group"
end_terminal() {
    [[ -s "$group_file" ]] || return 0
    local members
    # shellcheck disable=SC2207 # one number a line
    members=($(process_tree "$(<"$group_file")"))
    rm -f -- "$group_file"
    ((${#members[@]})) || return 0
    kill -TERM "${members[@]}" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "${members[@]}" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "${members[@]}" 2>/dev/null || true
}

# The run in progress, waited for in the background so that a signal to this script is handled
# at once, and stopped with its terminal when the script ends.
run_pid=""
end_run() {
    if [[ -n "$run_pid" ]]; then
        kill "$run_pid" 2>/dev/null || true
        wait "$run_pid" 2>/dev/null || true
        run_pid=""
    fi
    end_terminal
}
trap 'end_run; end_peer_run' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# What each terminal runs: the prompt near the bottom, and for the busy load the writer above it.
# A period of 0 writes without pause. Each write holds whole lines, so the shell's echo, written
# between two of them, lands at the prompt.
cat >"$work/writer.py" <<'PYTHON'
import os, sys, time
rows, columns, period = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000
words = "streamed output of a build or an agent, printed while someone types "
lines_a_write = 1 if period > 0 else 64
number = 0
due = time.monotonic()
while True:
    chunk = []
    for _ in range(lines_a_write):
        number += 1
        text = (f"{number} " + words * (columns // len(words) + 1))[: columns - 1]
        # Save the cursor, add a line at the foot of the scrolling region, and go back to the prompt.
        chunk.append(f"\x1b7\x1b[{rows - 4};1H\n{text}\x1b8")
    os.write(1, "".join(chunk).encode())
    if period > 0:
        due += period
        time.sleep(max(0.0, due - time.monotonic()))
PYTHON
# The bar load's program: the terminal's keys come to it raw, and BackSpace takes the answer away.
cat >"$work/bar.py" <<'PYTHON'
import os, select, sys, time, tty
rows, columns, period = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000
tty.setraw(0)
words = "streamed output of a build or an agent, printed while someone types "
os.write(1, f"\x1b[1;{rows - 4}r\x1b[?25l\x1b[{rows - 4};1H".encode())
number = 0
due = time.monotonic()
while True:
    if select.select([0], [], [], max(0.0, due - time.monotonic()))[0]:
        for key in os.read(0, 64):
            answer = "\x1b[2K" if key in (0x7F, 0x08) else f"key {chr(key)}"
            os.write(1, f"\x1b7\x1b[{rows};1H{answer}\x1b8".encode())
        continue
    number += 1
    text = (f"{number} " + words * (columns // len(words) + 1))[: columns - 1]
    os.write(1, f"\r\n{text}".encode())
    due += period
PYTHON
cat >"$work/prompt.sh" <<SHELL
read -r rows columns < <(stty size)
printf '\\e[H\\e[2J'
[[ "\$1" == bar ]] && exec python3 "$work/bar.py" "\$rows" "\$columns" "$busy_period" 2>/dev/null
if [[ "\$1" != idle ]]; then
    printf '\\e[1;%dr\\e[?25l' \$((rows - 4))
    period=$busy_period
    [[ "\$1" == full ]] && period=0
    python3 "$work/writer.py" "\$rows" "\$columns" "\$period" 2>/dev/null &
fi
printf '\\e[%d;1H' \$((rows - 1))
PS1='\$ ' exec bash --norc --noprofile -i
SHELL

terminal_command() {
    local terminal="$1"; shift
    case "$terminal" in
        mirelo) echo "$demo" --size "${columns}x${lines}" -e "$@" ;;
        baseline) echo "$MIRELO_BASELINE" --size "${columns}x${lines}" -e "$@" ;;
        *) peer_command "$terminal" "$@" ;;
    esac
}

read -r -a sizes <<<"${SIZES:-80x24 200x60}"
read -r -a loads <<<"${LOADS:-idle busy full bar}"

terminals=(mirelo)
[[ -n "${MIRELO_BASELINE:-}" ]] && terminals+=(baseline)
terminals+=("${peers[@]}")
if [[ -n "${TERMINALS:-}" ]]; then
    read -r -a terminals <<<"$TERMINALS"
fi

# Runs the tool on $terminal at $size under $load and sets run_median to the run's median, or fails.
measure_cell() {
    run_median=
    rm -f -- "$group_file"
    # shellcheck disable=SC2046 # the command line is split on purpose
    timeout "$run_limit" "$tool" --keys "$keys" --watch-bottom "$watch" --group-file "$group_file" -- \
        $(terminal_command "$terminal" bash "$work/prompt.sh" "$load") >"$work/run.log" 2>&1 </dev/null &
    run_pid=$!
    local status=0
    wait "$run_pid" || status=$?
    run_pid=""
    end_terminal
    local last
    last=$(grep '^median_ms=' "$work/run.log" || true)
    if ((status != 0)) || [[ -z "$last" ]]; then
        echo "$terminal: the $load run at $size of round $round failed (status $status):" >&2
        tail -n 5 "$work/run.log" >&2
        return 1
    fi
    echo "round $round, $size, $load, $terminal: $last" >&2
    if [[ "$last" != *" missed=0" ]]; then
        echo "$terminal: a key of the $load run at $size of round $round showed no glyph: the run failed" >&2
        return 1
    fi
    last=${last#median_ms=}
    run_median=${last%% *}
}

declare -A results failures
for round in $(seq "$rounds"); do
    for size in "${sizes[@]}"; do
        columns="${size%x*}"
        lines="${size#*x}"
        watch=$(python3 -c "print(3 / $lines)")
        for load in "${loads[@]}"; do
            for terminal in "${terminals[@]}"; do
                if measure_cell; then
                    results[$terminal,$size,$load]+="$run_median "
                else
                    failures[$terminal,$size,$load]=1
                fi
            done
        done
    done
done

cell() {
    if [[ -n "${failures[$1]:-}" || -z "${results[$1]:-}" ]]; then
        printf 'failed'
    else
        # shellcheck disable=SC2086 # one value per word
        printf '%.2f' "$(median ${results[$1]})"
    fi
}
printf '\nKey to glyph, median ms (%s keys a run, median of %s runs; failed: a run failed)\n' "$keys" "$rounds"
table_columns=()
for size in "${sizes[@]}"; do
    for load in "${loads[@]}"; do
        table_columns+=("$size,$load")
    done
done
printf '%-16s' terminal
printf ' %12s' "${table_columns[@]/,/ }"
printf '\n'
for terminal in "${terminals[@]}"; do
    printf '%-16s' "$terminal"
    for column in "${table_columns[@]}"; do
        printf ' %12s' "$(cell "$terminal,$column")"
    done
    printf '\n'
done
