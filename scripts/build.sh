#!/usr/bin/env bash
# Plain optimised build of the plug-ins, the host program and the tools, in build/release.
# With BUILD_LOG set, each step's output goes to that file and one line per step is printed
# (the log's last lines are shown when a step fails).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

step() {
  local what=$1
  shift
  if [ -z "${BUILD_LOG:-}" ]; then
    "$@"
    return
  fi
  local start=$SECONDS
  printf '   %s ... ' "$what"
  if "$@" >>"$BUILD_LOG" 2>&1; then
    echo "done ($((SECONDS - start)) s)"
  else
    echo "FAILED (log $BUILD_LOG)"
    # The first errors say why (a configure error comes long before the
    # log's end), the last lines where it stopped.
    { grep -E -A4 'CMake Error|error:|FAILED:' "$BUILD_LOG" | head -n 24 || true; echo ...; tail -n 8 "$BUILD_LOG"; } |
      sed 's/^/   | /'
    return 1
  fi
}

[ -z "${BUILD_LOG:-}" ] || : >"$BUILD_LOG"
step "checking the Debian packages" bash scripts/deps.sh
step "configuring build/release" cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF
step "compiling the plug-ins, the host program and the tools" cmake --build build/release -j"$(nproc)"
