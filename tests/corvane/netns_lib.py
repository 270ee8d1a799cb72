"""Two host programs in their own network namespaces, joined through a third
that routes between them and runs coturn (STUN for both, TURN when asked),
and the page-log helpers the two-host script tests share."""
import json
import os
import subprocess
import sys
import tempfile
import time

TURN_PORT = 3478
RELAY_MIN, RELAY_MAX = 49160, 49359
NET = {"alice": 1, "bob": 2}


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True)


def wait_for(test, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return True
        time.sleep(0.05)
    return False


class Network:
    """alice at 10.77.1.1, bob at 10.77.2.1, the middle namespace at .2 of
    each; names carry `tag` so that parallel tests do not meet."""

    def __init__(self, tag, work):
        self.tag, self.work = tag, work
        self.ns = {"alice": tag + "a", "bob": tag + "b", "mid": tag + "m"}

    @staticmethod
    def host_ip(side):
        return "10.77.%d.1" % NET[side]

    @staticmethod
    def mid_ip(side):
        return "10.77.%d.2" % NET[side]

    def link(self, side):
        """The middle namespace's end of a side's link."""
        return "t%s%d" % (self.tag, NET[side])

    def make(self, mtu=None):
        """`mtu`: the links' MTU (both ends), else the kernel's 1500."""
        for ns in self.ns.values():
            sh("ip", "netns", "add", ns)
            sh("ip", "-n", ns, "link", "set", "lo", "up")
        for side, n in NET.items():
            inner, outer = "v%s%d" % (self.tag, n), self.link(side)
            sh("ip", "link", "add", inner, "netns", self.ns[side], "type", "veth", "peer", "name", outer,
               "netns", self.ns["mid"])
            sh("ip", "-n", self.ns[side], "addr", "add", self.host_ip(side) + "/24", "dev", inner)
            sh("ip", "-n", self.ns["mid"], "addr", "add", self.mid_ip(side) + "/24", "dev", outer)
            for ns, end in ((self.ns[side], inner), (self.ns["mid"], outer)):
                if mtu:
                    sh("ip", "-n", ns, "link", "set", end, "mtu", str(mtu))
                sh("ip", "-n", ns, "link", "set", end, "up")
            sh("ip", "-n", self.ns[side], "route", "add", "default", "via", self.mid_ip(side))
        sh("ip", "netns", "exec", self.ns["mid"], "sysctl", "-qw", "net.ipv4.ip_forward=1")

    def drop(self):
        for ns in self.ns.values():
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)

    def exec_prefix(self, side):
        return ["ip", "netns", "exec", self.ns[side]]

    def relay_only(self, messenger_port):
        """Only the messenger's TCP crosses the middle, and its relays may not
        reach the plug-ins' own addresses."""
        hosts = ", ".join(self.host_ip(s) for s in NET)
        alice = self.host_ip("alice")
        rules = """
table inet corvane {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ip daddr %s tcp dport %d accept
    ip saddr %s tcp sport %d accept
  }
  chain output {
    type filter hook output priority 0; policy accept;
    ip daddr { %s } udp sport %d-%d drop
  }
}
""" % (alice, messenger_port, alice, messenger_port, hosts, RELAY_MIN, RELAY_MAX)
        subprocess.run(self.exec_prefix("mid") + ["nft", "-f", "-"], input=rules, check=True, text=True,
                       capture_output=True)

    def flush_rules(self):
        subprocess.run(self.exec_prefix("mid") + ["nft", "flush", "ruleset"], capture_output=True)

    def turnserver(self, verbose=False, lifetime=None):
        """coturn in the middle namespace; (process, listening in time).
        `verbose`: its log tells each allocation, permission and binding;
        `lifetime`: the longest allocation lifetime it grants (s)."""
        conf = os.path.join(self.work, "turn.conf")
        with open(conf, "w") as f:
            f.write("\n".join(["listening-ip=%s" % self.mid_ip(s) for s in NET] +
                              ["relay-ip=%s" % self.mid_ip("alice"), "listening-port=%d" % TURN_PORT,
                               "min-port=%d" % RELAY_MIN, "max-port=%d" % RELAY_MAX, "lt-cred-mech",
                               "realm=corvane.test", "user=corvane:relay-secret", "no-dtls", "no-tls", "no-cli",
                               "no-rfc5780", "no-stdout-log", "simple-log",
                               "log-file=%s/turn.log" % self.work, "userdb=%s/turn.db" % self.work,
                               "pidfile=%s/turn.pid" % self.work] + (["verbose"] if verbose else []) +
                              (["max-allocate-lifetime=%d" % lifetime] if lifetime else [])) + "\n")
        proc = subprocess.Popen(self.exec_prefix("mid") + ["turnserver", "-c", conf],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        listening = "%s:%d" % (self.mid_ip("alice"), TURN_PORT)
        ok = wait_for(lambda: listening in sh(*self.exec_prefix("mid"), "ss", "-lun", check=False).stdout, 10)
        return proc, ok

    def capture(self, path, log):
        """dumpcap on the middle namespace's links (UDP); (process, started)."""
        ifaces = []
        for side in NET:
            ifaces += ["-i", self.link(side)]
        proc = subprocess.Popen(self.exec_prefix("mid") + ["dumpcap", "-B", "32", "-f", "udp"] + ifaces +
                                ["-w", path, "-q"], stdout=subprocess.DEVNULL, stderr=open(log, "w"))
        ok = wait_for(lambda: "Capturing on" in open(log).read(), 10)
        time.sleep(0.5)  # the filter is in place a moment after dumpcap announces itself
        return proc, ok


STUN_MAGIC = b"\x21\x12\xa4\x42"
SEND_INDICATION, DATA_INDICATION, BINDING_REQUEST = 0x0016, 0x0017, 0x0001
DATA_ATTRIBUTE = 0x0013


def turn_framing(p):
    """(framing, inner datagram) of a UDP payload to or from a TURN server:
    ("channel", data) for ChannelData, ("send"/"data", data) for a Send or
    Data indication, ("stun", STUN message type) for other STUN, ("raw",
    payload) for anything else. A frame whose lengths do not add up is raw."""
    if len(p) >= 4 and 0x40 <= p[0] <= 0x7F:
        n = int.from_bytes(p[2:4], "big")
        return ("channel", p[4:4 + n]) if n <= len(p) - 4 else ("raw", p)
    if len(p) < 20 or p[0] & 0xC0 or p[4:8] != STUN_MAGIC or int.from_bytes(p[2:4], "big") != len(p) - 20:
        return "raw", p
    kind = int.from_bytes(p[0:2], "big")
    if kind not in (SEND_INDICATION, DATA_INDICATION):
        return "stun", kind
    at = 20
    while at + 4 <= len(p):
        attr, n = int.from_bytes(p[at:at + 2], "big"), int.from_bytes(p[at + 2:at + 4], "big")
        if at + 4 + n > len(p):
            break
        if attr == DATA_ATTRIBUTE:
            return ("send" if kind == SEND_INDICATION else "data"), p[at + 4:at + 4 + n]
        at += 4 + (n + 3) // 4 * 4
    return "raw", p


def link_packets(capture):
    """Every IPv4 packet of a capture, fragments unassembled: dicts of time,
    src, dst (ip, port; port None for a later fragment), ip_len, fragment
    (a piece of a larger datagram) and payload (the UDP payload, b"" where
    the frame has none), by tshark."""
    out = subprocess.run(["tshark", "-r", capture, "-o", "ip.defragment:FALSE", "-Y", "ip", "-T", "fields",
                          "-e", "frame.time_epoch", "-e", "ip.src", "-e", "udp.srcport", "-e", "ip.dst",
                          "-e", "udp.dstport", "-e", "ip.len", "-e", "ip.flags.mf", "-e", "ip.frag_offset",
                          "-e", "udp.payload"], capture_output=True, text=True).stdout
    packets = []
    for line in out.splitlines():
        f = line.split("\t") + [""] * 9
        more = f[6] in ("1", "True")
        offset = int(f[7] or 0)
        packets.append({"time": float(f[0]), "src": (f[1], int(f[2]) if f[2] else None),
                        "dst": (f[3], int(f[4]) if f[4] else None), "ip_len": int(f[5] or 0),
                        "fragment": more or offset > 0, "payload": bytes.fromhex(f[8]) if f[8] else b""})
    return packets


def namespaces_or_loopback(tag, what):
    """True when network namespaces can be made here. Otherwise False with a
    note that `what` runs on loopback, or, under CI=true (where they exist),
    a failure that ends the test."""
    probe = Network("%s%d" % (tag, os.getpid() % 100000), tempfile.gettempdir())
    try:
        probe.make()
        return True
    except (subprocess.CalledProcessError, FileNotFoundError) as e:
        if os.environ.get("CI") == "true":
            print("FAIL: network namespaces cannot be made here: %s" % getattr(e, "stderr", e))
            sys.exit(1)
        print("note: network namespaces cannot be made here, %s on loopback" % what)
        return False
    finally:
        probe.drop()


def stop(proc, signal_int=False, timeout=10):
    if proc is None or proc.poll() is not None:
        return
    if signal_int:
        subprocess.run(["kill", "-INT", str(proc.pid)])
    else:
        proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def ice_configuration(side, peer, wait):
    """Page-script lines: once the plug-in asks for the call's allocation
    (a voip_data message), the page hands it the TURN server in the middle
    namespace as an "ice_configuration" for that call."""
    config = {"type": "ice_configuration", "user_id": peer, "sessionGuid": "$guid",
              "ice_servers": [{"urls": ["turn:%s:%d?transport=udp" % (Network.mid_ip(side), TURN_PORT)],
                               "username": "corvane", "credentialType": "password",
                               "credential": "relay-secret"}]}
    return ["expect-page '\"command\":\"voip_data\"' %d" % wait,
            "capture guid voip_data /data/sessionGuid",
            "voipdata 1 " + json.dumps(config, separators=(",", ":"))]


def event_line(peer, code, wait):
    """A page-script line waiting for a session event about `peer`."""
    return "expect-page '\"command\":\"voip_sessionEvent\"' '\"session_event\":%d,' '\"user_id\":\"%s\"' %d" % (
        code, peer, wait)


def page_log(path):
    """The page log's lines (a line being written may be cut: it is left out)."""
    out = []
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                try:
                    out.append(json.loads(line))
                except ValueError:
                    pass
    except OSError:
        pass
    return out


def posted(lines):
    """The payloads the plug-in posted, with the page log line."""
    return [(l, l["payload"]) for l in lines if l.get("dir") == "out" and isinstance(l.get("payload"), dict)]


def session_events(lines):
    return [(p["user_id"], p["session_event"]) for _, p in posted(lines) if p.get("command") == "voip_sessionEvent"]


def sas_of(lines):
    for _, p in posted(lines):
        if "sas" in p:
            return p["sas"]
    return None
