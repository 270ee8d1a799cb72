#!/usr/bin/env bash
# The main job: builds everything and plays a page against the plug-in in the host program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh
echo "demo: nothing to run yet"
