#!/usr/bin/env bash
# What the shell keeps as windows and calls come and go: the e2e page opens and closes the
# settings window (after a warm-up), then makes rounds of small calls ("app:version") on
# the fetch road and on the message road, and reads after each step the UI process's live
# GObjects (by type, counted by a preloaded library) and malloc's bytes in use, and each web process's resident memory
# (pexora_e2e_heap's "bench_heap"). Prints the change per window cycle and per round of
# calls; after the warm-up each should be about nothing.
# Usage: bench/window_call_memory.sh [build folder] [window cycles] [calls per round] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
CYCLES="${2:-300}"
CALLS="${3:-10000}"
ROUNDS="${4:-3}"
ninja -C "$BUILD" pexora_e2e_heap >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- python3 - \
  "$BUILD" "$CYCLES" "$CALLS" "$ROUNDS" <<'PY'
import os, sys, tempfile
sys.path.insert(0, "bench")
from pagebench import run_once, scenario_document

build, cycles, calls, rounds = sys.argv[1], *map(int, sys.argv[2:])
exe = os.path.abspath(os.path.join(build, "tests/e2e/pexora_e2e_heap"))
doc = scenario_document(tempfile.mkdtemp(prefix="pexora-bench-doc-"),
                        {"scenario": "heap", "cycles": cycles, "warmup": 10, "calls": calls, "rounds": rounds})
counter = os.path.abspath(os.path.join(build, "tests/e2e/libpexora_gobject_count.so"))
report, _, _ = run_once([exe, doc], "heap", extra_env={"LD_PRELOAD": counter}, timeout=3600, collect="CONSOLE LOG E2E {\"kind\":\"heap-windows\"")
windows = __import__("json").loads(report["collected"][0].split("E2E ", 1)[1])


def web_kib(reading, key):
    return sum(w[key] for w in reading["web"])


b, a = windows["before"], windows["after"]
print(f"settings window, {cycles} cycles after 10 of warm-up, per cycle:")
print(f"  UI GObjects {(a['gobjects'] - b['gobjects']) / cycles:+.2f}, bytes in use "
      f"{(a['bytesInUse'] - b['bytesInUse']) / cycles:+.0f}; web processes' resident KiB "
      f"{(web_kib(a, 'rssKiB') - web_kib(b, 'rssKiB')) / cycles:+.1f} (anonymous "
      f"{(web_kib(a, 'anonKiB') - web_kib(b, 'anonKiB')) / cycles:+.1f})")
grown = {t: a["byType"].get(t, 0) - b["byType"].get(t, 0) for t in set(a["byType"]) | set(b["byType"])}
for t, n in sorted(grown.items(), key=lambda kv: -abs(kv[1]))[:10]:
    if n:
        print(f"    {t:32s} {n / cycles:+.2f}")
print(f"small calls, {calls} a round, change per round (first round first):")
for road, readings in report["callReadings"].items():
    steps = list(zip(readings, readings[1:]))
    ui_objects = [y["gobjects"] - x["gobjects"] for x, y in steps]
    ui_bytes = [y["bytesInUse"] - x["bytesInUse"] for x, y in steps]
    web_rss = [web_kib(y, "rssKiB") - web_kib(x, "rssKiB") for x, y in steps]
    web_anon = [web_kib(y, "anonKiB") - web_kib(x, "anonKiB") for x, y in steps]
    row = lambda values: ", ".join(f"{v:+d}" for v in values)
    print(f"  {road:8s} UI GObjects {row(ui_objects)}; UI bytes in use {row(ui_bytes)}")
    print(f"  {'':8s} web resident KiB {row(web_rss)} (anonymous {row(web_anon)})")
    sampled = report.get("anonSamples", {}).get(road, [])
    if sampled:
        print(f"  {'':8s} web anonymous KiB sampled every {calls * rounds // len(sampled)} calls: "
              f"{min(sampled)} to {max(sampled)} (range {max(sampled) - min(sampled)})")
        print(f"  {'':8s} in MiB: {' '.join(str(round(v / 1024)) for v in sampled)}")
PY
