#!/usr/bin/env bash
# Installs what quarl needs on a Debian machine with Python 3, creates the
# virtual environment .venv with the Python tools, and (unless --deps-only)
# installs quarl into it and runs the example. --with-clang adds the clang
# toolchain that the sanitizer build and the fuzz targets use.
#   bash scripts/setup.sh [--deps-only] [--with-clang]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

deps_only=0
with_clang=0
for arg in "$@"; do
  case $arg in
    --deps-only) deps_only=1 ;;
    --with-clang) with_clang=1 ;;
    *) echo "usage: bash scripts/setup.sh [--deps-only] [--with-clang]" >&2; exit 2 ;;
  esac
done

apt_packages=(g++ cmake ninja-build pkg-config libabsl-dev libre2-dev libicu-dev libgtest-dev tzdata ccache)
# The interpreter's headers and venv support, where the system Python needs them.
if ! python3 -c 'import sysconfig, os, ensurepip; assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' 2>/dev/null; then
  apt_packages+=(python3-dev python3-venv)
fi
# clang with its sanitizer and libFuzzer runtimes, and the symbolizer that
# turns sanitizer reports into file:line.
((with_clang)) && apt_packages+=("clang-$llvm_version" "libclang-rt-$llvm_version-dev" "llvm-$llvm_version")

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  stage "system packages: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  quietly build/logs/apt.log $SUDO apt-get update -qq
  quietly build/logs/apt.log $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "${missing[@]}"
else
  stage "system packages: all present"
fi

python_packages=(scikit-build-core pytest pytest-xdist networkx numpy mypy)
if [[ ! -x .venv/bin/python ]] || ! .venv/bin/python -c 'import scikit_build_core, pytest, xdist, networkx, numpy, mypy' 2>/dev/null; then
  stage "virtual environment .venv: installing ${python_packages[*]}"
  [[ -x .venv/bin/python ]] || python3 -m venv .venv
  quietly build/logs/pip.log .venv/bin/python -m pip install --upgrade pip "${python_packages[@]}"
else
  stage "virtual environment .venv: ready"
fi

((deps_only)) && exit 0

stage "build: quarl into .venv (log in build/logs/setup.log)"
run_logged build build/logs/setup.log .venv/bin/python -m pip install -v .
stage "example: examples/quickstart.py"
.venv/bin/python examples/quickstart.py
echo "Done. Run Python programs with .venv/bin/python, or activate the environment first: source .venv/bin/activate"
