#!/usr/bin/env bash
# Wall time of the demo (scripts/demo.sh) as a new user meets it: first in this
# tree as it is (built already: the build step finds nothing to do, so the time
# is the calls and the frame; goal at most 60 s), then, with --fresh, in a
# fresh clone of HEAD on all cores (packages present, compiler cache off: the
# build from nothing plus the demo). Prints each wall time beside the goal.
#
#   bench/demo_time/demo_time.sh [--fresh]
set -euo pipefail
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
fresh=${1:-}

run() {  # $1 tree; prints the demo's wall seconds, its output in $1/build/demo_time.log
  local start end rc=0
  mkdir -p "$1/build"
  start=$(date +%s.%N)
  CCACHE_DISABLE=1 bash "$1/scripts/demo.sh" >"$1/build/demo_time.log" 2>&1 || rc=$?
  end=$(date +%s.%N)
  [ "$rc" = 0 ] || { echo "the demo failed in $1 (exit $rc), see $1/build/demo_time.log" >&2; return 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }'
}

# Builds once so the first figure is the built tree's.
CCACHE_DISABLE=1 bash "$root/scripts/build.sh" >/dev/null
t=$(run "$root")
printf 'demo from a built tree:          %7.1f s wall (goal <= 60 s: %s)\n' "$t" \
  "$(awk -v t="$t" 'BEGIN { print (t <= 60 ? "met" : "not met") }')"
if [ "$fresh" = --fresh ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # This tree's commit, whichever branch the clone would check out.
  head=$(git -C "$root" rev-parse HEAD)
  git clone -q --no-checkout "$root" "$work/corvane"
  git -C "$work/corvane" checkout -q "$head"
  t=$(run "$work/corvane")
  printf 'demo from a fresh clone of %s, %d cores: %7.1f s wall\n' "${head:0:12}" "$(nproc)" "$t"
fi
