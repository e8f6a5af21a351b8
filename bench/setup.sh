#!/usr/bin/env bash
# Set-up of the benchmarks: what the test set-up installs (scripts/setup.sh
# --deps-only, which brings networkx since the tests compare against it),
# then the Python packages that only benchmarks use, from
# bench/requirements.txt (baseline engines as benchmarks add them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

scripts/setup.sh --deps-only
if grep -qv '^\s*\(#.*\)\?$' bench/requirements.txt; then
  stage "benchmark packages: bench/requirements.txt"
  quietly build/logs/bench-pip.log .venv/bin/python -m pip install -r bench/requirements.txt
fi
