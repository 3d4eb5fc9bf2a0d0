"""Runs the shell's e2e round-trip page and the bare web-view program under callgrind, one
after the other (bench/roundtrip_instructions.sh), then reads their profiles, one per
process: prints instructions per call of each process and the functions of the UI process
whose inclusive cost per call differs most between the shell and the bare program."""

import collections
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pagebench import bench_env, scenario_document  # noqa: E402

ANSWER = {"fetch": "webkit_uri_scheme_request_finish_with_response",
          "message": "webkit_script_message_reply_return_value"}


def parse(path):
    """(calls, inclusive, total): calls made to each function, the inclusive cost of those
    calls, and the file's total cost (instructions)."""
    names, calls, inclusive = {}, collections.Counter(), collections.Counter()
    total, callee, pending = 0, None, False
    with open(path) as f:
        for line in f:
            m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?", line)
            if m:
                kind, ident, name = m.groups()
                if name:
                    names[ident] = name.rstrip("\n")
                if kind == "cfn":
                    callee = names[ident]
                continue
            m = re.match(r"calls=(\d+)", line)
            if m:
                calls[callee] += int(m.group(1))
                pending = True
                continue
            if line[:1].isdigit() or line[:1] in "+-*":
                parts = line.split()
                if len(parts) >= 2:
                    if pending:
                        inclusive[callee] += int(parts[1])
                    else:
                        total += int(parts[1])
                    pending = False
    return calls, inclusive, total


def load(folder, answer):
    """{role: (calls, inclusive, total)} and the number of calls answered."""
    procs = [parse(p) for p in glob.glob(os.path.join(folder, "out.*.1")) if os.path.getsize(p) > 0]
    ui = max(procs, key=lambda p: p[0].get(answer, 0))
    n = ui[0].get(answer, 0)
    rest = sorted((p for p in procs if p is not ui), key=lambda p: -p[2])
    roles = {"UI": ui}
    if rest:
        roles["web"] = rest[0]
    roles["other"] = (None, None, sum(p[2] for p in rest[1:]))
    return roles, n


def profile(out, name, cmd, seconds, extra_env=None):
    """Runs `cmd` under callgrind with counting off; after its page's warm-up report, counts
    for `seconds` in each of its processes, dumps and ends them. Profiles go to out/name/."""
    folder = os.path.join(out, name)
    os.makedirs(folder)
    home = tempfile.mkdtemp(prefix="pexora-bench-")
    env = bench_env(home, dict(extra_env or {}, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1"))
    p = subprocess.Popen(["valgrind", "--tool=callgrind", "--trace-children=yes", "--smc-check=all-non-file",
                          "--instr-atstart=no", f"--callgrind-out-file={folder}/out.%p"] + cmd,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=home, text=True,
                         errors="replace")
    try:
        if not any('"warm"' in line for line in p.stdout):
            sys.exit(f"{name}: no warm-up report")
        # Output is drained so that the program never waits on a full pipe while it counts.
        threading.Thread(target=lambda: [None for _ in p.stdout], daemon=True).start()
        time.sleep(2)
        # The program's own processes: valgrind names each by the profile's folder.
        pids = subprocess.run(["pgrep", "-f", f"callgrind-out-file={folder}/"], capture_output=True,
                              text=True).stdout.split()
        control = lambda *args: [subprocess.run(["callgrind_control", *args, pid], capture_output=True, timeout=30)
                                 for pid in pids]
        control("-i", "on")
        time.sleep(seconds)
        control("-i", "off")
        control("-d")
        time.sleep(2)
        subprocess.run(["kill", "-9", *pids], capture_output=True)
    finally:
        p.kill()
        p.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    build, road, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    answer = ANSWER[road]
    out = tempfile.mkdtemp(prefix="pexora-instructions-")
    doc = scenario_document(out, {"scenario": "roundtrip", "calls": 200000, "warmup": 300, "block": 200,
                                  "targets": [{"label": "t", "name": "app:version", "args": {}, "road": road}]})
    bare = [os.path.join(build, "bench/bench_bare_webview"), "--roundtrip", "200000", "300", "200", "--only", road]
    profile(out, "shell", [os.path.join(build, "tests/e2e/pexora_e2e_roundtrip"), doc], seconds)
    profile(out, "bare", bare, seconds)
    if road == "fetch":
        profile(out, "bare-key", bare + ["--check-key"], seconds)
    report(out, road, answer)
    shutil.rmtree(out, ignore_errors=True)


def report(folder, road, answer):
    programs = [p for p in ("shell", "bare", "bare-key") if os.path.isdir(os.path.join(folder, p))]
    data = {p: load(os.path.join(folder, p), answer) for p in programs}
    print(f"{road} road, instructions per call (calls counted):")
    for p in programs:
        roles, n = data[p]
        if n == 0:
            sys.exit(f"{p}: no call was answered while counting")
        per = {r: v[2] / n for r, v in roles.items()}
        print(f"  {p:9s} ({n:6d})  UI {per['UI']:9.0f}  web {per.get('web', 0):9.0f}  other {per['other']:7.0f}"
              f"  all {sum(per.values()):9.0f}")
    shell, _ = data["shell"]
    ns = data["shell"][1]
    for base in programs[1:]:
        roles, n = data[base]
        ratio = lambda r: (shell[r][2] / ns) / (roles[r][2] / n) if roles.get(r) and roles[r][2] else float("nan")
        all_s = sum(v[2] for v in shell.values()) / ns
        all_b = sum(v[2] for v in roles.values()) / n
        print(f"  shell/{base}: UI {ratio('UI'):.3f}, web {ratio('web'):.3f}, all {all_s / all_b:.3f}")
    base = programs[-1]
    roles, n = data[base]
    a = {k: v / ns for k, v in shell["UI"][1].items()}
    b = {k: v / n for k, v in roles["UI"][1].items()}
    ca = {k: v / ns for k, v in shell["UI"][0].items()}
    cb = {k: v / n for k, v in roles["UI"][0].items()}
    print(f"UI process, inclusive instructions per call, shell against {base} (calls per call in brackets):")
    for k in sorted(set(a) | set(b), key=lambda k: -abs(a.get(k, 0) - b.get(k, 0)))[:25]:
        print(f"  {a.get(k, 0):9.0f} {b.get(k, 0):9.0f} {a.get(k, 0) - b.get(k, 0):+9.0f}"
              f"  [{ca.get(k, 0):6.2f} {cb.get(k, 0):6.2f}]  {k[:110]}")


if __name__ == "__main__":
    main()
