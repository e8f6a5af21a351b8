#!/usr/bin/env bash
# Builds one libFuzzer target of fuzz/ in the sanitizer build (clang) and
# runs it for SECONDS (default 60) on its corpus, with its dictionary when
# there is one. Extra arguments go to libFuzzer (e.g. -jobs=3 -workers=3).
#   bash scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER OPTIONS...]
#   bash scripts/fuzz.sh --list
# The repository's corpus fuzz/corpus/TARGET is read, never written: inputs
# found while fuzzing go to build/fuzz/TARGET/corpus, and an input that
# breaks an invariant or crashes to build/fuzz/TARGET/; keep such an input
# in fuzz/corpus/TARGET once it is fixed, as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

targets=()
for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
if [[ ${1:-} == --list ]]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
target=${1:-}
if [[ -z $target || ! -f fuzz/$target.cpp ]]; then
  echo "usage: bash scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER OPTIONS...]; targets: ${targets[*]}" >&2
  exit 2
fi
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))

# QUARL_FUZZ_BUILT=1: the caller has built the targets (CI, after the
# sanitizer build); else set up, configure and build this one.
if [[ ${QUARL_FUZZ_BUILT:-0} != 1 ]]; then
  scripts/setup.sh --deps-only --with-clang
  # Several runs may start at once: one configures and builds at a time.
  mkdir -p "$sanitize_dir"
  exec 9>"$sanitize_dir/.fuzz-build.lock"
  flock 9
  configure_sanitize
  run_logged "build fuzz_$target" "$sanitize_dir/fuzz_$target.log" \
    cmake --build "$sanitize_dir" -j "$jobs" --target "fuzz_$target"
  flock -u 9
  exec 9>&-
fi

work=build/fuzz/$target
mkdir -p "$work/corpus" fuzz/corpus/"$target"
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
  -artifact_prefix="$work/")
[[ -f fuzz/$target.dict ]] && options+=(-dict="fuzz/$target.dict")

sanitizer_env
exec "$sanitize_dir/fuzz_$target" "${options[@]}" "$@" "$work/corpus" "fuzz/corpus/$target"
