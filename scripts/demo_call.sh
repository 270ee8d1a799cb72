#!/usr/bin/env bash
# The demo's call: alice calls bob between two host programs joined by a
# loopback messenger, each plug-in on its own microphone and speaker of a
# private PulseAudio server; they talk in turn (keypad tones, a tone, clicks
# and a sentence each way) and alice hangs up. Prints what the messenger
# relayed, each side's session events in words (events about a medium the
# call does not carry are left out), the keys each side heard, the
# mouth-to-ear delay and the call's set-up time. Each side's recording, page
# log, RTP dumps and the measurements stay in OUT_DIR.
#
#   demo_call.sh PPHOST PLUGIN OUT_DIR [--short]
#   --short: no sentences (a shorter call)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pphost=$1 plugin=$2 call=$3
shift 3
mkdir -p "$call"
rc=0
heard=$(/usr/bin/python3 "$root/tests/corvane/voice_call.py" --loopback --demo --keep "$call" "$@" "$pphost" \
  "$plugin") || rc=$?

echo "-- the messenger (alice's host) relayed:"
grep '^RELAY' "$call/alice.out" | sed 's/^/   /' || true
/usr/bin/python3 "$root/scripts/demo_events.py" "$call/alice.log" "$call/bob.log"
for s in alice bob; do
  tail -n 1 "$call/$s.out" | sed "s/^/-- $s's script: /"
done
echo "$heard"
echo "-- the call's files: $call (each side's recording <side>_heard.wav, page log <side>.log, RTP dumps in <side>/)"
exit $rc
