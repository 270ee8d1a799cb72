#!/usr/bin/env bash
# The whole CI run (.ci/run) from a fresh clone of this commit, pinned to a
# few cores with the compiler cache off, as a cold CI machine sees it. Prints
# each run's wall time beside the CPU time its two builds took (the builds'
# parallel efficiency: CPU / (wall x cores)), the share of the run each phase
# takes, and the slowest tests, against the budget of 30 minutes on 2 cores
# (the whole run with the video engine, the call windows, statistics, the
# signalling families and the 3D engine in it).
#
#   bench/ci_time/ci_time.sh [--cores 0,1] [--load N] [--runs R] [--budget-min 30]
#
# --load N starts N busy processes on the same cores for the whole run (the
# "loaded two-core machine" case); --runs R repeats the run from a new clone
# each time and says how many passed. Figures measured on a machine shared
# with other work are only an upper bound of the idle machine's.
set -uo pipefail
cores=0,1
load=0
runs=1
budget_min=30
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --budget-min) budget_min=$2; shift 2 ;;
    *) echo "usage: $0 [--cores LIST] [--load N] [--runs R] [--budget-min M]" >&2; exit 2 ;;
  esac
done
src=$(git -C "$(dirname "$0")" rev-parse --show-toplevel) || exit 2
commit=$(git -C "$src" rev-parse HEAD)
ncores=$(taskset -c "$cores" nproc)
work=$(mktemp -d /tmp/ci_time.XXXXXX)
busy=()
stop_load() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  busy=()
}
trap 'stop_load' EXIT
for ((i = 0; i < load; i++)); do
  taskset -c "$cores" bash -c 'while :; do :; done' &
  busy+=($!)
done

echo "commit $commit, cores $cores ($ncores), busy processes $load, $runs run(s), work in $work"
echo "machine load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc --all) cores"
passed=0
for ((run = 1; run <= runs; run++)); do
  dir=$work/run$run
  git clone -q "$src" "$dir" && git -C "$dir" checkout -q "$commit" || exit 2
  start=$(date +%s.%N)
  (cd "$dir" && CCACHE_DISABLE=1 CI=true taskset -c "$cores" bash .ci/run > "$work/run$run.log" 2>&1)
  rc=$?
  wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  [ $rc -eq 0 ] && passed=$((passed + 1))
  times=$dir/build/test_times.txt
  echo
  echo "== run $run: $([ $rc -eq 0 ] && echo passed || echo "FAILED (exit $rc, $work/run$run.log)")"
  awk -v wall="$wall" -v cores="$ncores" -v budget="$budget_min" '
    $1 == "phase" { w[$2] = $3; c[$2] = $4 + $5; order[n++] = $2 }
    END {
      build_wall = w["tsan-build"] + w["main-build"]; build_cpu = c["tsan-build"] + c["main-build"]
      printf "  whole run      %7.1f s wall (%.1f min), %.2f of the %d min budget\n", wall, wall / 60, wall / (60 * budget), budget
      printf "  builds         %7.1f s wall, %7.1f s CPU, parallel efficiency %.0f%% of %d cores\n",
             build_wall, build_cpu, (build_wall > 0 ? 100 * build_cpu / (build_wall * cores) : 0), cores
      for (i = 0; i < n; i++)
        printf "  %-14s %7.1f s wall %7.1f s CPU %5.1f%% of the run\n", order[i], w[order[i]], c[order[i]], 100 * w[order[i]] / wall
    }' "$times"
  echo "  slowest tests:"
  grep '^test ' "$times" | sort -k4,4 -g -r | head -10 \
    | awk '{ printf "    %7.1f s  %s%s %s\n", $4, $2, ($3 == "tsan" ? " (ThreadSanitizer)" : ""), ($5 != "Passed" ? $5 : "") }'
  echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo
echo "$passed of $runs run(s) passed"
[ "$passed" -eq "$runs" ]
