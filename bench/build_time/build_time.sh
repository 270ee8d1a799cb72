#!/usr/bin/env bash
# Clean-build CPU time at two revisions of this tree, measured in the same run
# on the same machine: each revision is exported (git archive) into a scratch
# folder and built from nothing without the compiler cache, in three forms:
#   plug-ins   the plug-in targets of the release build without tests
#   release    that whole release build (what scripts/build.sh and the demo make)
#   ci         the whole tree as the CI run builds it: sanitizers, tests, no benchmarks
# Prints user+system CPU seconds of each build at each revision and their ratio.
#
#   bench/build_time/build_time.sh [BASE_REV [NEW_REV]]   (default: HEAD~1 HEAD)
#   JOBS=4 to set the builds' parallelism (default 4); FORMS="plug-ins release" to
#   measure only some forms (default: all three).
set -euo pipefail
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
base=${1:-HEAD~1}
new=${2:-HEAD}
jobs=${JOBS:-4}
forms=${FORMS:-plug-ins release ci}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

release_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF)
ci_args=(-DCORVANE_SANITIZE=ON -DCORVANE_THREAD_CHECKS=ON -DCORVANE_BENCH=OFF)

# CPU seconds (user + system) of one clean build. $1 revision, $2 form.
measure() {
  local src="$work/$1-$2/src" bld="$work/$1-$2/build" args targets
  mkdir -p "$src"
  git -C "$root" archive "$1" | tar -x -C "$src"
  case $2 in
    plug-ins | release) args=("${release_args[@]}") ;;
    ci) args=("${ci_args[@]}") ;;
  esac
  CCACHE_DISABLE=1 cmake -S "$src" -B "$bld" -G Ninja "${args[@]}" \
    -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
  targets=(all)
  if [ "$2" = plug-ins ]; then
    targets=(corvane)
    if ninja -C "$bld" -t targets all 2>/dev/null | grep -q '^corvane_cpu:'; then targets+=(corvane_cpu); fi
  fi
  # `times` prints the shell's and then its children's user and system time.
  local ticks log="$work/$1-$2.log"
  ticks=$(CCACHE_DISABLE=1 bash -c 'ninja -C "$0" -j "$1" "${@:3}" >"$2" && times' "$bld" "$jobs" "$log" "${targets[@]}" |
            tail -1)
  rm -rf "$work/$1-$2"
  # A build that failed (a full disk, a compile error) gives no figure.
  if [ -z "$ticks" ]; then
    echo "the $2 build of $1 failed:" >&2
    tail -n 15 "$log" >&2
    return 1
  fi
  echo "$ticks" | awk '{
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.1f\n", t }'
}

echo "clean builds, $jobs jobs, no compiler cache: $base ($(git -C "$root" rev-parse --short "$base")) against" \
     "$new ($(git -C "$root" rev-parse --short "$new"))"
printf '  %-9s %12s %12s %15s\n' form "before s CPU" "after s CPU" "after / before"
for form in $forms; do
  b=$(measure "$base" "$form")
  n=$(measure "$new" "$form")
  awk -v f="$form" -v b="$b" -v n="$n" 'BEGIN { printf "  %-9s %12.1f %12.1f %15.3f\n", f, b, n, (b > 0 ? n / b : 0) }'
done
