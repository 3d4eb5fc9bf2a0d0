#!/usr/bin/env bash
# Start-up time of the shell against a bare GTK + WebKitGTK program that loads the same
# page: from process start to the main page's load-finished, runs of the two programs
# alternating under Xvfb; prints the medians, their spread (min-max) and the ratio (goal:
# at most 1.05). Xvfb has no GPU, so it is measured
# twice: with the default GL renderers (software GL, whose shader compiling dominates) and
# with the software renderers (GSK_RENDERER=cairo, WebKit's CPU rendering).
# Usage: bench/startup_ratio.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-15}"
ninja -C "$BUILD" pexora bench_bare_webview >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- python3 - "$BUILD" "$RUNS" "$PWD/web/dist" <<'PY'
import os, subprocess, sys, tempfile, time, shutil
sys.path.insert(0, "bench")
from pagebench import spread

build, runs, frontend = sys.argv[1], int(sys.argv[2]), sys.argv[3]
programs = {
    "pexora": [os.path.join(build, "pexora")],
    "bare": [os.path.join(build, "bench", "bench_bare_webview"), frontend],
}

def once(cmd):
    home = tempfile.mkdtemp(prefix="pexora-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               PEXORA_BENCH_MARK="1", NO_AT_BRIDGE="1", GTK_A11Y="none")
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    elapsed = None
    deadline = start + 60
    for line in p.stdout:
        if line.startswith("PEXORA_LOAD_FINISHED"):
            elapsed = time.monotonic() - start
            break
        if time.monotonic() > deadline:
            break
    p.kill()
    p.wait()
    shutil.rmtree(home, ignore_errors=True)
    if elapsed is None:
        sys.exit(f"{cmd[0]}: no load-finished marker")
    return elapsed

def measure(label, extra):
    os.environ.update(extra)
    times = {name: [] for name in programs}
    once(programs["bare"])  # warm the caches once
    for _ in range(runs):
        for name, cmd in programs.items():  # alternate so drift hits both
            times[name].append(once(cmd))
    for key in extra:
        del os.environ[key]
    med = {name: spread(v)[0] for name, v in times.items()}
    print(f"[{label}] {runs} alternating runs, median [min-max]")
    for name, v in times.items():
        m, lo, hi = spread(v)
        print(f"  {name:7s} {m*1000:7.1f} ms  [{lo*1000:.0f} - {hi*1000:.0f}]")
    paired = [a / b for a, b in zip(times["pexora"], times["bare"])]
    m, lo, hi = spread(paired)
    print(f"  ratio   {med['pexora'] / med['bare']:.3f} (goal <= 1.05); per-run ratios median {m:.3f} [{lo:.3f} - {hi:.3f}]")

measure("GL renderers", {})
measure("software renderers", {"GSK_RENDERER": "cairo", "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"})
PY
