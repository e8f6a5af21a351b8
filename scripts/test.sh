#!/usr/bin/env bash
# Builds quarl once into build/ and runs the whole test suite: the C++ tests
# (ctest) and the Python tests (pytest) against that build. Exits non-zero
# when anything fails or when no test ran.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh --deps-only || exit 1

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
jobs=$(nproc)
mkdir -p build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPython_EXECUTABLE="$root/.venv/bin/python" >build/configure.log 2>&1 \
  || { cat build/configure.log; exit 1; }
cmake --build build -j "$jobs" || exit 1

status=0
ctest_out=$(ctest --test-dir build --output-on-failure -j "$jobs" 2>&1)
ctest_rc=$?
echo "$ctest_out"
if ((ctest_rc != 0)) || ! grep -q "tests passed" <<<"$ctest_out"; then
  echo "ctest failed or ran no test"
  status=1
fi

PYTHONPATH="$root/build/pkg" .venv/bin/python -m pytest -q tests
py_rc=$?
if ((py_rc != 0)); then
  echo "pytest failed (exit $py_rc)"
  status=1
fi
exit $status
