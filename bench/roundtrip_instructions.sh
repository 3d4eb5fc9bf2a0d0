#!/usr/bin/env bash
# Instructions per small call, per process, against the bare web-view program: the shell's
# "app:version" from the e2e page and the bare program's echo (as it is, and, as "bare-key",
# checking its key header as the shell must), each under callgrind with its web and network
# processes (WebKit's sandbox off so that valgrind follows them). Counting starts after the
# warm-up and lasts a fixed time; calls are counted by their answers in the UI process.
# Instruction counts do not depend on what else the machine runs, so small differences show
# that the timed benches (bench/roundtrip_ratio.sh) cannot resolve on a busy machine. Prints
# each process's instructions per call, the ratios, and the functions whose inclusive cost
# per call differs most between the shell's UI process and the last bare program's.
# Usage: bench/roundtrip_instructions.sh [build folder] [fetch|message] [seconds counted]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(cd "${1:-build}" && pwd)"
command -v valgrind >/dev/null || { echo "valgrind is missing (Debian package valgrind)" >&2; exit 1; }
ninja -C "$BUILD" pexora_e2e_roundtrip bench_bare_webview >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- python3 bench/callgrind_calls.py "$BUILD" \
  "${2:-fetch}" "${3:-40}"
