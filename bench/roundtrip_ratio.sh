#!/usr/bin/env bash
# Round trip of a page's call to a main-thread shell command (a small answer) against a
# bare echo on the same road (raw bytes in and out, nothing decoded), timed inside the page
# with performance.now() over sequential calls after a warm-up. The page's clock counts
# whole milliseconds, so calls are timed in blocks (50 by default) and each block gives one
# per-call figure; the medians are over those. Prints the medians and their ratios
# (goal: at most 1.15).
# Usage: bench/roundtrip_ratio.sh [build folder] [calls] [warm-up calls] [block]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
CALLS="${2:-2000}"
WARMUP="${3:-200}"
BLOCK="${4:-50}"
ninja -C "$BUILD" pexora_e2e_roundtrip >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- python3 - \
  "$BUILD/tests/e2e/pexora_e2e_roundtrip" "$CALLS" "$WARMUP" "$BLOCK" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, threading

exe, calls, warmup, block = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
targets = [
    {"label": "echo", "name": "bench_echo", "args": {}, "bytes": True},
    {"label": "update_status", "name": "update_status", "args": {}},
    {"label": "platform_info", "name": "platform_info", "args": {}},
]
home = tempfile.mkdtemp(prefix="pexora-bench-")
doc = os.path.join(home, "roundtrip.e2e.json")
with open(doc, "w") as f:
    json.dump({"scenario": "roundtrip", "calls": calls, "warmup": warmup, "block": block, "targets": targets}, f)
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
           XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
           PEXORA_WEBVIEW_CONSOLE="1", NO_AT_BRIDGE="1", GTK_A11Y="none")
p = subprocess.Popen([exe, doc], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=home,
                     text=True, errors="replace")
timer = threading.Timer(600, p.kill)  # bounded: a hung page ends the run
timer.start()
found, tail = None, []
for line in p.stdout:
    tail = (tail + [line.rstrip()])[-20:]
    at = line.find("E2E ")
    if at < 0:
        continue
    try:
        marker = json.loads(line[at + 4:])
    except ValueError:
        continue
    if marker.get("kind") in ("roundtrip", "scenario-error"):
        found = marker
        break
timer.cancel()
p.kill()
p.wait()
shutil.rmtree(home, ignore_errors=True)
if not found or found["kind"] != "roundtrip":
    sys.exit("no round-trip report\n" + (json.dumps(found) if found else "\n".join(tail)))

def quantile(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, int(q * len(s)))]

per = {label: r["blocks"] for label, r in found["perCall"].items()}
print(f"{found['calls']} sequential calls per target after {found['warmup']} warm-up calls,"
      f" timed in blocks of {found['block']} taking turns; per call:")
for label, v in per.items():
    print(f"  {label:14s} median {statistics.median(v)*1000:7.1f} us  p10 {quantile(v, 0.1)*1000:7.1f}"
          f"  p90 {quantile(v, 0.9)*1000:7.1f}  mean {statistics.fmean(v)*1000:7.1f}")
base = statistics.median(per["echo"])
for label, v in per.items():
    if label == "echo":
        continue
    # The blocks of one round ran back to back: their ratio is free of slower drift.
    paired = statistics.median(a / b for a, b in zip(v, per["echo"]))
    print(f"  ratio {label}/echo {statistics.median(v) / base:.3f} (goal <= 1.15),"
          f" median of per-round ratios {paired:.3f}")
PY
