#!/usr/bin/env python3
"""Runs clang-tidy (.clang-tidy) over the project's own sources, once each, with the compile
commands of configured build folders (a source in several is checked with the first one's
flags). Fails on any finding.

clang-tidy matches its checks over every declaration a translation unit holds, system headers
included, and cannot skip them: a single source costs 10-30 CPU-s, nearly all of it in GTK,
WebKit, GoogleTest and the standard library. So the sources of one target are checked together,
as one unit that includes them all, and those headers are walked once per unit instead of once
per source. Sources that do not compile together (two files with the same internal name) are
split into smaller units until they do; a source alone is checked as it is built.

Usage: scripts/tidy.py <build folder> [build folder...]
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
builds = [os.path.abspath(b) for b in sys.argv[1:] or ["build"]]
build = builds[0]
ours = re.compile("^" + re.escape(root) + "/(app|bench|platform|shell|tests|tools)/")
units_dir = os.path.join(build, "tidy-units")
shutil.rmtree(units_dir, ignore_errors=True)
os.makedirs(units_dir)
jobs = os.cpu_count() or 1


def target_of(entry):
    found = re.search(r"CMakeFiles/([^/]+)\.dir/", entry.get("output") or " ".join(entry["arguments"]))
    return found.group(1) if found else entry["file"]


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


# One entry per source (a source built into several targets is checked with its first target's
# flags, as clang-tidy itself would pick), grouped by target.
groups = {}
seen = set()
for index, folder in enumerate(builds):
    for entry in json.load(open(os.path.join(folder, "compile_commands.json"))):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not ours.match(path) or path in seen:
            continue
        seen.add(path)
        entry = dict(entry, file=path, arguments=arguments(entry))
        entry.pop("command", None)
        target = target_of(entry)
        groups.setdefault(target if index == 0 else f"{target}-{index}", []).append(entry)


def unit_entry(name, members):
    """The compile command of a unit: the first member's, on a file that includes every member."""
    if len(members) == 1:
        return members[0]
    path = os.path.join(units_dir, name + ".cpp")
    text = "".join(f'#include "{m["file"]}" // NOLINT(bugprone-suspicious-include)\n' for m in members)
    with open(path, "w") as out:
        out.write(text)
    first = members[0]
    args = [path if a == first["file"] else a for a in first["arguments"]]
    return dict(directory=first["directory"], file=path, arguments=args)


def compiles(entry):
    args = entry["arguments"]
    keep = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a != "-c":
            keep.append(a)
    result = subprocess.run(keep + ["-fsyntax-only", "-w"], cwd=entry["directory"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return result.returncode == 0


def units_of(pool, groups):
    """One unit per target if its sources compile together, else each half tried again."""
    units = []
    pending = list(groups.items())
    while pending:
        singles = [(n, m) for n, m in pending if len(m) == 1]
        units += [unit_entry(n, m) for n, m in singles]
        tried = [(n, m, unit_entry(n, m)) for n, m in pending if len(m) > 1]
        pending = []
        for (name, members, entry), ok in zip(tried, pool.map(lambda t: compiles(t[2]), tried)):
            if ok:
                units.append(entry)
                continue
            os.remove(entry["file"])
            half = len(members) // 2
            pending += [(name + "a", members[:half]), (name + "b", members[half:])]
    return units


def tidy(entry):
    result = subprocess.run(
        ["clang-tidy", "-p", units_dir, "--config-file=" + os.path.join(root, ".clang-tidy"), "--quiet",
         "--extra-arg=-Wno-unknown-warning-option", "--header-filter=" + ours.pattern, entry["file"]],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    units = units_of(pool, groups)
with open(os.path.join(units_dir, "compile_commands.json"), "w") as out:
    json.dump(units, out)

findings = set()
failed = False
# Largest units first, so that the last ones to finish are small.
units.sort(key=lambda u: -os.path.getsize(u["file"]) if u["file"].startswith(units_dir) else 0)
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for status, output in pool.map(tidy, units):
        lines = {l for l in output.splitlines() if re.search(r"(warning|error): ", l)}
        findings |= lines
        failed = failed or status != 0
for line in sorted(findings):
    print(line)
if failed or findings:
    print("clang-tidy: findings above", file=sys.stderr)
    sys.exit(1)
print(f"clang-tidy: no findings ({len(seen)} sources in {len(units)} units)")
