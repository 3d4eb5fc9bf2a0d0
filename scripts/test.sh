#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite. Tests that need a
# display run under Xvfb; single-instance tests get a private D-Bus session.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- ctest --output-on-failure -j"$(nproc)" "$@"
