#!/usr/bin/env bash
# Installs the dependencies and runs the whole check, warnings as errors throughout:
#   release     GCC, Release, the application and the updater's module into ./build-release
#   sanitized   clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets,
#               everything (application, tests, benchmarks) into ./build-asan
#   clang-tidy  every source once, with ./build-asan's compile commands
#   fuzz        every fuzz target of ./build-asan for 20 s, all at once
#   suite       every test on the sanitized build: unit, end-to-end under Xvfb and again on a
#               headless weston (private D-Bus session), the hostile-page stress test, the rest
# A failing step does not stop the later ones; the run fails if any step failed and ends with
# ctest's summary of the suite. Extra arguments go to that last ctest.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
failed=()
step() {
  local name="$1"
  shift
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then
    echo "=== $name: ok ($((SECONDS - start)) s)"
  else
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
}

# Each command the check runs, with the Debian package that brings it.
tools=(cmake:cmake ninja:ninja-build g++:g++ clang++:clang clang-tidy:clang-tidy run-clang-tidy:clang-tidy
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

address_space_tests="CallBoundary.AnAnswerThatCannotBeAllocated|UpdaterDownload.AnnouncedTwoGibibytesUnderAMemoryLimit"

release_build() {
  # What a packager builds. The tests run on the sanitized build, except the few that limit
  # the address space, which the sanitizers' shadow memory does not fit: they run here.
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEXORA_WERROR=ON -DPEXORA_BUILD_TESTS=ON \
    -DPEXORA_BUILD_BENCHMARKS=OFF >/dev/null &&
    cmake --build build-release -j"$jobs" --target pexora pexora_updater pexora_unit_tests pexora_call_under_limit \
      pexora_updater_tool &&
    (cd build-release && ctest -j"$jobs" -R "$address_space_tests" --no-tests=error --output-on-failure | tail -n 5)
}

sanitized_build() {
  # -O0 -g1: the sanitized build compiles in a third of the time of -O2 -g and still
  # names the line of every report.
  cmake -S . -B build-asan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
    -DPEXORA_SANITIZE_ADDRESS=ON -DPEXORA_FUZZ=ON -DPEXORA_WERROR=ON >/dev/null &&
    cmake --build build-asan -j"$jobs"
}

# A compiler cache speeds up local runs; a clean clone gains nothing from it and loses little.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi

step packages scripts/install-deps.sh
check_tools || exit 1
step release release_build
step sanitized sanitized_build
step clang-tidy scripts/tidy.sh build-asan
step fuzz env PEXORA_FUZZ_BUILD=build-asan scripts/fuzz.sh 20

echo "=== steps failed: ${failed[*]:-none}"
echo "=== suite (sanitized)"
status=0
(cd build-asan && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- ctest --output-on-failure -j"$jobs" "$@") ||
  status=$?
[ ${#failed[@]} -eq 0 ] || status=1
exit "$status"
