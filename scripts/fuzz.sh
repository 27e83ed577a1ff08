#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz and runs each for a while.
#   bash scripts/fuzz.sh [seconds per target, default 60] [target names..., default all]
# Seeds come from fuzz/seeds/<target>/ when that folder exists; what a run finds is left in
# build-fuzz/findings/<target>/ (crash-* files are inputs that failed). FUZZ_BUILD_DIR names another
# build folder and FUZZ_BUILD_TYPE its CMake build type (RelWithDebInfo by default; the test run's
# quick check uses Debug, which compiles several times faster). An input that runs longer than
# FUZZ_TIMEOUT seconds (30) counts as a finding, so a hang fails the run instead of stalling it.
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-60}; shift || true
need=()
for p in clang libclang-rt-14-dev cmake ninja-build python3-dev libgtest-dev libgmp-dev rapidjson-dev; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
B=${FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$B/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$B" -G Ninja -DBC_FUZZ=ON -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DCMAKE_BUILD_TYPE="${FUZZ_BUILD_TYPE:-RelWithDebInfo}"
fi
cmake --build "$B" -j "${JOBS:-$(nproc)}" --target fuzzers
[ "$SECS" = 0 ] && exit 0
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do [ -e "$f" ] && targets+=("$(basename "$f" .cpp)"); done
fi
rc=0
for t in "${targets[@]}"; do
  work="$B/findings/$t"; mkdir -p "$work/corpus"
  seeds=(); [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
  echo "== $t ($SECS s)"
  if ! (cd "$work" && "$OLDPWD/$B/fuzz/$t" -max_total_time="$SECS" -timeout="${FUZZ_TIMEOUT:-30}" -print_final_stats=1 corpus "${seeds[@]/#/$OLDPWD/}" 2>log.txt); then
    echo "$t FAILED: see $work/log.txt"; rc=1
  fi
  tail -3 "$work/log.txt" || true
done
exit $rc
