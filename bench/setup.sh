#!/usr/bin/env bash
# Set-up of the benchmarks: what the test set-up installs (scripts/setup.sh
# --deps-only, which brings networkx since the tests compare against it),
# then the Python packages that only benchmarks use, from
# bench/requirements.txt (baseline engines as benchmarks add them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

scripts/setup.sh --deps-only
# A stamp in .venv records the list last installed, so an unchanged list
# costs nothing and a new virtual environment installs it again.
stamp=.venv/bench-requirements.txt
if ! cmp -s bench/requirements.txt "$stamp"; then
  stage "benchmark packages: bench/requirements.txt"
  quietly build/logs/bench-pip.log .venv/bin/python -m pip install -r bench/requirements.txt
  cp bench/requirements.txt "$stamp"
else
  stage "benchmark packages: ready"
fi
