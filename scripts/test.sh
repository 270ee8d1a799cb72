#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer), runs every test, then the ThreadSanitizer run of
# the thread-heavy tests. Both builds check the thread rules at run time. Then
# builds the demo's own configuration (scripts/build.sh) and runs the demo end
# to end. Exits non-zero if anything fails.
# Ends with the wall and CPU time of each phase and the ten slowest tests; the
# same figures go to build/test_times.txt for bench/ci_time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
# Test scripts use Debian's python3 (with python3-numpy, python3-pil), not a
# private interpreter that may come first on PATH.
export PATH="/usr/bin:$PATH"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"

mkdir -p build
times_file=build/test_times.txt
: > "$times_file"
phases=()

# phase NAME COMMAND...: runs the command, recording its wall time and the CPU
# time (user + system) of everything it started. Returns the command's status.
phase() {
  local name=$1 rc=0 t wall user sys
  shift
  t=$(mktemp)
  { TIMEFORMAT="%R %U %S"; time "$@" 2>&4; } 4>&2 2>"$t" || rc=$?
  read -r wall user sys < "$t" || true
  rm -f "$t"
  echo "phase $name ${wall:-0} ${user:-0} ${sys:-0} $rc" >> "$times_file"
  phases+=("$name")
  return $rc
}

# ctest writes its console output to a log as well; the summary reads the
# per-test times from it. Each test but the real-time ones of the lock takes a
# core (cmake/CorvaneBuild.cmake): ctest gets one slot per core and one test
# more than there are cores, so that a real-time test runs beside as many
# CPU-bound ones as there are cores.
run_tests() {
  local dir=$1 log=$2 slots i sep=""
  shift 2
  slots=$(realpath "$dir")/cores.json
  {
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": ['
    for ((i = 0; i < jobs; i++)); do
      printf '%s{"id": "%d", "slots": 1}' "$sep" "$i"
      sep=", "
    done
    printf ']}]}\n'
  } > "$slots"
  ctest --test-dir "$dir" --output-on-failure -j"$((jobs + 1))" --resource-spec-file "$slots" --timeout 900 -O "$log" "$@"
}

summary() {
  # A report line that fails (head closing the pipe early) must not replace
  # the run's own exit status.
  set +e +o pipefail
  local total_wall=0
  echo
  echo "== Time by phase (wall s, CPU s = user + system, share of the run's wall time)"
  total_wall=$(awk '$1 == "phase" { w += $3 } END { printf "%.1f", w }' "$times_file")
  awk -v total="$total_wall" '$1 == "phase" {
      cpu = $4 + $5
      printf "  %-12s %8.1f s wall %8.1f s CPU %5.1f%%%s\n", $2, $3, cpu, (total > 0 ? 100 * $3 / total : 0), ($6 != 0 ? "  (failed)" : "")
    }' "$times_file"
  printf "  %-12s %8.1f s wall\n" total "$total_wall"
  echo "== The ten slowest tests"
  for run in tsan test; do
    [ -f "build/$run/ctest.log" ] || continue
    awk -v run="$run" '/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / && $NF == "sec" {
        for (i = 1; i < NF; i++) if ($i ~ /^#[0-9]+:$/) { name = $(i + 1); break }
        status = "Passed"
        if (index($0, " Passed ") == 0) { status = $0; sub(/.*\*\*\*/, "", status); sub(/ +[0-9.]+ sec$/, "", status); gsub(/ /, "_", status) }
        printf "test %s %s %s %s\n", name, run, $(NF - 1), status
      }' "build/$run/ctest.log" >> "$times_file"
  done
  sort -k4,4 -g -r <(grep '^test ' "$times_file") | head -10 \
    | awk '{ printf "  %8.1f s  %-44s %s%s\n", $4, $2, ($3 == "tsan" ? "(ThreadSanitizer) " : ""), ($5 != "Passed" ? $5 : "") }'
}
trap summary EXIT

status=0
phase packages bash scripts/deps.sh

# ThreadSanitizer first, so the closing lines below are the main run's summary.
cmake -S . -B build/tsan -G Ninja -DCORVANE_TSAN=ON -DCORVANE_THREAD_CHECKS=ON -DCORVANE_BENCH=OFF >/dev/null
phase tsan-build cmake --build build/tsan --target tsan_tests -j"$jobs"
if ctest --test-dir build/tsan -N -L tsan | grep -q "Total Tests: [1-9]"; then
  echo "== ThreadSanitizer run"
  phase tsan-tests run_tests build/tsan build/tsan/ctest.log -L tsan || status=1
fi

echo "== Main run (AddressSanitizer, UndefinedBehaviorSanitizer)"
# Benchmarks measure speed, which a sanitizer build cannot show: not built here.
cmake -S . -B build/test -G Ninja -DCORVANE_SANITIZE=ON -DCORVANE_THREAD_CHECKS=ON -DCORVANE_BENCH=OFF >/dev/null
phase main-build cmake --build build/test -j"$jobs"
phase main-tests run_tests build/test build/test/ctest.log || status=1

# Last, what a newcomer runs first: the README's demo, from its own build
# without tests (a configuration nothing above compiles). It fails when a step
# it reports cannot be done; the figures it prints are not judged.
echo "== The demo (scripts/demo.sh), built as the README's first command builds it"
if phase demo-build env BUILD_LOG="$root/build/demo_build.log" bash scripts/build.sh; then
  phase demo bash scripts/demo.sh || status=1
else
  status=1
fi
exit $status
