#!/usr/bin/env bash
# One page sends a large call while the settings window makes a small call every 20 ms:
# prints, per large call and road, the small calls' worst and median round trip, the
# longest gap between their sends, the shell's longest main-loop stall while the large
# call ran (a 1 ms timer on the main loop; it covers WebKit's own work on that thread
# too), the longest piece of the shell's own main-thread work (a call's handler or work
# queued to the main thread, PEXORA_MAIN_WORK; 0: none took 1 ms), and the large call's
# own time. A call with a wrong key and a large body shows what WebKit alone costs the
# shell's main thread to hand a body over, since the shell drops such a call unread.
# The calls: 50 recent documents with 1 MB titles, a 1 MB address, a 50 MiB JSON text and
# 64 MiB of raw bytes (counted by a bench command), 2,000,000 empty arrays to platform_info
# (parsed, then freed), an 8 MiB window title, an 8 MiB event payload delivered back to
# the page, a 64 MiB file read back as the answer, a 20,000-item menu, and 20 text changes of an item in no menu while the
# window's menu bar holds 2,000 items.
# Goal: worst small round trip under 250 ms, the shell's own work under 20 ms (50 ms for
# the menu and event cases). The wrong-key rows are what WebKit alone costs: the floor.
# Usage: bench/large_call.sh [build folder] [runs] [call...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-3}"
shift $(($# < 2 ? $# : 2))
ninja -C "$BUILD" pexora_e2e_roundtrip >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- python3 - "$BUILD" "$RUNS" "$@" <<'PY'
import os, shutil, statistics, sys, tempfile
sys.path.insert(0, "bench")
from pagebench import run_once, scenario_document, spread

build, runs, only = sys.argv[1], int(sys.argv[2]), set(sys.argv[3:])
exe = os.path.abspath(os.path.join(build, "tests/e2e/pexora_e2e_roundtrip"))
cases = [
    ("recent", "fetch", 50), ("recent", "message", 50),
    ("url", "fetch", 1), ("url", "message", 1),
    ("json", "fetch", 50), ("json", "message", 50),
    ("bytes", "fetch", 64), ("bytes", "message", 64),
    ("wrong-key", "fetch", 64), ("wrong-key", "message", 64),
    ("arrays", "fetch", 6), ("arrays", "message", 6),
    ("read", "fetch", 64), ("read", "message", 64),
    ("title", "fetch", 8), ("emit", "fetch", 8), ("menu", "fetch", 1), ("menutext", "fetch", 0),
]
cases = [c for c in cases if not only or c[0] in only]
print(f"{runs} runs per case; median of the runs [min-max], milliseconds")
print(f"{'call':10s} {'road':8s} {'MiB':>4s} {'worst rtt':>22s} {'median rtt':>8s} {'send gap':>22s}"
      f" {'main stall':>22s} {'own work':>22s} {'idle stall':>8s} {'call':>8s}  answer")
for call, road, mib in cases:
    rows = []
    answer = None
    for _ in range(runs):
        folder = tempfile.mkdtemp(prefix="pexora-bench-doc-")
        data = os.path.join(folder, "data.bin")
        env = {"PEXORA_BENCH_MARK": "1"}
        if call == "read":
            with open(data, "wb") as f:
                f.write(os.urandom(1 << 20) * mib)
            env["PEXORA_BENCH_READ_PATH"] = data
        doc = scenario_document(folder, {"scenario": "largecall", "call": call, "road": road, "mib": mib, "path": data})
        report, _, _ = run_once([exe, doc], "largecall", env, collect="PEXORA_MAIN_WORK")
        shutil.rmtree(folder, ignore_errors=True)
        # The periods between bench_stalls calls: the third is the large call's.
        periods = [[]]
        for line in report["collected"]:
            what, us = line.split()[1:3]
            if what == "period":
                periods.append([])
            else:
                periods[-1].append(int(us) / 1000)
        own = max(periods[2], default=0)
        pings = report.get("pings") or {"rtts": [0], "gaps": [0]}
        rows.append((max(pings["rtts"]), statistics.median(pings["rtts"]), max(pings["gaps"][1:] or [0]),
                     report["during"]["maxMs"], own, report["quiet"]["maxMs"], report["callMs"]))
        answer = report["result"] if report["result"] == "pending" else report["result"].get("result", report["result"])
    col = lambda i: spread([r[i] for r in rows])
    fmt = lambda m: f"{m[0]:7.0f} [{m[1]:5.0f}-{m[2]:5.0f}]"
    print(f"{call:10s} {road:8s} {mib:4d} {fmt(col(0))} {col(1)[0]:8.1f} {fmt(col(2))} {fmt(col(3))}"
          f" {fmt(col(4))} {col(5)[0]:8.1f} {col(6)[0]:8.0f}  {str(answer)[:60]}")
PY
