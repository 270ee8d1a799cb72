#!/usr/bin/env bash
# Each plug-in library (both builds when both are made) exports its three
# entry points and nothing else, and holds no test code.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: exports.sh PLUGIN..."; exit 2; }
for lib in "$@"; do
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
expected=$(printf '%s\n' PPP_GetInterface PPP_InitializeModule PPP_ShutdownModule)
if [ "$symbols" != "$expected" ]; then
  echo "unexpected exports of $lib:"
  echo "$symbols"
  exit 1
fi
# The host must not get the plug-in's GL: no gl* export. The build that draws
# through the host's GLES2 pulls in no GLES2 library that could bind the
# plug-in's own calls elsewhere; the build that draws off screen calls
# Mesa's EGL and GLES2 directly.
case "$(basename "$lib")" in
  *corvane_cpu*)
    libraries=$(objdump -p "$lib" | awk '$1 == "NEEDED" {print $2}')
    for needed in libEGL libGLESv2; do
      if ! grep -q "^$needed\." <<<"$libraries"; then
        echo "$lib does not link $needed"
        exit 1
      fi
    done
    if nm -C "$lib" | grep 'glInitializePPAPI'; then
      echo "$lib holds the host GLES2 thunks"
      exit 1
    fi ;;
  *)
    if objdump -p "$lib" | grep -q 'NEEDED.*GLESv2'; then
      echo "$lib links the system GLES2 library"
      exit 1
    fi ;;
esac
# Stand-ins, test doubles and test clocks live under tests/: the shipped
# plug-in holds none (not the stand-in codec tables, not the do-nothing
# application side, not a clock that only moves when told).
# The 3D engine's FakeAddRef and FakeReleaseRef are product code despite the
# name: the no-op reference behaviours of script types whose objects the
# engine owns (the mask renderer brings the script runtime in).
if nm -C "$lib" | grep -E 'StandInVoECodec|StandInViECodec|NullApplication|NullTransportMgr|NullZrtpCallback|FakeClock|(^|[^A-Za-z])Fake[A-Z]|testing::' \
    | grep -vE 'Rudi3R::Fake(AddRef|ReleaseRef)\(void\*\)$'; then
  echo "$lib holds test stand-ins, fakes or test clocks"
  exit 1
fi
echo "$lib: exports OK, no test code"
done
