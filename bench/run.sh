#!/usr/bin/env bash
# Runs every benchmark: builds the engine and the C++ benchmark programs into
# build/bench, then runs them and the Python benchmarks. Each prints its own
# ratios against a baseline measured in the same run.
#   bash bench/run.sh [quick]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh --deps-only
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARL_BUILD_TESTS=OFF \
  -DQUARL_BUILD_BENCH=ON -DPython_EXECUTABLE="$root/.venv/bin/python" >/dev/null
cmake --build build/bench -j "$(nproc)" >/dev/null

quick=${1:-}
for prog in build/bench/*_bench; do
  [[ -x "$prog" ]] || continue
  echo "== $(basename "$prog")"
  if [[ "$quick" == quick && "$(basename "$prog")" =~ ^(store_build|snapshot)_bench$ ]]; then
    "$prog" 100000 200000 2>&1 || true
  else
    "$prog" 2>&1 || true
  fi
done
echo "== bulk_build.py"
if [[ "$quick" == quick ]]; then
  PYTHONPATH="$root/build/bench/pkg" .venv/bin/python bench/bulk_build.py --nodes 100000 --rels 200000 --chunk 10000
else
  PYTHONPATH="$root/build/bench/pkg" .venv/bin/python bench/bulk_build.py
fi
