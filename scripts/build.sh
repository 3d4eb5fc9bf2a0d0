#!/usr/bin/env bash
# Configures and builds into ./build with warnings as errors (extra arguments go to CMake).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DPEXORA_WERROR=ON "$@" >/dev/null
cmake --build build -j"$(nproc)"
