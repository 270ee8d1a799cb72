#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer), runs every test, then the ThreadSanitizer run of
# the thread-heavy tests. Both builds check the thread rules at run time. Exits non-zero if anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh

jobs=$(nproc)
# Test scripts use Debian's python3 (with python3-numpy, python3-pil), not a
# private interpreter that may come first on PATH.
export PATH="/usr/bin:$PATH"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"

status=0

# ThreadSanitizer first, so the closing lines below are the main run's summary.
cmake -S . -B build/tsan -G Ninja -DCORVANE_TSAN=ON -DCORVANE_THREAD_CHECKS=ON -DCORVANE_BENCH=OFF >/dev/null
cmake --build build/tsan --target tsan_tests -j"$jobs"
if ctest --test-dir build/tsan -N -L tsan | grep -q "Total Tests: [1-9]"; then
  echo "== ThreadSanitizer run"
  ctest --test-dir build/tsan -L tsan --output-on-failure -j"$jobs" --timeout 900 || status=1
fi

echo "== Main run (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build/test -G Ninja -DCORVANE_SANITIZE=ON -DCORVANE_THREAD_CHECKS=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 900 || status=1
exit $status
