#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo against the embedded store.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh >/dev/null
BUILD_DIR=${BUILD_DIR:-build}
PY=/usr/bin/python3
[ -x "$PY" ] || PY=$(command -v python3)
if [ -f examples/demo.py ] && ls "$BUILD_DIR"/bigcommerce*.so >/dev/null 2>&1; then
  PYTHONPATH="$PWD/$BUILD_DIR" exec "$PY" examples/demo.py
fi
echo "Built libraries:"; ls "$BUILD_DIR"/*/lib*.a 2>/dev/null | sed 's/^/  /'
