#!/usr/bin/env bash
# Installs the dependencies, builds the application and its updater module (no tests or
# benchmarks), and starts it on its embedded front end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DPEXORA_WERROR=ON >/dev/null
# The application's target brings the updater's module with it.
cmake --build build -j"$(nproc)" --target pexora
exec ./build/pexora "$@"
