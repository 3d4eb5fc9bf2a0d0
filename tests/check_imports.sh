#!/usr/bin/env bash
# Imports run one way: app -> shell -> platform -> (gtk | fake). Lists every include that
# goes against the direction and fails when there is one.
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"

status=0
# folder whose files are checked, include prefixes they must not use
rules=(
  "platform     shell/ app/"
  "platform/core platform/gtk/ platform/fake/"
  "platform/gtk platform/fake/"
  "platform/fake platform/gtk/"
  "shell        app/ platform/gtk/ platform/fake/"
)
for rule in "${rules[@]}"; do
  read -r folder forbidden <<<"$rule"
  for prefix in $forbidden; do
    hits=$(grep -rnE --include='*.cpp' --include='*.hpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]${prefix}" "$folder")
    if [[ -n "$hits" ]]; then
      echo "$folder must not include $prefix:"
      echo "$hits"
      status=1
    fi
  done
done
# The platform's own headers (platform/*.hpp) name no backend either.
hits=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]platform/(gtk|fake)/" platform/*.hpp)
if [[ -n "$hits" ]]; then
  echo "platform headers must not include a backend:"
  echo "$hits"
  status=1
fi
# No two files of the shell import each other, directly or around a circle: a source file
# and its header count as one, and every strongly connected group of more than one is
# listed. One inside the updater's own folder remains (its state and its module loader).
python3 - <<'PY' || status=1
import os, re, sys
include = re.compile(r'^\s*#\s*include\s*"([^"]+)\.hpp"', re.M)
units = {}
for top in ("app", "shell"):
    for folder, _, files in os.walk(top):
        for name in files:
            stem, ext = os.path.splitext(os.path.join(folder, name))
            if ext in (".cpp", ".hpp"):
                with open(stem + ext, encoding="utf-8") as f:
                    units.setdefault(stem, set()).update(include.findall(f.read()))
graph = {u: {d for d in deps if d in units and d != u} for u, deps in units.items()}
index, low, stack, on_stack, circles = {}, {}, [], set(), []
def visit(u):
    index[u] = low[u] = len(index)
    stack.append(u)
    on_stack.add(u)
    for d in graph[u]:
        if d not in index:
            visit(d)
            low[u] = min(low[u], low[d])
        elif d in on_stack:
            low[u] = min(low[u], index[d])
    if low[u] == index[u]:
        group = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            group.append(w)
            if w == u:
                break
        if len(group) > 1 and not all(w.startswith("shell/updater/") for w in group):
            circles.append(sorted(group))
sys.setrecursionlimit(10000)
for u in sorted(graph):
    if u not in index:
        visit(u)
for group in circles:
    print("files that import each other: " + " ".join(group))
sys.exit(1 if circles else 0)
PY
exit $status
