#!/usr/bin/env bash
# The plug-in library exports its three entry points and nothing else.
set -euo pipefail
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
expected=$(printf '%s\n' PPP_GetInterface PPP_InitializeModule PPP_ShutdownModule)
if [ "$symbols" != "$expected" ]; then
  echo "unexpected exports of $lib:"
  echo "$symbols"
  exit 1
fi
# The host must not get the plug-in's GL: no gl* export, and no GLES2 library
# pulled in that could bind the plug-in's own calls elsewhere.
if objdump -p "$lib" | grep -q 'NEEDED.*GLESv2'; then
  echo "$lib links the system GLES2 library"
  exit 1
fi
# Stand-ins and test doubles live under tests/: the shipped plug-in holds none
# (not the stand-in codec tables, not the do-nothing application side).
if nm -C "$lib" | grep -E 'StandInVoECodec|StandInViECodec|NullApplication|NullTransportMgr|NullZrtpCallback'; then
  echo "$lib holds test stand-ins"
  exit 1
fi
echo "exports OK"
