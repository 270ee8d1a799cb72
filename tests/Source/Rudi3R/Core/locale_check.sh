#!/usr/bin/env bash
# Runs the engine's number texts inside a process whose locale writes decimal commas (de_DE, compiled here with
# localedef) and checks that the engine still writes and reads decimal points.
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
localedef -i de_DE -f UTF-8 "$dir/de_DE.utf8" 2>/dev/null || { echo "localedef could not build de_DE.UTF-8"; exit 1; }
out=$(LOCPATH=$dir "$tool" locale de_DE.UTF-8)
echo "$out"
expected="process 2,50
float 1234.5
double 0.25
format 1.5
parse 0.75 1.125
vector 1.5 -2 1e-07"
if [ "$out" != "$expected" ]; then
  echo "engine number texts changed with the process locale"
  exit 1
fi
