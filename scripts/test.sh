#!/usr/bin/env bash
# Installs the dependencies and runs the whole check, warnings as errors throughout:
#   release     GCC, Release, the application and the updater's module into ./build-release
#   sanitized   clang with AddressSanitizer and UndefinedBehaviorSanitizer, everything
#               (application, tests, benchmarks) into ./build-asan
#   fuzz build  clang, the fuzz targets with libFuzzer's coverage into ./build-fuzz
#   clang-tidy  every source once, with the compile commands of ./build-asan and ./build-fuzz
#   fuzz        every fuzz target for 20 s, all at once
#   suite       every test, under Xvfb with a private D-Bus session: the cases labelled `large`
#               (large data, a child killed at every step, address-space limits) on the Release
#               build, the rest on the sanitized build: unit, end-to-end on X11 and again on a
#               headless weston, the hostile-page stress test
# The sanitized and fuzz builds run beside the large cases, and clang-tidy beside the fuzzers,
# at the lowest priority; the suite runs alone. Each step prints its wall-clock and CPU seconds. A failing step
# does not stop the later ones; the run fails if any step failed. Extra arguments go to both
# ctest runs.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
jobs="$(nproc)"
export jobs
failed=()
# Sets `cpu` to the CPU seconds (user and system) of this shell's finished children so far.
# (`times` reports on the shell it runs in, so it is not run in a subshell.)
cpu_file=$(mktemp)
cpu_so_far() {
  times >"$cpu_file"
  cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d", t }' "$cpu_file")
}
step() {
  local name="$1"
  shift
  echo "=== $name"
  local start=$SECONDS before result=ok
  cpu_so_far
  before=$cpu
  "$@" || result=FAILED
  cpu_so_far
  echo "=== $name: $result ($((SECONDS - start)) s, $((cpu - before)) s CPU)"
  [ "$result" = ok ] || failed+=("$name")
}

# Each command the check runs, with the Debian package that brings it.
tools=(cmake:cmake ninja:ninja-build g++:g++ clang++:clang ld.lld:lld clang-tidy:clang-tidy
  xvfb-run:xvfb dbus-run-session:dbus python3:python3)
check_tools() {
  local missing=()
  for t in "${tools[@]}"; do
    command -v "${t%%:*}" >/dev/null || missing+=("${t%%:*} (Debian package ${t#*:})")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  printf 'missing: %s\n' "${missing[@]}" >&2
  echo "install them with scripts/install-deps.sh (as root or with sudo)" >&2
  return 1
}

release_build() {
  # What a packager builds, and what the cases labelled `large` run against: the sanitizers'
  # shadow memory does not fit under an address-space limit, and large data or a child killed
  # at every step costs minutes at -O0.
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEXORA_WERROR=ON -DPEXORA_BUILD_TESTS=ON \
    -DPEXORA_BUILD_BENCHMARKS=OFF >/dev/null &&
    cmake --build build-release -j"$jobs" --target pexora pexora_updater pexora_large_tests pexora_e2e
}

sanitized_build() {
  # -O0 -g1: the sanitized build compiles in a third of the time of -O2 -g and still names the
  # line of every report. lld links its large executables in a quarter of the CPU time of the
  # default linker. Its executables are not position-independent: the sanitizers' tables
  # make a million relocations that the loader would apply at every start of a test process.
  # Without libFuzzer's coverage (the fuzz build's own), the end-to-end cases take a quarter less
  # CPU time.
  local lld=-fuse-ld=lld
  cmake -S . -B build-asan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
    -DCMAKE_EXE_LINKER_FLAGS="$lld -no-pie" -DCMAKE_SHARED_LINKER_FLAGS=$lld -DCMAKE_MODULE_LINKER_FLAGS=$lld \
    -DPEXORA_SANITIZE_ADDRESS=ON -DPEXORA_WERROR=ON >/dev/null &&
    cmake --build build-asan -j"$jobs"
}

# A compiler cache speeds up local runs; a clean clone gains nothing from it and loses little.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi

# End-to-end cases spend most of their time waiting on their processes, which leaves cores idle:
# CPU-bound work that no case needs yet (the sanitized and fuzz builds while the large cases run
# on the Release build) goes on beside them at the lowest priority, so the cases run as they
# would alone and the idle cores are used. clang-tidy goes beside the fuzzers, not the suite:
# the suite starts and ends thousands of processes, which this kind of machine does not do in
# parallel, and clang-tidy beside it made it a sixth slower.
logs=$(mktemp -d)
trap 'rm -f "$cpu_file"; rm -rf "$logs"' EXIT
declare -A beside
# beside <name> <command>...: starts a step in the background at the lowest priority.
beside() {
  local name="$1"
  shift
  (renice -n 19 -p "$BASHPID" >/dev/null && step "$name" "$@" && [ ${#failed[@]} -eq 0 ]) >"$logs/$name" 2>&1 &
  beside[$name]=$!
}
# raise_tree <pid>: the process and every process under it back to the normal priority. Taken
# twice, for children started while the tree was read. Only root may raise a priority; for
# others the step stays as it is.
raise_tree() {
  local stat line pid ppid
  for _ in 1 2; do
    local -A children=()
    for stat in /proc/[0-9]*/stat; do
      read -r line 2>/dev/null <"$stat" || continue
      pid=${line%% *}
      # The command name, in parentheses, may hold spaces.
      read -r _ ppid _ <<<"${line##*) }"
      children[$ppid]+=" $pid"
    done
    local queue=("$1") tree=()
    while [ ${#queue[@]} -gt 0 ]; do
      tree+=("${queue[0]}")
      # shellcheck disable=SC2206 # the list of children splits on spaces
      queue=("${queue[@]:1}" ${children[${queue[0]}]:-})
    done
    renice -n 0 -p "${tree[@]}" >/dev/null 2>&1 || return 0
  done
}
# joined <name>: waits for a step started by `beside` and prints what it printed. Nothing runs
# beside it any more, so it goes on at the normal priority: beside another load on the machine,
# the lowest priority would leave it almost no CPU time.
joined() {
  local name="$1" result=0
  raise_tree "${beside[$name]}"
  wait "${beside[$name]}" || result=$?
  cat "$logs/$name"
  [ "$result" -eq 0 ] || failed+=("$name")
}
# Each test declares the job slots it takes (ctest's PROCESSORS): an end-to-end case brings the
# shell and WebKit's processes, so fewer of them run at once than there are cores.
# An X server resets when its last client leaves, and turns away a client that connects during
# the reset; with cases starting and ending side by side that happens, so it never resets.
under_x() {
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- "$@"
}
large_cases() (
  cd build-release && under_x ctest --output-on-failure -j"$jobs" -L large "$@" | tee "$logs/ctest-large"
)
# With no GPU under Xvfb, GTK's default GL renderer draws through Mesa's software GL, which under
# the sanitizers costs three quarters of an end-to-end case's CPU time; the sanitized run draws
# with GTK's cairo renderer instead (the shell's code runs the same), and the Release run keeps
# the default one.
other_cases() (
  cd build-asan && GSK_RENDERER=cairo under_x ctest --output-on-failure -j"$jobs" -LE large "$@" |
    tee "$logs/ctest-other"
)

step packages scripts/install-deps.sh
check_tools || exit 1
step release release_build
beside sanitized sanitized_build
beside "fuzz build" env PEXORA_FUZZ_BUILD=build-fuzz scripts/fuzz.sh --build-only
step "large cases (release)" large_cases "$@"
joined sanitized
joined "fuzz build"
beside clang-tidy scripts/tidy.sh build-asan build-fuzz
step fuzz env PEXORA_FUZZ_BUILD=build-fuzz scripts/fuzz.sh 20
joined clang-tidy
step "suite (sanitized)" other_cases "$@"

echo "=== steps failed: ${failed[*]:-none}"
# Both ctest runs in one closing line.
cat "$logs"/ctest-* 2>/dev/null | awk '/tests passed, [0-9]+ tests? failed out of/ {
    failed += $4; total += $NF } END { printf "ctest: %d passed, %d failed\n", total - failed, failed }'
[ ${#failed[@]} -eq 0 ]
