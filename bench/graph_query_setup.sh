#!/usr/bin/env bash
# The baselines of bench/graph_query_bench.py, Kùzu (the pinned version the
# goals were set against) and networkx, come from bench/requirements.txt
# through the benchmark set-up (bench/setup.sh). Benchmark only: nothing of
# quarl uses them.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! .venv/bin/python -c 'import kuzu, networkx; assert kuzu.__version__ == "0.11.3"' 2>/dev/null; then
  bash bench/setup.sh
fi
