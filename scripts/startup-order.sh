#!/usr/bin/env bash
# Writes cmake/startup-order.txt: the functions of the program that a signed-in start of the demo runs,
# which optimised builds lay out together at the head of the program's code (cmake/Mirelo.cmake says why).
# The optimised demo signs in on a private Xvfb display as scripts/startup-time.sh does, then starts again
# under callgrind, which lists every function that ran, and ends after the given seconds (the start under
# callgrind draws its whole window in about 10 s). Valgrind cannot run everything the start does (it has
# no pidfd_open, so no terminal starts), so rounds follow in which the program, linked with the list,
# starts for 10 s under `perf record`: the first function to run in each block of code that the start maps
# outside the listed ones joins the list, until a round finds none (at most ten rounds).
# Run it again when the start runs other code than it did.
#   scripts/startup-order.sh [seconds under callgrind, default 60]
# BENCH_JOBS=<n> limits the build's jobs; BENCH_DIR=<folder> builds and runs in that folder instead of
# build-release.
# Needs valgrind and perf, and what scripts/startup-time.sh needs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${BENCH_DIR:-$root/build-release}"
for tool in valgrind perf; do
    command -v "$tool" >/dev/null || { echo "startup-order: $tool is not installed." >&2; exit 1; }
done
# shellcheck source=scripts/demo-display.sh
source "$root/scripts/demo-display.sh"
demo_programs startup-order "$build" mirelo-against-fake-server mirelo-fake-server
app="$build/tests/entry/mirelo-against-fake-server"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirelo-order-XXXXXX")"
# shellcheck disable=SC2034 # demo_display sets them, demo_end reads them
xvfb='' server='' running=''
trap 'demo_finish "$work"' EXIT

demo_display "$work" "$build" "$app"

demo_launch "$work" "$app"
demo_await "$work/app.log" startup-order "first frame drawn"
sleep 1
xdotool mousemove 699 531 click 1
demo_await "$work/app.log" startup-order "signed in"
sleep 2
demo_quit "$work"

# A child that the program forks runs on under callgrind until it starts another program, and writes its own
# profile: the code it runs is the program's too.
demo_launch "$work" valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/callgrind.out.%p" "$app"
sleep "$seconds"
demo_await "$work/app.log" startup-order "signed in"
demo_quit "$work"

# Callgrind names each object (ob=) and function (fn=) in full once, with a number that stands for it
# after; a function that ran has a block of its own under the object that holds it.
python3 - "$work" "$app" "$root/cmake/startup-order.txt" <<'EOF'
import glob, re, sys
work, program, out = sys.argv[1:]
ran = set()
for profile in glob.glob(f"{work}/callgrind.out.*"):
    names = {"ob": {}, "fn": {}}
    current = None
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

# The rounds under perf: every page fault of the program's start, with the address it touched. Only the
# first touch of a block faults, as the kernel maps the whole block then.
order="$root/cmake/startup-order.txt"
for _ in $(seq 10); do
    cmake --build "$build" --target mirelo-against-fake-server --parallel "${BENCH_JOBS:-$(nproc)}"
    demo_launch "$work" perf record --quiet --event=page-faults:u --count=1 --data --output="$work/faults.data" "$app"
    sleep 10
    demo_await "$work/app.log" startup-order "signed in"
    demo_quit "$work"
    perf script --input="$work/faults.data" --show-mmap-events --fields=addr >"$work/faults.txt" 2>/dev/null
    if ! python3 - "$work/faults.txt" "$app" "$order" <<'EOF'
import bisect, re, subprocess, sys
faults, program, order = sys.argv[1:]
listed = set(open(order).read().split())
# The program's first mapping is its file from offset 0, where its first segment starts at address 0.
base = None
touched = []
for line in open(faults, errors="replace"):
    mapping = re.search(r"\[(0x[0-9a-f]+)\(0x[0-9a-f]+\) @ (0x[0-9a-f]+|0) .*\s(\S+)$", line)
    if mapping:
        if base is None and mapping.group(3) == program and int(mapping.group(2), 16) == 0:
            base = int(mapping.group(1), 16)
    elif re.fullmatch(r"\s*[0-9a-f]+\s*", line):
        touched.append(int(line, 16))
if base is None:
    sys.exit(f"startup-order: no mapping of {program} in the faults")
sections = subprocess.run(["readelf", "-SW", program], capture_output=True, text=True, check=True).stdout
text = re.search(r"\s\.text\s+PROGBITS\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", sections)
start, end = int(text.group(1), 16), int(text.group(1), 16) + int(text.group(2), 16)
# Each function's address and size, with every name it goes by (a constructor's two names share its code).
functions = {}
symbols = subprocess.run(["nm", "-S", "--defined-only", program], capture_output=True, text=True, check=True).stdout
for line in symbols.splitlines():
    fields = line.split()
    if len(fields) == 4 and fields[2] in "tTwW":
        functions.setdefault((int(fields[0], 16), int(fields[1], 16)), []).append(fields[3])
spans = sorted(functions)
starts = [address for address, _ in spans]
found = set()
for address in touched:
    address -= base
    at = bisect.bisect_right(starts, address) - 1
    if start <= address < end and at >= 0 and address < sum(spans[at]):
        names = functions[spans[at]]
        if not listed.intersection(names):
            found.update(names)
if not found:
    sys.exit(1)
with open(order, "w") as file:
    file.write("".join(name + "\n" for name in sorted(listed | found)))
print(f"startup-order: a round under perf adds {len(found)} names")
EOF
    then
        break
    fi
done
echo "startup-order: $(wc -l <"$order") functions in $order"
