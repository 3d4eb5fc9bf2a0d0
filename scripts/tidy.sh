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
commands=$(mktemp -d)
trap 'rm -rf "$out" "$commands"' EXIT
# The compile commands without the libraries' common precompiled header (the JSON library and
# much of the standard library): clang-tidy matches its checks over every declaration a
# translation unit holds, and that header hands even a small file all of it (a third more time
# over those libraries). The GTK and test headers stay precompiled: nearly every file of those
# targets uses them, and parsing them again costs more than it saves.
python3 - "$build/compile_commands.json" "$commands/compile_commands.json" <<'EOF'
import json, re, sys
common = r"pexora_(platform|shell|updater_work)\.dir/cmake_pch\.hxx"
entries = json.load(open(sys.argv[1]))
for e in entries:
    e["command"] = re.sub(r" -Xclang -include-pch -Xclang \S*" + common + r"\.pch -Xclang -include -Xclang \S*" + common,
                          "", e["command"])
json.dump(entries, open(sys.argv[2], "w"))
EOF
status=0
# GCC-only warning options in the compile commands are not clang-tidy findings.
run-clang-tidy -p "$commands" -j"$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option -header-filter="$ours" "$ours" >"$out" 2>&1 || status=$?
grep -E "(warning|error): " "$out" | sort -u || true
if [ "$status" -ne 0 ] || grep -qE "(warning|error): " "$out"; then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: no findings"
