#!/usr/bin/env bash
# A 64 MiB file through fs:read_file on the fetch road, from the page's call to the bytes
# in an ArrayBuffer, against the bare web-view program (tools/bench_bare_webview) fetching
# the same file's bytes from its own scheme. Runs alternate; prints the median time of the
# runs with its spread (min-max), the peak memory (VmHWM) of the program's own process and
# of its web process, and the ratios (goals: time at most 1.15, memory at most 1.2 each).
# Usage: bench/read_file_ratio.sh [build folder] [runs] [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-15}"
MIB="${3:-64}"
ninja -C "$BUILD" pexora_e2e_roundtrip bench_bare_webview >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- python3 - "$BUILD" "$RUNS" "$MIB" <<'PY'
import os, shutil, sys, tempfile
sys.path.insert(0, "bench")
from pagebench import run_once, scenario_document, spread

build, runs, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
shell_exe = os.path.abspath(os.path.join(build, "tests/e2e/pexora_e2e_roundtrip"))
bare_exe = os.path.abspath(os.path.join(build, "bench/bench_bare_webview"))
folder = tempfile.mkdtemp(prefix="pexora-bench-read-")
data = os.path.join(folder, "data.bin")
with open(data, "wb") as f:
    chunk = os.urandom(1 << 20)
    for _ in range(mib):
        f.write(chunk)
doc = scenario_document(folder, {"scenario": "readfile", "path": data})
size = mib << 20
got = {"shell": {"ms": [], "ui": [], "web": []}, "bare": {"ms": [], "ui": [], "web": []}}
for _ in range(runs):
    for name, cmd, env in (("shell", [shell_exe, doc], {"PEXORA_BENCH_READ_PATH": data}),
                           ("bare", [bare_exe, "--read", data], {})):
        report, ui, web = run_once(cmd, "read", env)
        if report["bytes"] != size:
            sys.exit(f"{name}: read {report['bytes']} bytes, not {size}")
        got[name]["ms"].append(report["ms"])
        got[name]["ui"].append(ui / 1024)
        got[name]["web"].append(web / 1024)
shutil.rmtree(folder, ignore_errors=True)

print(f"{mib} MiB, {runs} alternating runs; median [min-max]:")
units = {"ms": "ms", "ui": "MiB", "web": "MiB"}
titles = {"ms": "time", "ui": "peak RSS, own process", "web": "peak RSS, web process"}
goals = {"ms": 1.15, "ui": 1.2, "web": 1.2}
for key in ("ms", "ui", "web"):
    line = []
    for name in ("shell", "bare"):
        m, lo, hi = spread(got[name][key])
        line.append(f"{name} {m:8.1f} {units[key]} [{lo:.1f} - {hi:.1f}]")
    ratio = spread(got["shell"][key])[0] / spread(got["bare"][key])[0]
    print(f"  {titles[key]:22s} " + "   ".join(line) + f"   ratio {ratio:.3f} (goal <= {goals[key]})")
PY
