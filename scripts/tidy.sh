#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) in parallel over the project's own sources, once each, with
# the compile commands of ./build or of the build folder given (configure it first). Fails on
# any finding.
# Usage: scripts/tidy.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
root="$PWD"
ours="^$root/(app|bench|platform|shell|tests|tools)/"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
# GCC-only warning options in the compile commands are not clang-tidy findings.
run-clang-tidy -p "$build" -j"$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option -header-filter="$ours" "$ours" >"$out" 2>&1 || status=$?
grep -E "(warning|error): " "$out" | sort -u || true
if [ "$status" -ne 0 ] || grep -qE "(warning|error): " "$out"; then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: no findings"
