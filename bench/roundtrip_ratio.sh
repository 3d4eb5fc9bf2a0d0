#!/usr/bin/env bash
# Round trip of a page's call to a main-thread shell command (a small answer) against a
# bare echo on the same road (raw bytes in and out, nothing decoded), timed inside the page
# with performance.now() over sequential calls after a warm-up. Prints the medians and
# their ratios (goal: at most 1.15).
# Usage: bench/roundtrip_ratio.sh [build folder] [calls] [warm-up calls]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
CALLS="${2:-2000}"
WARMUP="${3:-200}"
ninja -C "$BUILD" pexora_e2e_roundtrip >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- python3 - \
  "$BUILD/tests/e2e/pexora_e2e_roundtrip" "$CALLS" "$WARMUP" <<'PY'
import json, os, shutil, subprocess, sys, tempfile, threading

exe, calls, warmup = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
targets = [
    {"label": "echo", "name": "bench_echo", "args": {}, "bytes": True},
    {"label": "update_status", "name": "update_status", "args": {}},
    {"label": "platform_info", "name": "platform_info", "args": {}},
]
home = tempfile.mkdtemp(prefix="pexora-bench-")
doc = os.path.join(home, "roundtrip.e2e.json")
with open(doc, "w") as f:
    json.dump({"scenario": "roundtrip", "calls": calls, "warmup": warmup, "targets": targets}, f)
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

res = found["results"]
print(f"{found['calls']} sequential calls per target after {found['warmup']} warm-up calls, interleaved")
for label, r in res.items():
    print(f"  {label:14s} median {r['median']*1000:7.1f} us  p10 {r['p10']*1000:7.1f}  p90 {r['p90']*1000:7.1f}"
          f"  mean {r['mean']*1000:7.1f}")
base = res["echo"]["median"]
for label, r in res.items():
    if label != "echo":
        print(f"  ratio {label}/echo {r['median'] / base:.3f} (goal <= 1.15)")
PY
