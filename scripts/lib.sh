# Shared by the project's scripts (sourced, not run): stage lines and a build
# that shows its progress but keeps the compiler's output in a log, printed
# whole only when the build fails.

stage() { printf '==> %s\n' "$*"; }

# Progress of a Ninja build read from its status lines ("[n/m] ..."): one
# line rewritten in place on a terminal, a line per tenth elsewhere (CI logs).
_progress() {
  local label=$1 line n m pct shown=-1
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    n=${BASH_REMATCH[1]} m=${BASH_REMATCH[2]}
    pct=$((100 * n / m))
    if [[ -t 1 ]]; then
      printf '\r    %s: %d/%d (%d%%)' "$label" "$n" "$m" "$pct"
    elif ((pct / 10 > shown)); then
      shown=$((pct / 10))
      printf '    %s: %d/%d (%d%%)\n' "$label" "$n" "$m" "$pct"
    fi
  done
  [[ -t 1 && -n ${n:-} ]] && printf '\n'
  return 0
}

# quietly LOG COMMAND...: runs COMMAND with its output in LOG, printed only
# when COMMAND fails.
quietly() {
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 && return 0
  local rc=$?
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
