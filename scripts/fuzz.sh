#!/usr/bin/env bash
# Builds the fuzz targets with clang into ./build-fuzz (or the build folder named by
# PEXORA_FUZZ_BUILD, configured with PEXORA_FUZZ=ON) and runs each on a copy of its seed
# corpus for a fixed time (default 20 s), all at once. Fails when any target finds a crash,
# a sanitizer report or an oracle failure; the input is left in <build>/findings/.
# Usage: scripts/fuzz.sh [seconds] [target...]
#        scripts/fuzz.sh --build-only
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PEXORA_FUZZ_BUILD:-build-fuzz}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  # lld links the large fuzz executables in a quarter of the CPU time of the default linker.
  linker=()
  if command -v ld.lld >/dev/null; then linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld); fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" "${linker[@]}" -DPEXORA_FUZZ=ON \
    -DPEXORA_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target pexora_fuzzers
[ "${1:-}" = --build-only ] && exit 0
seconds="${1:-20}"
shift || true

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
work="$build/runs"
rm -rf "$work"
mkdir -p "$work" "$build/findings"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus"
  cp tests/fuzz/corpus/"$t"/* "$work/$t/corpus/"
  # -rss_limit_mb catches runaway memory; -timeout a single input that hangs.
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/findings/$t-" "$work/$t/corpus" >"$work/$t/log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log")
  printf '%-16s %-7s %12s executions\n' "$t" "$status" "${runs:-?}"
  if [ "$status" = FAILED ]; then grep -E "ERROR|check failed|runtime error|Test unit written" "$work/$t/log" | head -5; fi
done
exit "$failed"
