#!/usr/bin/env bash
# Builds the libFuzzer target <name>_fuzz (fuzz/<name>_fuzz.cpp) with clang, AddressSanitizer and
# UBSan in build-fuzz/, and runs it for $2 seconds (default 600) from its seeds in
# fuzz/corpus/<name>/. Inputs it finds go to build-fuzz/corpus/<name>/, crashes, hangs and leaks to
# build-fuzz/crashes/<name>/: add each to the seeds and to a regression test.
#   scripts/fuzz.sh terminal_emulator 3600
#   scripts/fuzz.sh all 20        every target in turn; fails when any of them found something
#   scripts/fuzz.sh --build-only all        builds them and runs nothing
#   scripts/fuzz.sh --no-build all 20       runs them as they were built last
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
steps=all
case "${1:-}" in
    --build-only) steps=build; shift ;;
    --no-build) steps=run; shift ;;
esac
[[ $# -ge 1 ]] || { echo "usage: $0 [--build-only|--no-build] <target>|all [seconds]" >&2; exit 2; }
target="$1"
seconds="${2:-600}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}" # another folder lets a second run go on beside one

targets=()
if [[ "$target" == all ]]; then
    mapfile -t targets < <(sed -n 's/^mirelo_add_fuzzer(\([a-z0-9_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")
else
    targets=("$target")
fi

if [[ "$steps" != run ]]; then
    "$root/scripts/setup.sh"
    "$root/scripts/setup.sh" "$root/scripts/fuzz-packages.txt"
    # -O1 and line tables: what libFuzzer advises, and a quick build.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DMIRELO_BUILD_TESTS=OFF -DMIRELO_FUZZ=ON >/dev/null
    cmake --build "$build" --target "${targets[@]/%/_fuzz}" --parallel "${FUZZ_BUILD_JOBS:-3}"
fi
[[ "$steps" != build ]] || exit 0

# A smaller quarantine than ASan's 256 MB triples the speed and still catches use after free.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"
[[ -n "$symbolizer" ]] && export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$symbolizer}"

run() {
    local name="$1"
    local found="$build/corpus/$name"
    local crashes="$build/crashes/$name"
    mkdir -p "$found" "$crashes"
    local dictionary=()
    [[ -f "$root/fuzz/$name.dict" ]] && dictionary=(-dict="$root/fuzz/$name.dict")
    # A step that takes seconds is a hang: one sequence must never make a parser loop.
    # The knowledge targets read whole notes, long enough to nest thousands of levels deep.
    local max_len=4096
    case "$name" in knowledge_markdown | vault_page) max_len=262144 ;; esac
    "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$max_len" -print_final_stats=1 "${dictionary[@]}" -artifact_prefix="$crashes/" \
        "$found" "$root/fuzz/corpus/$name"
}

# Each target runs on one core; as many run at once as there are cores.
jobs="${FUZZ_JOBS:-$(nproc)}"
logs="$build/logs"
mkdir -p "$logs"
declare -A running=()
failed=()
finish_one() {
    local pid status=0
    wait -n -p pid || status=$?
    local name="${running[$pid]}"
    unset "running[$pid]"
    echo "== $name: $seconds s"
    if [[ $status -eq 0 ]]; then
        grep '^stat::' "$logs/$name.log" || true
    else
        cat "$logs/$name.log"
        failed+=("$name")
    fi
}
for name in "${targets[@]}"; do
    (( ${#running[@]} < jobs )) || finish_one
    run "$name" >"$logs/$name.log" 2>&1 &
    running[$!]="$name"
done
while (( ${#running[@]} > 0 )); do finish_one; done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "Fuzzing found faults in: ${failed[*]} (inputs in $build/crashes/)" >&2
    exit 1
fi
