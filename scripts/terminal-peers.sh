#!/usr/bin/env bash
# Times the same `cat` of a 64 MiB plain file and a 64 MiB mixed file (SGR colours, CJK, emoji,
# combining marks) at 200 by 60 cells under Xvfb, in each installed peer terminal and in Mirelo's
# view (terminal_bench's end-to-end benchmark, which writes both files), and prints the median
# MB/s (10^6 bytes per second) of three rounds, beside the rate of a bare reader of the pseudo-terminal
# ("bare": terminal_bench's CatPlainTextBare and CatMixedTextBare). The runs interleave: each round
# runs every terminal on the plain file, then every terminal on the mixed one.
#
# A peer is timed from its start to its exit, less the median time it takes to start and quit
# around `true`, since the benchmark starts its timing with the view already built. Peers that are
# not installed are skipped; nothing is installed.
#
# Build the benchmark first (scripts/bench.sh terminal_bench builds it in build-release), or name
# it in $TERMINAL_BENCH. $ROUNDS changes the number of rounds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${TERMINAL_BENCH:-$root/build-release/benchmarks/terminal_bench}"
rounds="${ROUNDS:-3}"
mebibytes=64
columns=200
lines=60
# No run of 64 MiB takes this long; a terminal that hangs is stopped and its run counted as failed.
run_limit=600

for tool in Xvfb python3 timeout; do
    command -v "$tool" >/dev/null || { echo "$tool is needed and is not installed." >&2; exit 1; }
done
[[ -x "$bench" ]] || { echo "No benchmark at $bench: run scripts/bench.sh terminal_bench first." >&2; exit 1; }

# shellcheck source=peer-terminals.sh
source "$root/scripts/peer-terminals.sh"
begin_peer_run terminal-peers

# Seconds (with nanoseconds) that "$@" takes, or nothing when it fails or passes the limit.
seconds_of() {
    local start end
    start=$(date +%s%N)
    timeout "$run_limit" "$@" >/dev/null 2>&1 </dev/null || return 0
    end=$(date +%s%N)
    python3 -c "print(($end - $start) / 1e9)"
}

# The start-up cost of each peer: median of three starts around `true`.
declare -A startup
for peer in "${peers[@]}"; do
    times=()
    for _ in 1 2 3; do
        # shellcheck disable=SC2046 # the command line is split on purpose
        t=$(seconds_of $(peer_command "$peer" true))
        [[ -n "$t" ]] && times+=("$t")
    done
    startup[$peer]=$(median "${times[@]}")
    [[ -n "${startup[$peer]}" ]] || startup[$peer]=0
done

declare -A results
for round in $(seq "$rounds"); do
    for kind in plain mixed; do
        # Mirelo first: its benchmark writes the file that the peers then read. Then the bare
        # reader, which takes the same file from a pseudo-terminal and does nothing with it.
        for reader in mirelo bare; do
            suffix=""
            [[ "$reader" == bare ]] && suffix=Bare
            benchmark="Cat${kind^}Text$suffix/$mebibytes"
            rate=$(QT_QPA_PLATFORM=xcb MIRELO_TERMINAL_BENCH_FOLDER="$work" timeout "$run_limit" "$bench" \
                    --benchmark_filter="^${benchmark}/" --benchmark_format=json 2>"$work/bench.log" \
                | python3 -c 'import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if "bytes_per_second" in b]
print(runs[0]["bytes_per_second"] / 1e6 if runs else "")' || true)
            if [[ -z "$rate" ]]; then
                echo "$reader: the $kind run of round $round failed:" >&2
                cat "$work/bench.log" >&2
            fi
            results[$reader,$kind]+="${rate:+$rate }"
        done
        file="$work/$kind-$mebibytes.txt"
        [[ -s "$file" ]] || { echo "The benchmark wrote no $file." >&2; exit 1; }
        bytes=$(stat -c %s "$file")
        for peer in "${peers[@]}"; do
            # shellcheck disable=SC2046 # the command line is split on purpose
            t=$(seconds_of $(peer_command "$peer" cat "$file"))
            if [[ -z "$t" ]]; then
                echo "$peer: the $kind run of round $round failed or passed ${run_limit}s" >&2
                continue
            fi
            rate=$(python3 -c "print($bytes / 1e6 / max($t - ${startup[$peer]}, 1e-3))")
            results[$peer,$kind]+="$rate "
        done
        echo "round $round, $kind: done" >&2
    done
done

format() { if [[ -n "$1" ]]; then printf '%.1f' "$1"; else printf 'failed'; fi; }
printf '\n%-16s %12s %12s\n' terminal "plain MB/s" "mixed MB/s"
for terminal in mirelo bare "${peers[@]}"; do
    # shellcheck disable=SC2086 # one value per word
    plain=$(median ${results[$terminal,plain]:-})
    # shellcheck disable=SC2086
    mixed=$(median ${results[$terminal,mixed]:-})
    printf '%-16s %12s %12s\n' "$terminal" "$(format "$plain")" "$(format "$mixed")"
done
