#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs every
# fuzz target of tests/fuzz/ for SECONDS seconds each (default 60) over its seed corpus. Fails on the
# run of any target that crashes or breaks one of its properties; the input is left in build/fuzz/findings/.
# New inputs the runs discover go to build/fuzz/corpus/<target>/, never into the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/setup.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

bin=build/fuzz/fuzz
findings=build/fuzz/findings
mkdir -p "$findings"
failed=0
passed=0
# Every target has its seed corpus folder.
for seeds in tests/fuzz/corpus/*/; do
  target=$(basename "$seeds")
  work=build/fuzz/corpus/$target
  mkdir -p "$work"
  echo "fuzz: $target for ${seconds}s"
  # The first folder takes the new inputs; the tree's seeds are only read.
  if ! "$bin/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$findings/$target-" "$work" "tests/fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1; then
    echo "fuzz: $target FAILED (log: build/fuzz/$target.log, input: $findings/$target-*)"
    tail -n 30 "build/fuzz/$target.log"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
    grep -E '^#[0-9]+[[:space:]]+DONE' "build/fuzz/$target.log" | tail -n 1 || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
