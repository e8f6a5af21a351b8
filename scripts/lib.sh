# Shared by the project's scripts (sourced, not run): stage lines and a build
# that shows its progress but keeps the compiler's output in a log, printed
# whole only when the build fails.

# A stage line, with the seconds since the script started; the stage before
# it ends with a line giving its own time (stage_done ends the last one).
stage() {
  stage_done
  _stage_name=$*
  _stage_start=$SECONDS
  printf '==> %s  [%d s]\n' "$*" "$SECONDS"
}
stage_done() {
  [[ -n ${_stage_name:-} ]] && printf '    done in %d s: %s\n' $((SECONDS - _stage_start)) "$_stage_name"
  _stage_name=
  return 0
}

# heartbeat LABEL: passes its input through and says "still running" after
# 20 quiet seconds (see scripts/heartbeat.py).
heartbeat() { python3 "$(dirname "${BASH_SOURCE[0]}")/heartbeat.py" "$@"; }

# Progress of a Ninja build read from its status lines ("[n/m] ..."): one
# line rewritten in place on a terminal, elsewhere (CI logs) a line per tenth
# and at least one every 20 seconds; a long compile keeps the line moving.
_progress() {
  local label=$1 line n=0 m=0 pct=0 shown=-1 start=$SECONDS last=$SECONDS rc
  while true; do
    if IFS= read -r -t 5 line; then
      [[ $line =~ ^[[:space:]]*\[([0-9]+)/([0-9]+)\] ]] || continue
      n=${BASH_REMATCH[1]} m=${BASH_REMATCH[2]}
      ((n > 0)) || continue
      pct=$((100 * n / m))
    else
      rc=$?
      ((rc > 128)) || break # end of input; otherwise a quiet moment
    fi
    ((m > 0)) || continue
    if [[ -t 1 ]]; then
      printf '\r    %s: %d/%d (%d%%) %d s ' "$label" "$n" "$m" "$pct" $((SECONDS - start))
    elif ((pct / 10 > shown || SECONDS - last >= 20)); then
      shown=$((pct / 10))
      last=$SECONDS
      printf '    %s: %d/%d (%d%%) %d s\n' "$label" "$n" "$m" "$pct" $((SECONDS - start))
    fi
  done
  [[ -t 1 ]] && ((m > 0)) && printf '\n'
  return 0
}

# quietly LOG COMMAND...: runs COMMAND with its output in LOG, printed only
# when COMMAND fails.
quietly() {
  local log=$1
  shift
  local -
  set +e
  mkdir -p "$(dirname "$log")"
  ("$@" >"$log" 2>&1) | heartbeat "$(basename "$1")"
  local rc=${PIPESTATUS[0]}
  ((rc == 0)) && return 0
  cat "$log"
  echo "failed (exit $rc): $*"
  return "$rc"
}

# run_logged LABEL LOG COMMAND...: runs COMMAND with its output in LOG,
# showing build progress; prints LOG when COMMAND fails, and else says how
# many compiler warnings it holds.
run_logged() {
  local label=$1 log=$2
  shift 2
  # A failure must reach the report below, also in scripts run with set -e.
  local -
  set +e
  mkdir -p "$(dirname "$log")"
  "$@" 2>&1 | tee "$log" | _progress "$label"
  local rc=${PIPESTATUS[0]}
  if ((rc != 0)); then
    cat "$log"
    echo "$label failed (exit $rc); the log above is also in $log"
    return "$rc"
  fi
  local warnings
  warnings=$(grep -c 'warning:' "$log" || true)
  ((warnings > 0)) && echo "    $label: $warnings compiler warning(s), see $log"
  return 0
}

# The clang toolchain of the sanitizer build and the fuzz targets (Debian's
# versioned packages: clang-19, libclang-rt-19-dev, llvm-19).
llvm_version=19

# Parallel jobs of builds and test runners (QUARL_JOBS overrides).
jobs=${QUARL_JOBS:-$(nproc)}

# configure DIR [CMAKE ARGS...]: configures a Ninja build of the repository
# in DIR against .venv's interpreter; QUARL_WERROR=1 (CI) turns warnings into
# errors; QUARL_UNITY=0 compiles every source file alone (quicker rebuilds
# while working on one area; the default compiles a directory as one unit,
# the least work from scratch).
configure() {
  local dir=$1
  shift
  quietly "$dir/configure.log" cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUARL_WERROR="${QUARL_WERROR:-0}" -DQUARL_UNITY="${QUARL_UNITY:-1}" \
    -DPython_EXECUTABLE="$PWD/.venv/bin/python" "$@"
}

# The sanitizer build (ASan and UBSan, clang): the C++ tests, the extension
# module and the fuzz targets, all in one build directory.
sanitize_dir=build/sanitize
configure_sanitize() {
  configure "$sanitize_dir" -DCMAKE_CXX_COMPILER="clang++-$llvm_version" -DQUARL_FUZZ=ON
}

# Sanitizer settings for running what the sanitizer build made: reports stop
# the program with a stack of file:line, leaks are reported at exit, and an
# allocation too large for the sanitizer's allocator fails the way it does
# without it (std::bad_alloc) instead of ending the program.
asan_common="halt_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
sanitizer_env() {
  export ASAN_SYMBOLIZER_PATH="/usr/lib/llvm-$llvm_version/bin/llvm-symbolizer"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export ASAN_OPTIONS="$asan_common:detect_leaks=1"
}

# The same for the Python interpreter running the sanitizer-built module: the
# sanitizer's runtime loaded first, and Python's own allocator replaced by
# malloc so the sanitizer sees every allocation. Leak detection is off there:
# the interpreter keeps its objects at exit on purpose, and the C++ tests
# check the engine for leaks.
python_sanitizer_env() {
  sanitizer_env
  export LD_PRELOAD="$("clang++-$llvm_version" -print-file-name=libclang_rt.asan-x86_64.so)"
  export PYTHONMALLOC=malloc
  export QUARL_SANITIZED=1  # tests that cannot run under the sanitizers skip
  export ASAN_OPTIONS="$asan_common:detect_leaks=0"
}
