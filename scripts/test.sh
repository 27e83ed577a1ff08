#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test: C++ through CTest, then the Python tests, then
# the sanitizer and fuzzing checks. Each step's wall time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# CI builds without debug information (about a third of the optimised build's compile time); a local
# run keeps it for the debugger. CMAKE_ARGS given by the caller come after, so they win.
if [ "${CI:-}" = true ]; then
  export CMAKE_ARGS="-DBC_DEBUG_INFO=none ${CMAKE_ARGS:-}"
fi

STEP_TIMES=()
step() { # name command... : runs the command and records its wall time
  local name=$1 t0=$SECONDS
  shift
  echo "== $name"
  "$@"
  STEP_TIMES+=("$(printf '%-34s %5d s' "$name" $((SECONDS - t0)))")
}
report_times() {
  [ ${#STEP_TIMES[@]} -gt 0 ] || return 0
  echo "== step times (wall)"
  printf '  %s\n' "${STEP_TIMES[@]}"
  echo "  total                              $(printf '%5d' "$SECONDS") s"
}
trap report_times EXIT

run_ctest() {
  (cd "$BUILD_DIR" && ctest --output-on-failure -j "${JOBS:-$(nproc)}")
}

run_pytest() {
  local PRELOAD="" PY=/usr/bin/python3 rc
  if grep -q '^BC_ASAN:BOOL=ON' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
    # The .NET runtime keeps its allocations until the process ends, so leak reports are off; the
    # interpreter is not instrumented, so the sanitizer runtime (and the C++ runtime it intercepts)
    # must be loaded before it for the module to import.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
    PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
  fi
  [ -x "$PY" ] || PY=$(command -v python3)
  if ! ls tests/python/test_*.py >/dev/null 2>&1; then
    echo "no Python tests yet"
    return 0
  fi
  set +e
  LD_PRELOAD="$PRELOAD" PYTHONPATH="$PWD/$BUILD_DIR" "$PY" -m pytest -q tests/python
  rc=$?
  set -e
  # pytest exits 5 when it collects no test; that is not a failure of the project.
  if [ $rc -ne 0 ] && [ $rc -ne 5 ]; then return $rc; fi
}

step "setup" bash scripts/setup.sh
step "build" bash scripts/build.sh
step "ctest" run_ctest
step "pytest" run_pytest

# The libFuzzer targets are built with the clang that scripts/fuzz.sh installs, so that a change the
# fuzz build refuses cannot go unnoticed, and each runs briefly (FUZZ_SECONDS, 0 builds only;
# FUZZ_CHECK=0 leaves the step out).
# The check builds unoptimised in its own folder, with line tables only for its debug information (file
# and line in every sanitizer report), so that it stays cheap on a small machine and leaves the optimised
# fuzzing folder to scripts/fuzz.sh. The example HTTPS server and the TLS tests below reuse its objects.
if [ "${FUZZ_CHECK:-1}" != 0 ]; then
  B=${FUZZ_BUILD_DIR:-build-fuzz-check}
  export FUZZ_BUILD_TYPE=${FUZZ_BUILD_TYPE:-Debug}
  export FUZZ_CMAKE_ARGS=${FUZZ_CMAKE_ARGS:--DBC_DEBUG_INFO=lines}
  step "sanitizer build (fuzzers, tls)" \
    env FUZZ_BUILD_DIR="$B" FUZZ_EXTRA_TARGETS="tls_server tls_tests" bash scripts/fuzz.sh 0
  step "fuzz targets (${FUZZ_SECONDS:-10} s each)" \
    env FUZZ_BUILD_DIR="$B" bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
  # The example HTTPS server under AddressSanitizer, driven by real clients and hostile input.
  step "sanitizer HTTPS server" env ASAN_BUILD_DIR="$B" bash scripts/asan_tls_server.sh
  # The TLS client component and HTTPS through the HTTP client under AddressSanitizer and
  # UndefinedBehaviorSanitizer (leaks included).
  step "sanitizer TLS client tests" \
    bash -c "cd '$B/tls' && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./tls_tests --gtest_filter='SSLClient*:Https*'"
fi
