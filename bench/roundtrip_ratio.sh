#!/usr/bin/env bash
# Round trip of a page's small call against the bare web-view program (tools/
# bench_bare_webview) echoing a small JSON body over a fetch of its own scheme. Both time
# calls inside the page with performance.now() after a warm-up, in blocks (the page's clock
# counts whole milliseconds, so a block of 200 calls resolves 5 us per call): one after the
# other, and 64 under way at once (blocks five times as long; the figure is time per call,
# the inverse of the throughput); a run's figure is the median per-call time of its blocks.
# Runs of the shell and of the bare program alternate; prints the median of the runs, their
# spread (min-max) and the ratios (goal: at most 1.05 on the fetch road). The bare program
# runs twice in each round: as it is, and comparing the key header of each fetch as the
# shell must ("bare+key": WebKit converts all of a request's headers to hand over one).
# The shell also times its raw-byte echo ("bench_echo"), which decodes nothing, and its
# script-message road against the bare program's message with a reply.
# Usage: bench/roundtrip_ratio.sh [build folder] [runs] [calls] [warm-up calls] [block]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-15}"
CALLS="${3:-2000}"
WARMUP="${4:-200}"
BLOCK="${5:-200}"
ninja -C "$BUILD" pexora_e2e_roundtrip bench_bare_webview >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- python3 - \
  "$BUILD" "$RUNS" "$CALLS" "$WARMUP" "$BLOCK" <<'PY'
import os, statistics, sys, tempfile
sys.path.insert(0, "bench")
from pagebench import run_once, scenario_document, spread

build, runs, calls, warmup, block = sys.argv[1], *map(int, sys.argv[2:])
shell_exe = os.path.abspath(os.path.join(build, "tests/e2e/pexora_e2e_roundtrip"))
bare_exe = os.path.abspath(os.path.join(build, "bench/bench_bare_webview"))
# Each shell target and the bare program's figure it is held against.
targets = [
    ({"label": "app:version", "name": "app:version", "args": {}}, "fetch"),
    ({"label": "app:version x64", "name": "app:version", "args": {}, "inflight": 64}, "fetch64"),
    ({"label": "platform_info", "name": "platform_info", "args": {}}, "fetch"),
    ({"label": "bench_echo", "name": "bench_echo", "args": {}, "bytes": True}, "fetch"),
    ({"label": "app:version msg", "name": "app:version", "args": {}, "road": "message"}, "message"),
]
folder = tempfile.mkdtemp(prefix="pexora-bench-doc-")
doc = scenario_document(folder, {"scenario": "roundtrip", "calls": calls, "warmup": warmup, "block": block,
                                 "targets": [t for t, _ in targets]})
per = {t["label"]: [] for t, _ in targets}
bares = {"bare": [], "bare+key": ["--check-key"]}
bare = {(name, kind): [] for name in bares for kind in ("fetch", "fetch64", "message")}
for _ in range(runs):
    report, _, _ = run_once([shell_exe, doc], "roundtrip")
    for label, r in report["perCall"].items():
        per[label].append(statistics.median(r["blocks"]))
    for name, extra in bares.items():
        report, _, _ = run_once([bare_exe, "--roundtrip", str(calls), str(warmup), str(block)] + extra, "roundtrip")
        for kind, b in report["blocks"].items():
            bare[(name, kind)].append(statistics.median(b))

print(f"{runs} alternating runs, each {calls} calls per target after {warmup} warm-up calls, timed in blocks of"
      f" {block} (x64: 64 calls under way at once, blocks of {block * 5}); per call, median of the runs [min-max]:")
for label, v in list(per.items()) + [(f"{name} {kind}", v) for (name, kind), v in bare.items()]:
    m, lo, hi = spread(v)
    print(f"  {label:16s} {m*1000:7.1f} us  [{lo*1000:7.1f} - {hi*1000:7.1f}]")
for t, kind in targets:
    label = t["label"]
    for name in bares if kind != "message" else ["bare"]:
        base = bare[(name, kind)]
        m, lo, hi = spread([a / b for a, b in zip(per[label], base)])
        print(f"  ratio {label}/{name} {kind} {spread(per[label])[0] / spread(base)[0]:.3f}"
              f"{' (goal <= 1.05)' if kind != 'message' else ''}; per-run ratios median {m:.3f} [{lo:.3f} - {hi:.3f}]")
PY
