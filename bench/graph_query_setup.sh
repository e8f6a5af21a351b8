#!/usr/bin/env bash
# Installs the baselines of bench/graph_query_bench.py into .venv: Kùzu (the
# pinned version the goals were set against) and networkx. Benchmark only:
# nothing of quarl uses them.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! .venv/bin/python -c 'import kuzu, networkx; assert kuzu.__version__ == "0.11.3"' 2>/dev/null; then
  .venv/bin/python -m pip install -q "kuzu==0.11.3" networkx
fi
