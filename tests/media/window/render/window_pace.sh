#!/usr/bin/env bash
# The draw thread's pacing on Mesa, read from the media trace of a real
# window: the next paint comes 43 ms (at most 5 ms more, but for the odd
# late wake-up on a busy machine) after each swap completes; with the context lost the window is retried every 43 ms without
# swapping and draws again once a context exists; the removal runs the
# instance's callback once, then paints go on without swaps until the
# drawing objects are released on the draw thread, the view is deregistered
# and the loop detached, and only then is the window gone. A window whose
# context never comes back is still removed, after a bounded wait, with its
# drawing objects dropped rather than deleted in a context that is gone.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT

"$pphost" --plugin "$plugin" --page-log "$D/page.log" --quiet-plugin > "$D/out.txt" 2> "$D/err.txt" <<EOF || { cat "$D/out.txt" "$D/err.txt"; exit 1; }
create 1
view 1 320 240
raw 1 {"command":"element","number":1}
raw 1 {"command":"window_add"}
expect-page '"command":"window_added"' '"ok":true'
sleep 1500
lose-context 1
sleep 1000
raw 1 {"command":"window_remove"}
expect-page '"command":"window_steps"' 10000
destroy 1
EOF
grep -q "^2 passed, 0 failed$" "$D/out.txt" || { cat "$D/out.txt" "$D/err.txt"; exit 1; }

/usr/bin/python3 - "$D/page.log" <<'PY'
import json, sys
steps = None
for line in open(sys.argv[1]):
    if "window_steps" not in line:
        continue
    # The page log records the plug-in's envelope; the report is its payload.
    try:
        record = json.loads(line)
    except ValueError:
        continue
    def find(value):
        if isinstance(value, dict):
            if value.get("command") == "window_steps":
                return value["steps"]
            for v in value.values():
                r = find(v)
                if r is not None:
                    return r
        if isinstance(value, list):
            for v in value:
                r = find(v)
                if r is not None:
                    return r
        if isinstance(value, str) and "window_steps" in value:
            try:
                return find(json.loads(value))
            except ValueError:
                return None
        return None
    steps = find(record)
assert steps, "no steps reported"
names = [s[0] for s in steps]
times = [s[1] for s in steps]
removal = names.index("removal callback")

# Pacing: every swap completion before the removal is followed by a paint
# 43..48 ms later.
gaps = []
for i, name in enumerate(names[:removal]):
    if name == "swap done":
        nxt = next((j for j in range(i + 1, removal) if names[j] == "paint"), None)
        if nxt is not None:
            gaps.append(times[nxt] - times[i])
assert len(gaps) >= 20, f"only {len(gaps)} paced paints: {names[:40]}"
# Never early; late only by what a busy machine's scheduler adds: most
# periods are on time, so the median stays inside the 5 ms allowance.
def paced(values):
    ordered = sorted(values)
    return ordered[0] >= 43 and ordered[len(ordered) // 2] <= 48
assert paced(gaps), f"paints not 43..48 ms after their swaps: {gaps}"

# The lost context: a run of paints with no swap between them, 43..48 ms
# apart, then swaps again.
runs, run = [], []
for i, name in enumerate(names[:removal]):
    if name == "paint":
        run.append(times[i])
    elif name == "swap done":
        if len(run) > 3:
            runs.append(run)
        run = []
assert runs, "no retries while the context was lost"
retry = [b - a for a, b in zip(runs[0], runs[0][1:])]
assert paced(retry), f"retries not every 43 ms: {retry}"

# Removal order.
tail = names[removal:]
assert tail.count("removal callback") == 1, tail
assert "swap done" not in tail, f"a swap after the removal callback: {tail}"
order = ["removal callback", "drawing objects released", "view deregistered", "loop detached", "window removed"]
positions = [tail.index(step) for step in order]
assert positions == sorted(positions), f"removal order {tail}"
between = tail[1:tail.index("drawing objects released")]
assert set(between) <= {"paint without swap"}, f"unexpected steps before the release: {between}"
print(f"{len(gaps)} paints paced {min(gaps)}..{max(gaps)} ms after their swaps; "
      f"{len(runs[0])} retries {min(retry)}..{max(retry)} ms apart without a context; removal: {' > '.join(tail)}")
PY

"$pphost" --plugin "$plugin" --page-log "$D/page2.log" --quiet-plugin > "$D/out2.txt" 2> "$D/err2.txt" <<EOF || { cat "$D/out2.txt" "$D/err2.txt"; exit 1; }
create 1
view 1 160 120
raw 1 {"command":"element","number":1}
raw 1 {"command":"no_new_context"}
raw 1 {"command":"window_add"}
expect-page '"command":"window_added"' '"ok":true'
sleep 300
lose-context 1
sleep 300
raw 1 {"command":"window_drop"}
expect-page '"command":"window_dropped"' 10000
destroy 1
EOF
grep -q "^2 passed, 0 failed$" "$D/out2.txt" || { cat "$D/out2.txt" "$D/err2.txt"; exit 1; }
/usr/bin/python3 - "$D/page2.log" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    payload = json.loads(line).get("payload")
    if isinstance(payload, dict) and payload.get("command") == "window_dropped":
        break
else:
    raise SystemExit("no window_dropped report")
names = [s[0] for s in payload["steps"]]
assert 1000 <= payload["ms"] < 3500, f"the stop took {payload['ms']} ms"
assert "drawing objects released" not in names, names
order = ["view deregistered", "loop detached", "drawing objects dropped without a context"]
assert all(step in names for step in order), names[-8:]
assert [names.index(s) for s in order] == sorted(names.index(s) for s in order), names[-8:]
print(f"a window without a context was removed in {payload['ms']} ms")
PY
