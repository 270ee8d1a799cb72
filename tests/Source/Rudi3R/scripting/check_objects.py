#!/usr/bin/env python3
"""Runs the object, event, global-variable and time proof through script_runner's scene (an instance of Obj.as and
the file ObjGlobals.as, whose setup() runs before two frames), and the test build's factory objects (ObjFactory.as),
and judges the traced rows: who a subscription belongs to, sender-bound subscriptions, the exception list of
UnsubscribeFromAllEventsExcept, event senders and data, case-blind global variables, type names, the frame counter,
the time stamp against this checker's clock (datetime), a timer across a 200 ms sleep against Python's monotonic
clock, weak handles expiring with their objects, and a sender destroyed by its own handler.

Usage: check_objects.py RUNNER TESTBED_RUNNER DATA_DIR
"""
import datetime
import json
import subprocess
import sys
import time

FAILURES = []


def fail(what):
    FAILURES.append(what)


def run(runner, data_dir, arguments):
    started = time.monotonic()
    done = subprocess.run([runner, "--scene"] + arguments + ["--json"], cwd=data_dir, capture_output=True, text=True)
    span_ms = (time.monotonic() - started) * 1000.0
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        fail("%s %s: exit %d\n%s%s" % (runner, arguments, done.returncode, done.stdout[-2000:], done.stderr[-2000:]))
        return None, span_ms
    return json.loads(lines[-1]), span_ms


def rows_of(report):
    rows = {}
    for item in report["trace"]:
        if "=" in item["text"] and " " not in item["text"].split("=", 1)[0]:
            name, value = item["text"].split("=", 1)
            rows[name] = value
    return rows


def expect(rows, want):
    for name, value in want.items():
        if rows.get(name) != value:
            fail("%s: got %r, want %r" % (name, rows.get(name), value))


def check_scene(runner, data_dir):
    report, span_ms = run(runner, data_dir, ["--node-script", "Obj.as:Obj", "--file", "ObjGlobals.as",
                                             "--call", "void setup()", "--frames", "2"])
    if report is None:
        return
    checked_at = datetime.datetime.now()
    rows = rows_of(report)
    texts = [(item["frame"], item["text"]) for item in report["trace"]]
    expect(rows, {
        # Subscriptions made by a method are the instance's, by a file function the file's.
        "instanceHasInstanceOnly": "true", "fileHasProbe": "true", "fileHasInstanceOnly": "false",
        "topLevelSender": "null", "probeCount": "2",
        "boundToClock": "true", "boundToOther": "false", "boundToNull": "false", "boundPlain": "true",
        "anyBound": "false", "anyProbe": "true", "anyNothing": "false", "missingSubscribed": "false",
        "storms": "1",
        "nullKeepsA": "true", "nullKeepsB": "true", "nullKeepsBound": "true",
        "exceptKeepsA": "true", "exceptDropsB": "false", "exceptDropsProbe": "false", "exceptDropsBound": "false",
        "senderFormsKeepA": "true", "allGone": "false",
        "scoreLower": "5", "scoreAfterMap": "7", "globalCount": "1", "unknownEmpty": "true",
        "unknownNotAdded": "false",
        "typeName": "ScriptFile", "typeNameUnknown": "[]", "timeType": "Time", "timeRefs": "true",
        "frameAtSetup": "0", "elapsed": "true",
        "attributeType": "0", "attributeName": "[]", "attributeMode": "3", "attributeEnumNames": "0",
        "attributeDefault": "true", "attributeCopy": "Speed",
        "weakNone": "true 0 0 true", "weakClock": "false true true"})
    # Both handlers of "Probe" ran once and saw the file as the sender; the one bound to the clock saw the clock.
    for text in ("instanceProbe sender=ScriptFile", "fileProbe sender=ScriptFile", "fileBound sender=Time",
                 "fileNamed", "fileKept a"):
        if sum(1 for _, t in texts if t == text) != 1:
            fail("want exactly one %r in the trace" % text)
    if any(t == "fileKept b" for _, t in texts):
        fail("the handler of B ran after UnsubscribeFromAllEventsExcept(['A'])")
    # The storm handler took itself off and sent again: the instance's handler got both sends, the file's one.
    storm = [t for _, t in texts if t.endswith("Storm")]
    if storm != ["instanceStorm", "fileStorm", "instanceStorm"]:
        fail("storm: %r" % storm)
    updates = [(frame, t) for frame, t in texts if t.startswith("update ")]
    want_updates = [(1, "update frameNumber=1 timeStep=0.0333333"), (2, "update frameNumber=2 timeStep=0.0333333")]
    if updates != want_updates:
        fail("updates: %r, want %r" % (updates, want_updates))

    stamp = rows.get("timeStamp", "")
    try:
        stamped = datetime.datetime.strptime(stamp, "%d.%m.%y %H:%M:%S.%f")
        if len(stamp) != 21 or abs((checked_at - stamped).total_seconds()) > 2.0 + span_ms / 1000.0:
            fail("time stamp %r is not within 2 s of %s" % (stamp, checked_at))
    except ValueError:
        fail("time stamp %r does not read as day.month.year hours:minutes:seconds.milliseconds" % stamp)
    epoch = int(rows.get("sinceEpoch", "0"))
    if abs(epoch - time.time()) > 2.0 + span_ms / 1000.0:
        fail("timeSinceEpoch %d is not the clock's %d" % (epoch, time.time()))

    copied, restarted, continued = (int(rows.get(name, "-1")) for name in ("timerCopy", "timerRestarted",
                                                                           "timerOriginal"))
    if not 200 <= copied <= span_ms:
        fail("the copied timer read %d ms across a 200 ms sleep in a run of %.0f ms" % (copied, span_ms))
    if not 0 <= restarted < copied or continued < copied:
        fail("GetMSec(true) restarted the copy at %d ms, the original reads %d ms" % (restarted, continued))

    problems = report["problems"]
    for text in ("ERROR: Null event sender for event ", "ERROR: Event handler function HandleMissing not found in "
                 "ObjGlobals.as"):
        if not any(p.startswith(text) for p in problems):
            fail("the log lacks %r: %r" % (text, problems))


def check_factory(testbed, data_dir):
    report, _ = run(testbed, data_dir, ["--file", "ObjFactory.as", "--call", "void setup()"])
    if report is None:
        return
    expect(rows_of(report), {
        "weakLive": "false 1 4 true", "ptrLive": "true false", "weakGone": "true 0 true", "copyGone": "true true 4",
        "ptrGone": "true Ptr true", "senderBefore": "TestAlpha", "senderDestroyed": "true", "senderAfter": "null",
        "heldAfter": "true", "topLevelAfter": "null"})
    if report["problems"]:
        fail("factory run problems: %r" % report["problems"])


def main():
    runner, testbed, data_dir = sys.argv[1:4]
    check_scene(runner, data_dir)
    check_factory(testbed, data_dir)
    for line in FAILURES[:40]:
        print("FAIL", line)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
