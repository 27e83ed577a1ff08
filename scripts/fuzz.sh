#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz and runs each for a while.
#   bash scripts/fuzz.sh [seconds per target, default 60] [target names..., default all]
# Seeds come from fuzz/seeds/<target>/ when that folder exists; what a run finds is left in
# build-fuzz/findings/<target>/ (crash-* files are inputs that failed). FUZZ_BUILD_DIR names another
# build folder and FUZZ_BUILD_TYPE its CMake build type (RelWithDebInfo by default; the test run's
# quick check uses Debug, which compiles several times faster). An input that runs longer than
# FUZZ_TIMEOUT seconds (30) counts as a finding, so a hang fails the run instead of stalling it.
# FUZZ_JOBS targets run at once (one per processor by default); FUZZ_CMAKE_ARGS are added when the
# folder is configured.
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
    -DCMAKE_BUILD_TYPE="${FUZZ_BUILD_TYPE:-RelWithDebInfo}" ${FUZZ_CMAKE_ARGS:-}
fi
# FUZZ_EXTRA_TARGETS: more targets of the same folder built in the same ninja run (the test run's
# sanitizer checks), so that one scheduler keeps every processor busy.
cmake --build "$B" -j "${JOBS:-$(nproc)}" --target fuzzers ${FUZZ_EXTRA_TARGETS:-}
[ "$SECS" = 0 ] && exit 0
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do [ -e "$f" ] && targets+=("$(basename "$f" .cpp)"); done
fi
# The targets run FUZZ_JOBS at a time (default: one per processor); each libFuzzer run is single-threaded.
run_one() { # target -> exit status; the summary goes to $B/findings/<target>/summary.txt
  local t=$1 work="$BABS/findings/$1" st=0
  mkdir -p "$work/corpus"
  local seeds=(); [ -d "fuzz/seeds/$t" ] && seeds=("$PWD/fuzz/seeds/$t")
  (cd "$work" && "$BABS/fuzz/$t" -max_total_time="$SECS" -timeout="${FUZZ_TIMEOUT:-30}" -print_final_stats=1 corpus "${seeds[@]}" 2>log.txt) || st=1
  { echo "== $t ($SECS s)"; [ $st = 0 ] || echo "$t FAILED: see $work/log.txt"; tail -3 "$work/log.txt" || true; } >"$work/summary.txt"
  return $st
}
BABS=$(cd "$B" && pwd)
JOBS_F=${FUZZ_JOBS:-$(nproc)}
rc=0
declare -A pid_of=()
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$JOBS_F" ]; then wait -n || true; running=$((running - 1)); fi
  run_one "$t" & pid_of[$t]=$!
  running=$((running + 1))
done
for t in "${targets[@]}"; do
  wait "${pid_of[$t]}" || rc=1
  cat "$BABS/findings/$t/summary.txt"
done
exit $rc
