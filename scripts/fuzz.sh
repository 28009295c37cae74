#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs every
# fuzz target of tests/fuzz/ for SECONDS seconds each (default 60; one target per core at a time) over
# its seed corpus. Fails on the run of any target that crashes or breaks one of its properties; the input
# is left in build/fuzz/findings/.
# New inputs the runs discover go to build/fuzz/corpus/<target>/, never into the tree.
#
#   fuzz.sh [SECONDS]      build, then run
#   fuzz.sh --build-only   build the targets and stop (the test command builds them beside other work)
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
[[ ${1:-} == --build-only ]] && build_only=true
seconds=${1:-60}
bash scripts/setup.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
$build_only && exit 0

bin=build/fuzz/fuzz
findings=build/fuzz/findings
mkdir -p "$findings"
jobs=$(nproc)

# One target on its own seed corpus folder; the first folder takes the new inputs, the tree's seeds are
# only read.
fuzz_one() {
  local target=$1 work=build/fuzz/corpus/$1 dict=()
  mkdir -p "$work"
  # A target's dictionary, when it has one, gives the fuzzer its format's tokens.
  [[ -f tests/fuzz/$target.dict ]] && dict=(-dict="tests/fuzz/$target.dict")
  "$bin/fuzz-$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$findings/$target-" "$work" "tests/fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1
}

# Each target runs on one core: as many side by side as there are cores, reported in name order.
targets=()
for seeds in tests/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
declare -A status
for ((i = 0; i < ${#targets[@]}; i += jobs)); do
  pids=()
  for target in "${targets[@]:i:jobs}"; do
    echo "fuzz: $target for ${seconds}s"
    fuzz_one "$target" &
    pids+=("$!")
  done
  k=0
  for target in "${targets[@]:i:jobs}"; do
    if wait "${pids[k]}"; then status[$target]=0; else status[$target]=1; fi
    k=$((k + 1))
  done
done

failed=0
passed=0
for target in "${targets[@]}"; do
  if [[ ${status[$target]} -ne 0 ]]; then
    echo "fuzz: $target FAILED (log: build/fuzz/$target.log, input: $findings/$target-*)"
    tail -n 30 "build/fuzz/$target.log"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
    echo "fuzz: $target $(grep -E '^#[0-9]+[[:space:]]+DONE' "build/fuzz/$target.log" | tail -n 1 || true)"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
