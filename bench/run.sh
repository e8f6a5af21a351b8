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
b=build/bench
run() { echo "== $*"; "$@" || echo "(failed: $?)"; }
if [[ "$quick" == quick ]]; then
  run $b/values_bench 20000
  run $b/parser_bench
  run $b/store_build_bench PropertyGraph
  run $b/snapshot_bench 100000 200000
  echo "== snapshot_bench.py (small)"
  PYTHONPATH="$root/$b/pkg" .venv/bin/python bench/snapshot_bench.py --nodes 100000 --rels 200000 --cls Graph
  echo "== eval_bench.py (small)"
  .venv/bin/python bench/eval_bench.py $b/eval_bench --rows 100000
  echo "== query_bench.py (small)"
  PYTHONPATH="$root/$b/pkg" .venv/bin/python bench/query_bench.py --quick
  echo "== bulk_build.py (small)"
  PYTHONPATH="$root/$b/pkg" .venv/bin/python bench/bulk_build.py --nodes 100000 --rels 200000 --chunk 10000
else
  run $b/values_bench
  run $b/parser_bench
  for store in PropertyGraph NetworKit Rustworkx Graphrs; do run $b/store_build_bench $store; done
  run $b/snapshot_bench
  echo "== snapshot_bench.py"
  PYTHONPATH="$root/$b/pkg" .venv/bin/python bench/snapshot_bench.py
  echo "== bulk_build.py"
  PYTHONPATH="$root/$b/pkg" .venv/bin/python bench/bulk_build.py
  echo "== eval_bench.py"
  .venv/bin/python bench/eval_bench.py $b/eval_bench
  echo "== query_bench.py"
  PYTHONPATH="$root/$b/pkg" .venv/bin/python bench/query_bench.py
  echo "== query_build.py" && PYTHONPATH="$root/$b/pkg" .venv/bin/python bench/query_build.py
fi
run .venv/bin/python bench/functions_bench.py --bin "$b/functions_bench"
run bash bench/algorithms.sh "$root/$b/pkg" "$quick"
echo "== temporal_bench.py"; PYTHONPATH="$root/$b/pkg" .venv/bin/python bench/temporal_bench.py --bin "$b/temporal_bench" ${quick:+--n 100000}
bash bench/graph_query_setup.sh && run env PYTHONPATH="$root/$b/pkg" .venv/bin/python bench/graph_query_bench.py ${quick:+--quick}
