#!/usr/bin/env bash
# Installs the dependencies, builds, and starts the application on its embedded front end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec ./build/pexora "$@"
