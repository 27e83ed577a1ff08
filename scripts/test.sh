#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test: C++ through CTest, then the Python tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
(cd "$BUILD_DIR" && ctest --output-on-failure -j "${JOBS:-$(nproc)}")
PY=/usr/bin/python3
[ -x "$PY" ] || PY=$(command -v python3)
if ! ls tests/python/test_*.py >/dev/null 2>&1; then
  echo "no Python tests yet"; exit 0
fi
set +e
PYTHONPATH="$PWD/$BUILD_DIR" "$PY" -m pytest -q tests/python
rc=$?
set -e
# pytest exits 5 when it collects no test; that is not a failure of the project.
if [ $rc -ne 0 ] && [ $rc -ne 5 ]; then exit $rc; fi
