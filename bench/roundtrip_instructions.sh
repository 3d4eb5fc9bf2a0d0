#!/usr/bin/env bash
# Instructions per small call, per process, against the bare web-view program: the shell's
# "app:version" from the e2e page and the bare program's echo (as it is, and, as "bare-key", checking its key
# header as the shell must), each under callgrind with its web and network processes
# (WebKit's sandbox off so that valgrind follows them). Counting starts after the warm-up and
# lasts a fixed time; calls are counted by their answers in the UI process. Instruction
# counts do not depend on what else the machine runs, so small differences show that the
# timed benches (bench/roundtrip_ratio.sh) cannot resolve on a busy machine. Prints each
# process's instructions per call, the ratios, and the functions whose inclusive cost per
# call differs most between the shell's UI process and bare-key's.
# Usage: bench/roundtrip_instructions.sh [build folder] [fetch|message] [seconds counted]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(cd "${1:-build}" && pwd)"
ROAD="${2:-fetch}"
SECONDS_COUNTED="${3:-40}"
if [ -z "${PEXORA_BENCH_SESSION:-}" ]; then
  command -v valgrind >/dev/null || { echo "valgrind is missing (Debian package valgrind)" >&2; exit 1; }
  ninja -C "$BUILD" pexora_e2e_roundtrip bench_bare_webview >/dev/null
  exec env PEXORA_BENCH_SESSION=1 xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" "$BUILD" "$ROAD" \
    "$SECONDS_COUNTED"
fi
out="$(mktemp -d /tmp/pexora-instructions-XXXXXX)"
doc="$out/calls.e2e.json"
printf '{"scenario":"roundtrip","calls":200000,"warmup":300,"block":200,"targets":[{"label":"t","name":"app:version","args":{},"road":"%s"}]}\n' \
  "$ROAD" >"$doc"

# Runs one program under callgrind; its profiles go to $out/<name>/.
profile() {
  local name="$1"
  shift
  mkdir -p "$out/$name"
  local home
  home="$(mktemp -d)"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    PEXORA_WEBVIEW_CONSOLE=1 NO_AT_BRIDGE=1 GTK_A11Y=none WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 \
    valgrind --tool=callgrind --trace-children=yes --smc-check=all-non-file --instr-atstart=no \
    --callgrind-out-file="$out/$name/out.%p" "$@" >"$out/$name.log" 2>&1 &
  local pid=$!
  for _ in $(seq 1500); do
    grep -q '"warm"' "$out/$name.log" && break
    sleep 0.2
  done
  grep -q '"warm"' "$out/$name.log" || { echo "$name: no warm-up report" >&2; kill -9 "$pid"; return 1; }
  sleep 2
  # The program's own processes only (valgrind names them by the profile's folder).
  local pids
  pids="$(pgrep -f "callgrind-out-file=$out/$name/" | tr '\n' ' ')"
  control() { for p in $pids; do timeout 30 callgrind_control "$@" "$p" >/dev/null || true; done; }
  control -i on
  sleep "$SECONDS_COUNTED"
  control -i off
  control -d
  sleep 2
  kill -9 $pids 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}

profile shell "$BUILD/tests/e2e/pexora_e2e_roundtrip" "$doc"
profile bare "$BUILD/bench/bench_bare_webview" --roundtrip 200000 300 200 --only "$ROAD"
if [ "$ROAD" = fetch ]; then
  profile bare-key "$BUILD/bench/bench_bare_webview" --roundtrip 200000 300 200 --only "$ROAD" --check-key
fi
python3 bench/callgrind_calls.py "$out" "$ROAD"
rm -rf "$out"
