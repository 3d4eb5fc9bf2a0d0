#!/usr/bin/env bash
# Idle wake-ups of the shell's process tree against the bare GTK + WebKitGTK program on the
# same page: after load-finished and a settling time, the context switches (voluntary and
# not) of every thread of the program and its descendants (web and network processes) over
# an idle period, per second; runs of the two programs alternate under Xvfb. Prints the
# medians, their spread (min-max), the ratio, and the shell's figure per process and for its
# unnamed threads (the run time's pool among them).
# Usage: bench/idle_wakeups.sh [build folder] [runs] [settle seconds] [idle seconds]
# PEXORA_BENCH_SHELL=<executable> benches another build of the shell (an older one, say)
# against the same bare program.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-5}"
SETTLE="${3:-10}"
IDLE="${4:-20}"
ninja -C "$BUILD" pexora bench_bare_webview >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- python3 - "$BUILD" "$RUNS" "$SETTLE" "$IDLE" \
  "$PWD/web/dist" <<'PY'
import os, shutil, subprocess, sys, tempfile, threading, time
sys.path.insert(0, "bench")
from pagebench import bench_env, descendants, spread

build, runs, settle, idle, frontend = os.path.abspath(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
programs = {
    "pexora": [os.environ.get("PEXORA_BENCH_SHELL") or os.path.join(build, "pexora")],
    "bare": [os.path.join(build, "bench", "bench_bare_webview"), "--idle", frontend],
}


def switches(pid):
    """{(pid, tid): (name, switches)} of every thread of a process."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        count = int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
        out[(pid, tid)] = (fields["Name"].strip(), count)
    return out


def tree(pid):
    return [(pid, "main")] + descendants(pid)


def once(cmd):
    home = tempfile.mkdtemp(prefix="pexora-bench-")
    env = bench_env(home, {"PEXORA_BENCH_MARK": "1"})
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=home, text=True)
    timer = threading.Timer(120, p.kill)  # bounded: a page that never loads ends the run
    timer.start()
    loaded = False
    for line in p.stdout:
        if line.startswith("PEXORA_LOAD_FINISHED"):
            loaded = True
            break
    timer.cancel()
    # Keep reading so a chatty program never blocks on its pipe.
    threading.Thread(target=lambda: [None for _ in p.stdout], daemon=True).start()
    if not loaded:
        p.kill()
        p.wait()
        sys.exit(f"{cmd[0]}: no load-finished marker")
    time.sleep(settle)
    procs = tree(p.pid)
    before = {}
    for pid, _ in procs:
        before.update(switches(pid))
    time.sleep(idle)
    after = {}
    for pid, _ in procs:
        after.update(switches(pid))
    p.kill()
    p.wait()
    shutil.rmtree(home, ignore_errors=True)
    names = dict(procs)
    per_process, pool = {}, 0
    for key, (name, count) in after.items():
        woke = count - before.get(key, (name, 0))[1]
        label = "shell" if key[0] == p.pid else names.get(key[0], "?")
        per_process[label] = per_process.get(label, 0) + woke
        if key[0] == p.pid and name.startswith("pexora") and key[1] != str(p.pid):
            pool += woke  # threads left unnamed, the run time's pool among them
    total = sum(per_process.values())
    return total / idle, {k: v / idle for k, v in per_process.items()}, pool / idle


rates = {name: [] for name in programs}
detail = {}
for _ in range(runs):
    for name, cmd in programs.items():  # alternate so drift hits both
        total, per_process, pool = once(cmd)
        rates[name].append(total)
        if name == "pexora":
            detail.setdefault("shell: unnamed threads", []).append(pool)
            for k, v in per_process.items():
                detail.setdefault(k, []).append(v)

print(f"idle wake-ups per second of the process tree, {runs} alternating runs "
      f"({settle:g} s settle, {idle:g} s idle), median [min-max]")
for name, values in rates.items():
    m, lo, hi = spread(values)
    print(f"  {name:7s} {m:6.2f}/s  [{lo:.2f} - {hi:.2f}]")
print(f"  ratio   {spread(rates['pexora'])[0] / max(spread(rates['bare'])[0], 1e-9):.2f}")
print("pexora by process (median):")
for k, values in sorted(detail.items()):
    print(f"  {k:28s} {spread(values)[0]:6.2f}/s")
PY
