#!/usr/bin/env bash
# Installs what quarl needs on a Debian machine with Python 3, creates the
# virtual environment .venv with the Python tools, and (unless --deps-only)
# installs quarl into it and runs the example.
set -euo pipefail
cd "$(dirname "$0")/.."

deps_only=0
[[ "${1:-}" == "--deps-only" ]] && deps_only=1

apt_packages=(g++ cmake ninja-build pkg-config libabsl-dev libre2-dev libicu-dev libgtest-dev tzdata ccache)
# The interpreter's headers and venv support, where the system Python needs them.
if ! python3 -c 'import sysconfig, os, ensurepip; assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' 2>/dev/null; then
  apt_packages+=(python3-dev python3-venv)
fi

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

python_packages=(scikit-build-core pytest networkx numpy)
if [[ ! -x .venv/bin/python ]]; then
  python3 -m venv .venv
fi
if ! .venv/bin/python -c 'import scikit_build_core, pytest, networkx, numpy' 2>/dev/null; then
  .venv/bin/python -m pip install -q --upgrade pip
  .venv/bin/python -m pip install -q "${python_packages[@]}"
fi

((deps_only)) && exit 0

.venv/bin/python -m pip install -q .
.venv/bin/python examples/quickstart.py
