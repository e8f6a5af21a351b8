#!/usr/bin/env bash
# The graph algorithm benchmark (bench/algorithms.py). Its baselines,
# rustworkx, igraph, and scipy (networkx's pagerank needs it), come from
# bench/requirements.txt through the benchmark set-up (bench/setup.sh). The
# baselines serve this benchmark only; the engine never uses them.
#   bash bench/algorithms.sh PKG_DIR [quick]
set -euo pipefail
cd "$(dirname "$0")/.."
pkg=$1
quick=${2:-}
if ! .venv/bin/python -c 'import rustworkx, igraph, scipy' 2>/dev/null; then
  bash bench/setup.sh
fi
sizes=()
[[ "$quick" == quick ]] && sizes=(--nodes 20000 --rels 200000 --small-nodes 2000 --small-rels 20000
  --match-nodes 20000 --match-rels 100000)
PYTHONPATH="$pkg" .venv/bin/python bench/algorithms.py "${sizes[@]}"
