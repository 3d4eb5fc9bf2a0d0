#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite: clang-tidy, the unit
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, every fuzz target for 20 s,
# then every test (unit, and end-to-end under Xvfb and again on a headless weston, with a
# private D-Bus session). A failing step does not stop the later ones; the run fails if any
# step failed and ends with ctest's summary of the full suite. Extra arguments go to that
# last ctest.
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

sanitized_unit_tests() {
  # Warnings stay warnings here: the sanitizers' instrumentation sets off GCC 12's flow
  # warnings inside the standard library (std::regex's std::function) where no fault is.
  cmake -S . -B build-asan -G Ninja -DPEXORA_SANITIZE_ADDRESS=ON -DPEXORA_WERROR=OFF -DPEXORA_BUILD_BENCHMARKS=OFF \
    >/dev/null &&
    cmake --build build-asan -j"$jobs" --target pexora_unit_tests &&
    (cd build-asan && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
      ctest -j"$jobs" -L "^(unit|slow)$" --output-on-failure | tail -n 20)
}

# The hostile page of tests/e2e/test_stress.py against the sanitized shell and web view
# (after the step above has configured build-asan).
sanitized_stress() {
  cmake --build build-asan -j"$jobs" --target pexora_e2e_chrome &&
    (cd build-asan && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
      ctest -L "^stress$" --output-on-failure | tail -n 20)
}

step packages scripts/install-deps.sh
step build scripts/build.sh
step clang-tidy scripts/tidy.sh
step sanitizers sanitized_unit_tests
step "sanitized stress" sanitized_stress
step fuzz scripts/fuzz.sh 20

echo "=== steps failed: ${failed[*]:-none}"
echo "=== full suite"
status=0
(cd build && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- ctest --output-on-failure -j"$jobs" "$@") || status=$?
[ ${#failed[@]} -eq 0 ] || status=1
exit "$status"
