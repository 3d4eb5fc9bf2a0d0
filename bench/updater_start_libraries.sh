#!/usr/bin/env bash
# The shared libraries mapped by the shell's process when its main page has finished
# loading (from /proc/<pid>/maps), one a line, then their count. The updater's libraries
# (libcurl, libarchive, libsodium and theirs) should not be among them.
# Usage: bench/updater_start_libraries.sh [executable]   (default: build/pexora)
set -euo pipefail
cd "$(dirname "$0")/.."
EXE="${1:-build/pexora}"
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- python3 - "$EXE" <<'PY'
import os, re, shutil, subprocess, sys, tempfile

home = tempfile.mkdtemp(prefix="pexora-libs-")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
           XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
           PEXORA_BENCH_MARK="1", NO_AT_BRIDGE="1", GTK_A11Y="none")
p = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
libraries = set()
try:
    for line in p.stdout:
        if line.startswith("PEXORA_LOAD_FINISHED"):
            with open(f"/proc/{p.pid}/maps") as maps:
                for entry in maps:
                    m = re.search(r"(/\S+\.so[.\d]*)$", entry.strip())
                    if m:
                        libraries.add(os.path.basename(m.group(1)))
            break
finally:
    p.kill()
    p.wait()
    shutil.rmtree(home, ignore_errors=True)
if not libraries:
    sys.exit("the page did not finish loading")
print("\n".join(sorted(libraries)))
print(f"{len(libraries)} libraries")
PY
