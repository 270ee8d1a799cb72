#!/usr/bin/python3
"""Two MTU probers over real UDP that refuses to fragment: on loopback the
probes climb 480, 680, 880, 980, 1030 ... and the MTU stops at 1330; across a
veth pair between two network namespaces made here, with the link MTU at
1200, the adopted MTU settles below 1200 (1130: probe data plus the RTCP,
UDP and IP headers must fit the link)."""
import os
import subprocess
import sys

LADDER = [480, 680, 880, 980, 1030, 1080, 1130]


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def run(tool, args):
    out = subprocess.run([tool, "--seconds", "7"] + args, check=True, capture_output=True, text=True,
                         timeout=60).stdout.splitlines()
    probes = [int(l.split()[2]) for l in out if l.startswith("probe A ")]
    mtu = {l.split()[1]: int(l.split()[2]) for l in out if l.startswith("mtu ")}
    adopted = [int(l.split()[2]) for l in out if l.startswith("adopt A ")]
    return probes, mtu, adopted


def sh(*cmd):
    subprocess.run(cmd, check=True, capture_output=True)


def main():
    tool = sys.argv[1]
    probes, mtu, adopted = run(tool, [])
    if probes[:len(LADDER)] != LADDER or mtu.get("A") != 1330 or mtu.get("B") != 1330 or not adopted:
        fail("loopback: probes %s, MTU %s, adopted %s" % (probes[:14], mtu, adopted))
    print("loopback: probes %s ..., MTU %s, adopted %s" % (probes[:12], mtu, adopted))

    ns_a, ns_b = "crvmtu%da" % os.getpid(), "crvmtu%db" % os.getpid()
    try:
        sh("ip", "netns", "add", ns_a)
        sh("ip", "netns", "add", ns_b)
    except (subprocess.CalledProcessError, FileNotFoundError) as e:
        if os.environ.get("CI") == "true":
            fail("network namespaces are not available: %s" % e)
        print("SKIP: network namespaces are not available here (%s)" % e)
        return
    try:
        sh("ip", "link", "add", "veth-" + ns_a[-6:], "netns", ns_a, "type", "veth", "peer", "name",
           "veth-" + ns_b[-6:], "netns", ns_b)
        for ns, dev, addr in ((ns_a, "veth-" + ns_a[-6:], "10.213.0.1/24"), (ns_b, "veth-" + ns_b[-6:], "10.213.0.2/24")):
            sh("ip", "-n", ns, "link", "set", dev, "mtu", "1200")
            sh("ip", "-n", ns, "addr", "add", addr, "dev", dev)
            sh("ip", "-n", ns, "link", "set", dev, "up")
            sh("ip", "-n", ns, "link", "set", "lo", "up")
        probes, mtu, adopted = run(tool, ["--ns-a", ns_a, "--addr-a", "10.213.0.1", "--ns-b", ns_b,
                                          "--addr-b", "10.213.0.2"])
        if probes[:len(LADDER)] != LADDER or mtu.get("A") != 1130 or mtu.get("B") != 1130:
            fail("veth at MTU 1200: probes %s, MTU %s" % (probes[:14], mtu))
        if any(m >= 1200 for m in adopted) or not adopted:
            fail("adopted %s" % adopted)
        print("veth MTU 1200: probes %s ..., MTU %s, adopted %s" % (probes[:10], mtu, adopted))
    finally:
        subprocess.run(["ip", "netns", "del", ns_a], capture_output=True)
        subprocess.run(["ip", "netns", "del", ns_b], capture_output=True)


if __name__ == "__main__":
    main()
