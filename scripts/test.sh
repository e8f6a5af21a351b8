#!/usr/bin/env bash
# The whole test suite. Builds quarl with g++ once into build/ and runs the
# C++ tests (ctest) and the Python tests (pytest) against that build; then
# builds it again with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build/sanitize and runs both suites there,
# pytest against the sanitizer-built module. Exits non-zero when anything
# fails, when a sanitizer reports, or when no test ran.
#   QUARL_SANITIZE=0  skip the sanitizer stage (a quicker local run)
#   QUARL_WERROR=1    compiler warnings fail the build (CI)
#   QUARL_JOBS=N      parallel jobs (default: the number of cores)
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# Temporary files of the set-up, the builds and the tests (and of the
# programs they start) go below build/, and Python's byte code caches there
# too: a test run leaves nothing in the system temporary directory or the
# source tree.
rm -rf build/tmp
mkdir -p build/tmp
export TMPDIR="$PWD/build/tmp"
export PYTHONPYCACHEPREFIX="$PWD/build/pycache"

sanitize=${QUARL_SANITIZE:-1}
if ((sanitize)); then
  scripts/setup.sh --deps-only --with-clang || exit 1
else
  scripts/setup.sh --deps-only || exit 1
fi

status=0

# run_ctest DIR: the C++ tests of a build, a line per finished test; the
# whole output when a test fails or none ran.
run_ctest() {
  local log=$1/ctest.log rc
  ctest --test-dir "$1" --output-on-failure -j "$jobs" 2>&1 | tee "$log" |
    grep --line-buffered -E '^ *[0-9]+/[0-9]+ Test' | heartbeat ctest
  rc=${PIPESTATUS[0]}
  if ((rc != 0)) || ! grep -q "tests passed" "$log"; then
    cat "$log"
    echo "ctest failed or ran no test ($1)"
    return 1
  fi
  grep -E "tests passed|Total Test time" "$log"
}

# run_pytest BUILD_DIR [PYTEST ARGS...]: the Python tests against a build's
# module.
run_pytest() {
  local dir=$1 rc
  shift
  # Spread over the cores (pytest-xdist): the sanitizer run is CPU-bound.
  local spread=()
  ((jobs > 1)) && spread=(-n "$jobs")
  PYTHONPATH="$PWD/$dir/pkg" .venv/bin/python -m pytest -q -p no:cacheprovider \
    --basetemp="$PWD/$dir/pytest-tmp" "${spread[@]}" "$@" 2>&1 | heartbeat pytest
  rc=${PIPESTATUS[0]}
  if ((rc != 0)); then
    echo "pytest failed (exit $rc, $dir)"
    return 1
  fi
}

stage "build (g++): build/"
configure build || exit 1
run_logged build build/build.log cmake --build build -j "$jobs" || exit 1
stage "C++ tests"
run_ctest build || status=1
stage "Python tests"
run_pytest build tests || status=1

if ((sanitize)); then
  stage "sanitizer build (clang-$llvm_version, ASan+UBSan): $sanitize_dir"
  configure_sanitize || exit 1
  run_logged "sanitizer build" "$sanitize_dir/build.log" cmake --build "$sanitize_dir" -j "$jobs" || exit 1
  stage "C++ tests under the sanitizers"
  (sanitizer_env && run_ctest "$sanitize_dir") || status=1
  stage "Python tests under the sanitizers"
  (python_sanitizer_env && run_pytest "$sanitize_dir" tests) || status=1
fi
stage_done
exit $status
