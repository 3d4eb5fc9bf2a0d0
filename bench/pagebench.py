"""Runs the shell or the bare web-view program once for a page benchmark: waits for the
page's "E2E {json}" report of the wanted kind, reads the peak memory of the program and of
its web process while both still run, then ends them. Used by the *_ratio.sh scripts."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading


def peak_kib(pid):
    """VmHWM of a process in KiB, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": comm may hold spaces, so split after its ")".
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append((int(entry), comm))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child[0])
    return out


def bench_env(home, extra_env=None):
    """The environment of a benched program: a fresh home, page console on stdout, no
    accessibility bus."""
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
                PEXORA_WEBVIEW_CONSOLE="1", NO_AT_BRIDGE="1", GTK_A11Y="none", **(extra_env or {}))


def run_once(cmd, kind, extra_env=None, timeout=600, collect=None):
    """Answers (report, ui_peak_kib, web_peak_kib). With `collect`, the lines of output
    before the report that start with it are in report["collected"]."""
    home = tempfile.mkdtemp(prefix="pexora-bench-")
    env = bench_env(home, extra_env)
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=home,
                         text=True, errors="replace")
    timer = threading.Timer(timeout, p.kill)  # bounded: a hung page ends the run
    timer.start()
    found, tail, collected = None, [], []
    for line in p.stdout:
        tail = (tail + [line.rstrip()])[-20:]
        if collect and line.startswith(collect):
            collected.append(line.rstrip())
        at = line.find("E2E ")
        if at < 0:
            continue
        try:
            marker = json.loads(line[at + 4:])
        except ValueError:
            continue
        if marker.get("kind") in (kind, "scenario-error"):
            found = marker
            if collect:
                found["collected"] = collected
            break
    timer.cancel()
    ui = peak_kib(p.pid)
    web = [peak_kib(pid) for pid, comm in descendants(p.pid) if comm.startswith("WebKitWebProces")]
    p.kill()  # its web and network processes end with it
    p.wait()
    shutil.rmtree(home, ignore_errors=True)
    if not found or found["kind"] != kind:
        sys.exit(f"{cmd[0]}: no {kind} report\n" + (json.dumps(found) if found else "\n".join(tail)))
    return found, ui, max((w for w in web if w), default=None)


def scenario_document(folder, spec):
    path = os.path.join(folder, "bench.e2e.json")
    with open(path, "w") as f:
        json.dump(spec, f)
    return path


def spread(values):
    """median, min and max of a list."""
    s = sorted(values)
    mid = len(s) // 2
    median = s[mid] if len(s) % 2 else (s[mid - 1] + s[mid]) / 2
    return median, s[0], s[-1]
