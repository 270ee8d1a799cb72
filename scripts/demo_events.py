#!/usr/bin/python3
"""Prints what each side's page heard of the call in words: its session
events in order (media the call did not carry left out), missed calls and
device changes.

usage: demo_events.py ALICE_PAGE_LOG BOB_PAGE_LOG"""
import json
import sys

NAMES = {0: "outgoing call started", 1: "outgoing call started with video", 2: "incoming call offered",
         3: "incoming call offered with video", 4: "the peer accepted", 5: "the peer accepted with video",
         6: "accepted here", 7: "accepted here with video", 20: "connection lost", 21: "connected",
         22: "no audio path", 23: "audio over UDP", 24: "audio over TCP", 25: "audio through a relay",
         26: "no video path", 27: "video over UDP", 28: "video over TCP", 29: "video through a relay",
         30: "ZRTP: secure", 31: "ZRTP: the peer has none", 40: "the peer's audio arrives",
         41: "the peer's audio stopped", 42: "the peer's video arrives", 43: "the peer sends no video",
         128: "ended: the peer hung up or declined", 129: "ended: answered elsewhere", 130: "ended: the peer is busy",
         131: "ended: the peer declined", 132: "ended: no answer", 133: "ended: not answered here",
         135: "ended: no allocation", 136: "ended: never connected", 137: "ended: reconnection failed",
         141: "ended: declined here as busy", 142: "ended: hung up here"}
DEVICES = {0: "microphone", 1: "speaker"}
# Events that say the call carries video, and the ones that only make sense
# when it does (the transport reports a video path for every call).
VIDEO_CALL = {1, 3, 5, 7, 42}
VIDEO_ONLY = {26, 27, 28, 29, 42, 43}


def posted(path):
    out = []
    for line in open(path, encoding="utf-8"):
        try:
            m = json.loads(line)
        except ValueError:
            continue  # a line cut while being written
        if m.get("dir") == "out" and isinstance(m.get("payload"), dict):
            out.append(m["payload"])
    return out


def events(payloads):
    return [p for p in payloads if p.get("command") == "voip_sessionEvent" and isinstance(p.get("session_event"), int)]


def main():
    sides = (("alice", posted(sys.argv[1])), ("bob", posted(sys.argv[2])))
    video = any(e["session_event"] in VIDEO_CALL for _, payloads in sides for e in events(payloads))
    for side, payloads in sides:
        print(f"-- {side}'s page heard:")
        left_out = 0
        for p in payloads:
            if p.get("command") == "voip_sessionEvent":
                e = p.get("session_event")
                if not video and e in VIDEO_ONLY:
                    left_out += 1
                    continue
                print(f"   {e:>3}  {NAMES.get(e, 'event')} (peer {p.get('user_id')})")
            elif p.get("command") == "missed_call":
                print(f"   missed call from {p.get('user_id')} ({p.get('call_id')})")
            elif p.get("command") == "audio_device_volume_changed":
                print(f"        {DEVICES.get(p.get('device_type'), 'device')} volume {p.get('volume', 0) * 100:.0f}%")
            elif p.get("command") == "audio_device_mute_changed":
                print(f"        {DEVICES.get(p.get('device_type'), 'device')} {'muted' if p.get('mute') else 'not muted'}")
        if left_out:
            print(f"   ({left_out} event(s) about a medium this call does not carry left out)")


if __name__ == "__main__":
    main()
