"""Reads the callgrind profiles of bench/roundtrip_instructions.sh: <folder>/<program>/out.<pid>.1,
one per process. Prints instructions per call of each process and the functions of the UI
process whose inclusive cost per call differs most between the shell and the bare program."""

import collections
import glob
import os
import re
import sys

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


def main():
    folder, road = sys.argv[1], sys.argv[2]
    answer = ANSWER[road]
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
