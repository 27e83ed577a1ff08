#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test: C++ through CTest, then the Python tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
PRELOAD=""
if grep -q '^BC_ASAN:BOOL=ON' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
  # The .NET runtime keeps its allocations until the process ends, so leak reports are off; the
  # interpreter is not instrumented, so the sanitizer runtime (and the C++ runtime it intercepts)
  # must be loaded before it for the module to import.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
fi
(cd "$BUILD_DIR" && ctest --output-on-failure -j "${JOBS:-$(nproc)}")
PY=/usr/bin/python3
[ -x "$PY" ] || PY=$(command -v python3)
if ls tests/python/test_*.py >/dev/null 2>&1; then
  set +e
  LD_PRELOAD="$PRELOAD" PYTHONPATH="$PWD/$BUILD_DIR" "$PY" -m pytest -q tests/python
  rc=$?
  set -e
  # pytest exits 5 when it collects no test; that is not a failure of the project.
  if [ $rc -ne 0 ] && [ $rc -ne 5 ]; then exit $rc; fi
else
  echo "no Python tests yet"
fi
# The libFuzzer targets are built with the clang that scripts/fuzz.sh installs, so that a change the
# fuzz build refuses cannot go unnoticed, and each runs briefly (FUZZ_SECONDS, 0 builds only;
# FUZZ_CHECK=0 leaves the step out).
# The check builds unoptimised in its own folder, so that it stays cheap on a small machine and leaves
# the optimised fuzzing folder to scripts/fuzz.sh.
if [ "${FUZZ_CHECK:-1}" != 0 ]; then
  FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz-check} FUZZ_BUILD_TYPE=${FUZZ_BUILD_TYPE:-Debug} \
    bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
fi
# The example HTTPS server under AddressSanitizer, driven by real clients and hostile input (reuses the
# fuzz check's folder; the same switch leaves it out).
if [ "${FUZZ_CHECK:-1}" != 0 ]; then
  ASAN_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz-check} FUZZ_BUILD_TYPE=${FUZZ_BUILD_TYPE:-Debug} \
    bash scripts/asan_tls_server.sh
fi
# The TLS client component and HTTPS through the HTTP client under AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks included), in the same folder and behind the same switch.
if [ "${FUZZ_CHECK:-1}" != 0 ]; then
  B=${FUZZ_BUILD_DIR:-build-fuzz-check}
  cmake --build "$B" -j "${JOBS:-$(nproc)}" --target tls_tests
  (cd "$B/tls" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./tls_tests --gtest_filter='SSLClient*:Https*')
fi
