#!/usr/bin/env bash
# Clean-build CPU time of the plug-in targets at two revisions of this tree,
# measured in the same run on the same machine: each revision is exported
# (git archive) into a scratch folder, configured as a release build without
# tests, benchmarks or compiler cache, and its plug-in libraries are built
# from nothing. Prints user+system CPU seconds of each build and their ratio.
#
#   bench/build_time/build_time.sh [BASE_REV [NEW_REV]]   (default: HEAD~1 HEAD)
#   JOBS=4 to set the build's parallelism (default 4).
set -euo pipefail
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
base=${1:-HEAD~1}
new=${2:-HEAD}
jobs=${JOBS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of one clean build of the plug-in targets.
measure() {  # $1 revision, $2 folder name
  local src="$work/$2/src" bld="$work/$2/build"
  mkdir -p "$src"
  git -C "$root" archive "$1" | tar -x -C "$src"
  CCACHE_DISABLE=1 cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
  local targets=(corvane)
  if ninja -C "$bld" -t targets all 2>/dev/null | grep -q '^corvane_cpu:'; then targets+=(corvane_cpu); fi
  # `times` prints the shell's and then its children's user and system time.
  local ticks
  ticks=$(CCACHE_DISABLE=1 bash -c 'ninja -C "$0" -j "$1" "${@:2}" >/dev/null && times' "$bld" "$jobs" "${targets[@]}" |
            tail -1)
  echo "$ticks" | awk '{
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.1f\n", t }'
}

echo "clean build of the plug-in targets, $jobs jobs, no compiler cache"
b=$(measure "$base" base)
printf '  %-12s %s  %8.1f s CPU\n' "$base" "$(git -C "$root" rev-parse --short "$base")" "$b"
n=$(measure "$new" new)
printf '  %-12s %s  %8.1f s CPU\n' "$new" "$(git -C "$root" rev-parse --short "$new")" "$n"
awk -v b="$b" -v n="$n" 'BEGIN { printf "  after / before: %.3f\n", (b > 0 ? n / b : 0) }'
