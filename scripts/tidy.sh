#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) in parallel over the project's own sources, once each, with
# the compile commands of ./build or of the build folders given (configure them first). Fails on
# any finding. How the sources are grouped: scripts/tidy.py.
# Usage: scripts/tidy.sh [build folder...]
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 scripts/tidy.py "${@:-build}"
