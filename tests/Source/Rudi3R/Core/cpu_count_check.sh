#!/usr/bin/env bash
# The engine's CPU counts against what nproc and lscpu report for this machine.
set -euo pipefail
tool=$1
read -r physical logical < <("$tool" cpus)
want_logical=$(nproc --all)
want_physical=$(lscpu -p=core | grep -v '^#' | sort -u | wc -l)
echo "engine: $physical physical, $logical logical; nproc --all: $want_logical; lscpu cores: $want_physical"
[ "$logical" = "$want_logical" ] || { echo "logical CPU count differs"; exit 1; }
[ "$physical" = "$want_physical" ] || { echo "physical CPU count differs"; exit 1; }
