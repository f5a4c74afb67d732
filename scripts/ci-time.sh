#!/usr/bin/env bash
# Times what CI does: clones the repository afresh (a commit, default HEAD), runs its .ci/run on the
# given processor cores only (default two, as on the smallest CI machine), and prints how long each
# of .ci/run's commands took and the whole. The log of the run is kept beside the clone.
#   scripts/ci-time.sh [commit] [cores]        e.g. scripts/ci-time.sh HEAD 0,1
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
commit="$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")"
cores="${2:-0,1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/mirelo-ci-time.XXXXXX")"
clone="$work/clone"
log="$work/run.log"
trace="$work/trace"

git clone --quiet --no-local "$root" "$clone"
git -C "$clone" checkout --quiet --detach "$commit"
echo "Running .ci/run of ${commit:0:12} on cores $cores in $clone (log: $log)"

# Each command of .ci/run itself is traced with the time it started and the shell that ran it, one
# level below the line that sources it; the scripts it calls are not traced. Bash takes no PS4 from
# the environment when run as root, so the trace is switched on from inside.
start="$(date +%s.%N)"
status=0
(
    cd "$clone"
    exec 9>"$trace"
    CI=true taskset -c "$cores" bash -c 'PS4="+ \$(date +%s.%N) \$BASHPID "; BASH_XTRACEFD=9; set -x; . .ci/run' </dev/null
) >"$log" 2>&1 || status=$?
end="$(date +%s.%N)"

# A command started in the background traces itself from its own shell, often after the command
# that follows it: only the commands that .ci/run's own shell waited for are timed.
awk -v end="$end" -v start="$start" '
    /^\+\+ [0-9]+\.[0-9]+ [0-9]+ / { if (shell == "") shell = $3
                                     if ($3 != shell) next
                                     if (name != "") printf "%8.0f s  %s\n", $2 - at, name
                                     at = $2; name = substr($0, index($0, $4)); next }
    END { if (name != "") printf "%8.0f s  %s\n", end - at, name
          printf "%8.0f s  in all\n", end - start }' "$trace"
[[ $status -eq 0 ]] || { echo ".ci/run failed with status $status; see $log" >&2; exit "$status"; }
