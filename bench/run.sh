#!/usr/bin/env bash
# Runs every benchmark: installs what they need (bench/setup.sh), builds the
# engine and the C++ benchmark programs into build/bench, then runs them and
# the Python benchmarks. Each prints its figures, the baseline it measures in
# the same run, the ratio, and the goal it checks. A benchmark that fails is
# reported and the others still run; the exit status is non-zero when any
# failed. Temporary files live in one directory, removed at exit.
#   bash bench/run.sh [quick]     (quick: smaller inputs, a few minutes)
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

mode=${1:-full}
if [[ $mode != full && $mode != quick ]]; then
  echo "usage: bash bench/run.sh [quick]" >&2
  exit 2
fi

bash bench/setup.sh || exit 1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quarl-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
export TMPDIR=$tmp

stage "build: build/bench"
configure build/bench -DQUARL_BUILD_TESTS=OFF -DQUARL_BUILD_BENCH=ON || exit 1
run_logged build build/bench/build.log cmake --build build/bench -j "$jobs" || exit 1

b=build/bench
failed=()
ran=0
bench() {
  local name=$1
  shift
  stage "$name"
  ran=$((ran + 1))
  "$@"
  local rc=$?
  if ((rc != 0)); then
    echo "    FAILED: $name (exit $rc)"
    failed+=("$name")
  fi
}
py() { PYTHONPATH="$PWD/$b/pkg" .venv/bin/python "$@"; }

if [[ $mode == quick ]]; then
  bench values_bench $b/values_bench 20000
  bench parser_bench $b/parser_bench
  bench store_build_bench $b/store_build_bench 100000 200000
  bench snapshot_bench $b/snapshot_bench 100000 200000 "$tmp/snapshot_bench.json"
  bench snapshot_bench.py py bench/snapshot_bench.py --nodes 100000 --rels 200000 --dir "$tmp"
  bench bulk_build.py py bench/bulk_build.py --nodes 100000 --rels 200000 --chunk 10000
  bench eval_bench.py py bench/eval_bench.py $b/eval_bench --rows 100000
  bench query_bench.py py bench/query_bench.py --quick
  bench functions_bench.py py bench/functions_bench.py --bin $b/functions_bench --n 200000
  bench algorithms.py bash bench/algorithms.sh "$PWD/$b/pkg" quick
  bench temporal_bench.py py bench/temporal_bench.py --bin $b/temporal_bench --n 100000
  bench graph_query_bench.py py bench/graph_query_bench.py --quick
  bench analytics_bench.py py bench/analytics_bench.py --quick
  bench query_build.py py bench/query_build.py --nodes 100000 --rels 200000
  bench durable_write.py py bench/durable_write.py --small 200 --batches 5 --load 100000
  bench interrupt_latency.py py bench/interrupt_latency.py --quick
else
  bench values_bench $b/values_bench
  bench parser_bench $b/parser_bench
  bench store_build_bench $b/store_build_bench
  bench snapshot_bench $b/snapshot_bench 1000000 2000000 "$tmp/snapshot_bench.json"
  bench snapshot_bench.py py bench/snapshot_bench.py --dir "$tmp"
  bench bulk_build.py py bench/bulk_build.py
  bench eval_bench.py py bench/eval_bench.py $b/eval_bench
  bench query_bench.py py bench/query_bench.py
  bench functions_bench.py py bench/functions_bench.py --bin $b/functions_bench
  bench algorithms.py bash bench/algorithms.sh "$PWD/$b/pkg"
  bench temporal_bench.py py bench/temporal_bench.py --bin $b/temporal_bench
  bench graph_query_bench.py py bench/graph_query_bench.py
  bench analytics_bench.py py bench/analytics_bench.py
  bench query_build.py py bench/query_build.py
  bench durable_write.py py bench/durable_write.py
  bench interrupt_latency.py py bench/interrupt_latency.py
fi

if ((${#failed[@]})); then
  echo "benchmarks failed: ${failed[*]}"
fi
echo "benchmarks: $((ran - ${#failed[@]})) passed, ${#failed[@]} failed"
((${#failed[@]} == 0))
