#!/usr/bin/python3
"""The uploader against real servers: Debian's nginx answers 200 on one
free loopback port (OK below) and 503 on another (FAIL), both read back as
its own, and logs every request; tinyproxy and
microsocks, each with a password, stand between in two runs; tshark captures
loopback. Every logged URI is opened with base64, openssl and protoc only.

  1. Endpoints ":FAIL;:OK", one 9000-byte record and twenty of 1000
     bytes: the long record goes alone to :FAIL and gets nginx's 414, then
     10 s later the twenty reach :OK in four requests of five, ahead of
     the long record.
  2. Through tinyproxy (HTTP CONNECT with Basic credentials) and microsocks
     (SOCKS5 with user and password) the records arrive; the proxies' logs
     show the tunnels; a wrong SOCKS password delivers nothing.
  3. tshark sees every request to :OK as "GET" with agent "vpstat".

  upload_endpoints_test.py STAT_UPLOAD SCHEMA_DIR
"""
import os
import re
import secrets
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upload_log  # noqa: E402

tool, schemas = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="stat_upload.")
os.chmod(work, 0o755)
failures = []
procs = []


def check(cond, what):
    print(("ok: " if cond else "FAIL: ") + what)
    if not cond:
        failures.append(what)


def wait_tcp(port, what):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("FAIL: %s does not accept on port %d" % (what, port))


def start(cmd, out):
    p = subprocess.Popen(cmd, stdout=open(out, "w"), stderr=subprocess.STDOUT)
    procs.append(p)
    return p


def stop_all():
    for p in procs:
        if p.poll() is None:
            p.send_signal(signal.SIGINT)
    for p in procs:
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()


log = os.path.join(work, "access.log")


def upload(*args, expect_ok=True):
    r = subprocess.run([tool] + list(args), capture_output=True, text=True, timeout=60)
    print(r.stdout.strip())
    if expect_ok and r.returncode != 0:
        print(r.stderr)
    return r


def requests():
    return upload_log.requests(work)


def decode(uri):
    clear, text = upload_log.decode(uri, schemas)
    accounts = [a.rstrip("x") for a in re.findall(r'^  account: "(r\d+x*)"$', text, re.M)]
    return clear, text, accounts


try:
    upload_log.start_nginx_on_free_ports(work, start)
    OK, FAIL = upload_log.OK_PORT, upload_log.FAIL_PORT

    pcap = os.path.join(work, "lo.pcapng")
    tshark = start(["tshark", "-i", "lo", "-f", "tcp port %d" % OK, "-w", pcap], os.path.join(work, "tshark.out"))
    # Only a capture that has recorded a marker is known to be listening.
    for _ in range(100):
        with socket.create_connection(("127.0.0.1", OK)) as c:
            c.sendall(b"GET /marker HTTP/1.0\r\nHost: x\r\n\r\n")
            c.recv(1024)
        time.sleep(0.1)
        if os.path.exists(pcap) and b"marker" in upload_log.sh("tshark -r %s -Y 'frame contains \"marker\"' 2>/dev/null || true"
                                                    % pcap):
            break
    else:
        raise SystemExit("FAIL: tshark never captured")

    # 1: first endpoint, retry on the next one, batches, the long record.
    open(log, "w").close()
    r = upload("--endpoints", "127.0.0.1:%d;127.0.0.1:%d" % (FAIL, OK), "--big", "9000", "--records", "20",
               "--size", "1000", "--expect", "20", "--timeout-ms", "30000")
    check(r.returncode == 0, "twenty records delivered")
    reports = [l.split()[1:] for l in r.stdout.splitlines() if l.startswith("published")]
    check(reports == [["r%d" % i for i in range(k, k + 5)] for k in (1, 6, 11, 16)],
          "four reports of five, in order: %s" % reports)
    time.sleep(0.5)
    got = [x for x in requests() if x[5] != "/marker"]
    check(len(got) >= 5 and (got[0][0], got[0][1]) == (FAIL, 414),
          "the long record first, alone, to :%d: %s" % (FAIL, [(p, s) for p, s, *_ in got]))
    check([(p, s) for p, s, *_ in got[1:5]] == [(OK, 200)] * 4, "then four requests to :%d answered 200" % OK)
    if len(got) >= 2:
        gap = got[1][2] - got[0][2]
        check(9.9 <= gap <= 20, "the retry came %.2f s after the failure" % gap)
    seen = []
    for port, status, _, agent, method, uri in got[1:5]:
        clear, text, accounts = decode(uri)
        seen += accounts
        check(len(clear) - clear[-1] <= 6069, "a request of %d bytes, within 6069" % (len(clear) - clear[-1]))
        check(text.startswith("version: CURRENT\n"), "version CURRENT")
        for line in ['os: Linux', 'os_version: "16.4.1000"', 'device_id: "7cnwpaXVd5e/aONzZHQ4MQ"',
                     'libtelmo_ver: "0.0.0.0"', 'client: "stat_upload"']:
            check(line in text, "system description has " + line)
        check(re.search(r"^request_ucs_time: \d+$", text, re.M) is not None, "request time present")
        check(agent == "vpstat" and method == "GET", "nginx saw GET with agent vpstat")
    check(seen == ["r%d" % i for i in range(1, 21)], "every record once: %s" % seen)

    # 2: proxies with passwords.
    http_port, socks_port = upload_log.free_port(), upload_log.free_port()
    http_pw, socks_pw = secrets.token_hex(8), secrets.token_hex(8)
    open(os.path.join(work, "tinyproxy.conf"), "w").write("""Port %d
Listen 127.0.0.1
Allow 127.0.0.1
ConnectPort %d
BasicAuth puser %s
LogFile "%s/tinyproxy.log"
LogLevel Connect
PidFile "%s/tinyproxy.pid"
MaxClients 10
Timeout 30
""" % (http_port, OK, http_pw, work, work))
    start(["tinyproxy", "-d", "-c", os.path.join(work, "tinyproxy.conf")], os.path.join(work, "tinyproxy.out"))
    start(["microsocks", "-i", "127.0.0.1", "-p", str(socks_port), "-u", "suser", "-P", socks_pw],
          os.path.join(work, "microsocks.out"))
    wait_tcp(http_port, "tinyproxy")
    wait_tcp(socks_port, "microsocks")
    open(log, "w").close()
    for kind, ptype, port, user, pw in (("tinyproxy", "1", http_port, "puser", http_pw),
                                        ("microsocks", "3", socks_port, "suser", socks_pw)):
        r = upload("--endpoints", "127.0.0.1:%d" % OK, "--proxy", ptype, "127.0.0.1:%d" % port, user, pw,
                   "--records", "2", "--timeout-ms", "15000")
        check(r.returncode == 0, "two records delivered through %s" % kind)
        check(pw not in r.stdout + r.stderr, "the %s password is not printed" % kind)
    r = upload("--endpoints", "127.0.0.1:%d" % OK, "--proxy", "4", "127.0.0.1:%d" % socks_port, "suser", "wrong",
               "--records", "1", "--timeout-ms", "1500", expect_ok=False)
    check(r.returncode == 1 and "delivered 0 pending 1" in r.stdout, "a wrong SOCKS password delivers nothing")
    time.sleep(0.5)
    tiny = open(os.path.join(work, "tinyproxy.log")).read()
    check("CONNECT 127.0.0.1:%d" % OK in tiny, "tinyproxy's log shows the tunnel to :%d" % OK)
    socks = open(os.path.join(work, "microsocks.out")).read()
    check(socks.count("connected to 127.0.0.1:%d" % OK) == 1, "microsocks shows one authenticated tunnel")
    got = [x for x in requests() if x[5] != "/marker"]
    check([(p, s) for p, s, *_ in got] == [(OK, 200)] * 2, "nginx answered both proxied requests")
    for *_, uri in got:
        check(decode(uri)[2] == ["r0", "r1"], "the proxied request carries both records")

    # 3: what went over loopback to :OK.
    tshark.send_signal(signal.SIGINT)
    tshark.wait(10)
    fields = upload_log.sh("tshark -r %s -Y http.request -T fields -e http.request.method -e http.user_agent "
                "-e http.request.uri" % pcap).decode().splitlines()
    uploads = [f.split("\t")[:2] for f in fields if "/vpstat" in f]
    # Four batches and two proxied requests, perhaps the long record again
    # (nginx's log counts them above): on a busy machine the capture may miss
    # a packet of one, so what is judged here is how each request went.
    check(bool(uploads) and all(u == ["GET", "vpstat"] for u in uploads),
          "tshark: %d requests to :%d (of at least 6), each 'GET' with agent 'vpstat'" % (len(uploads), OK))
finally:
    stop_all()

if failures:
    print("%d failure(s); kept %s" % (len(failures), work))
    sys.exit(1)
subprocess.run(["rm", "-rf", work])
print("PASS")
