"""Statistics uploads as a test web server sees them: Debian's nginx set up
to answer 200 on one loopback port and 503 on another (ports nginx itself
holds, read back from the socket table) and to log every request, and the
logged URIs opened with base64, openssl and protoc only.

  python3 upload_log.py serve WORKDIR   runs nginx until killed, its two
      ports written to WORKDIR/ports ("OK FAIL") once it holds them
  python3 upload_log.py ports WORKDIR   prints those two ports
  python3 upload_log.py wait WORKDIR SCHEMA_DIR N FLAG SECONDS
      creates FLAG once the requests answered 200 carry N records in all
      (exit status 1 when SECONDS pass first)
"""
import os
import re
import signal
import socket
import subprocess
import sys
import time
import urllib.parse

# Set by start_nginx_on_free_ports or read_ports.
OK_PORT = FAIL_PORT = 0


def owns(pid, port):
    """Whether process `pid` itself listens on 127.0.0.1:`port` (TCP), as the
    kernel's socket table shows it."""
    out = subprocess.run(["ss", "-H", "-ltnp", "sport = :%d" % port], capture_output=True, text=True).stdout
    return "pid=%d," % pid in out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx_on_free_ports(work, start):
    """nginx (started with `start(command, output)`, which returns the
    process) on two free ports, read back from the socket table as nginx's
    own: a port chosen free may be taken by another program before nginx
    binds it, and then nginx is started again on others. Sets OK_PORT and
    FAIL_PORT; returns the process."""
    global OK_PORT, FAIL_PORT
    for _ in range(5):
        OK_PORT = free_port()
        FAIL_PORT = free_port()
        while FAIL_PORT == OK_PORT:
            FAIL_PORT = free_port()
        proc = start(nginx_command(work), os.path.join(work, "nginx.out"))
        end = time.monotonic() + 10
        while time.monotonic() < end and proc.poll() is None:
            if owns(proc.pid, OK_PORT) and owns(proc.pid, FAIL_PORT):
                return proc
            time.sleep(0.05)
        proc.kill()
        proc.wait()
    raise SystemExit("FAIL: nginx does not hold ports of its own")


def sh(cmd, data=None):
    return subprocess.run(cmd, shell=True, input=data, capture_output=True, check=True).stdout


def nginx_command(work):
    """The nginx command line serving both ports from WORK (logs in WORK/access.log)."""
    open(os.path.join(work, "nginx.conf"), "w").write("""
daemon off;
master_process off;
worker_processes 1;
pid %(w)s/nginx.pid;
error_log %(w)s/error.log warn;
events { worker_connections 64; }
http {
  client_body_temp_path %(w)s/body;
  proxy_temp_path %(w)s/proxy;
  fastcgi_temp_path %(w)s/fastcgi;
  uwsgi_temp_path %(w)s/uwsgi;
  scgi_temp_path %(w)s/scgi;
  log_format up '$server_port $status $msec "$http_user_agent" "$request_method" "$request_uri"';
  access_log %(w)s/access.log up;
  server { listen 127.0.0.1:%(ok)d; location /vpstat { return 200; } location / { return 404; } }
  server { listen 127.0.0.1:%(fail)d; location / { return 503; } }
}
""" % {"w": work, "ok": OK_PORT, "fail": FAIL_PORT})
    return ["nginx", "-p", work, "-c", os.path.join(work, "nginx.conf"), "-e", os.path.join(work, "error.log")]


def requests(work):
    """(port, status, time, agent, method, uri) of every logged request."""
    out = []
    path = os.path.join(work, "access.log")
    if not os.path.exists(path):
        return out
    for line in open(path):
        if not line.endswith("\n"):
            break  # still being written
        m = re.match(r'(\d+) (\d+) ([\d.]+) "(.*)" "(.*)" "(.*)"$', line.strip())
        out.append((int(m.group(1)), int(m.group(2)), float(m.group(3)), m.group(4), m.group(5), m.group(6)))
    return out


def open_payload(rid, data):
    """The request bytes: URL-safe Base64 back to standard, base64 -d, then
    AES-256-CBC with a zero IV under SHA-256 of the id five times (openssl
    checks and strips the PKCS#7 padding)."""
    key = sh("printf '%%s' '%s' | openssl dgst -sha256 -r | cut -c1-64" % (rid * 5)).decode().strip()
    std = data.replace("_", "/").replace("-", "+")
    std += "=" * (-len(std) % 4)
    sealed = sh("base64 -d", std.encode())
    return sh("openssl enc -d -aes-256-cbc -K %s -iv %s" % (key, "0" * 32), sealed)


def decode(uri, schemas):
    """(request bytes, protoc's text) of a logged "/vpstat?id=...&data=..." URI."""
    q = urllib.parse.parse_qs(urllib.parse.urlsplit(uri).query)
    clear = open_payload(q["id"][0], q["data"][0])
    text = sh("protoc -I %s --decode=voip_stat_proto.VoipStatPublishRequest publish_req.proto" % schemas,
              clear).decode()
    return clear, text


def record_blocks(text):
    """The text of each top-level record of a decoded request."""
    return re.split(r"^records \{$", text, flags=re.M)[1:]


def wait_for_records(work, schemas, count, flag, seconds):
    seen = {}
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for port, status, *_, uri in requests(work):
            if (port, status) == (OK_PORT, 200) and uri not in seen:
                seen[uri] = len(record_blocks(decode(uri, schemas)[1]))
        if sum(seen.values()) >= count:
            open(flag, "w").close()
            return True
        time.sleep(0.2)
    return False


def read_ports(work):
    """The ports `serve` wrote to WORK/ports: sets OK_PORT and FAIL_PORT."""
    global OK_PORT, FAIL_PORT
    OK_PORT, FAIL_PORT = (int(p) for p in open(os.path.join(work, "ports")).read().split())


def serve(work):
    """nginx on ports of its own, written to WORK/ports ("OK FAIL") once it
    holds them; runs until nginx ends (or is killed with this process)."""
    proc = start_nginx_on_free_ports(work, lambda cmd, out: subprocess.Popen(cmd, stdout=open(out, "w"),
                                                                             stderr=subprocess.STDOUT))
    with open(os.path.join(work, "ports.new"), "w") as f:
        f.write("%d %d\n" % (OK_PORT, FAIL_PORT))
    os.rename(os.path.join(work, "ports.new"), os.path.join(work, "ports"))
    signal.signal(signal.SIGTERM, lambda *_: (proc.kill(), sys.exit(0)))
    sys.exit(proc.wait())


if __name__ == "__main__" and sys.argv[1:2] == ["serve"]:
    serve(sys.argv[2])
if __name__ == "__main__" and sys.argv[1:2] == ["ports"]:
    read_ports(sys.argv[2])
    print(OK_PORT, FAIL_PORT)
if __name__ == "__main__" and sys.argv[1:2] == ["wait"]:
    work, schemas, count, flag, seconds = sys.argv[2:7]
    read_ports(work)
    sys.exit(0 if wait_for_records(work, schemas, int(count), flag, float(seconds)) else 1)
