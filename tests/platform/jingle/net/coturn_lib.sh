# Shared set-up of the coturn script tests, sourced by each of them: a work
# directory removed on every exit together with every process the test
# started, free loopback ports, coturn's configuration, and waits for the
# servers and for tshark that give up after ten seconds instead of hanging.

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh)"
  done
}

# free_ports N M: N distinct ports free for both UDP and TCP (coturn listens
# on both), then M more free for TCP, then the start of a 200-port relay
# range nobody else is likely to use at the same moment.
free_ports() {
  python3 - "$1" "$2" <<'PY'
import random, socket, sys
both, tcp_only = int(sys.argv[1]), int(sys.argv[2])
def free(udp_too):
    while True:
        t = socket.socket(); t.bind(("127.0.0.1", 0)); p = t.getsockname()[1]
        if not udp_too:
            t.close(); return p
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            u.bind(("127.0.0.1", p)); u.close(); t.close(); return p
        except OSError:
            t.close()
ports = []
for i in range(both + tcp_only):
    p = free(i < both)
    while p in ports:
        p = free(i < both)
    ports.append(p)
print(*ports, random.randrange(20000, 60000, 200))
PY
}

# wait_tcp PORT: returns once something accepts on 127.0.0.1:PORT, or fails
# after ten seconds.
wait_tcp() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# turn_conf NAME PORT RELAY_MIN USER PASSWORD: writes $work/NAME.conf for a
# coturn on loopback with long-term credentials that relays to loopback
# peers, logging to $work/NAME.log. Callers append what differs.
turn_conf() {
  cat > "$work/$1.conf" <<CONF
listening-ip=127.0.0.1
relay-ip=127.0.0.1
listening-port=$2
min-port=$3
max-port=$(($3 + 199))
lt-cred-mech
realm=corvane.test
user=$4:$5
allow-loopback-peers
no-dtls
no-cli
no-rfc5780
no-stdout-log
simple-log
verbose
log-file=$work/$1.log
userdb=$work/$1.db
pidfile=$work/$1.pid
CONF
}

# owns PID PROTO PORT: whether process PID itself listens on 127.0.0.1:PORT
# (PROTO t or u), as the kernel's socket table shows it.
owns() {
  ss -H -l"$2"np "sport = :$3" 2>/dev/null | grep -q "pid=$1,"
}

# start_turnserver NAME PORT: runs coturn with $work/NAME.conf and returns
# once coturn itself holds PORT for TCP and UDP (TCP alone for a TLS port), as
# read back from the socket table; sets turn_port to that port. A port chosen
# free may be taken by another program before coturn binds it (coturn then
# keeps retrying, and a connection test would reach the other program): then
# this coturn is stopped and started again on a new free port written into
# its configuration in place of PORT, and callers use $turn_port.
start_turnserver() {
  local name=$1 want=$2 try pid udp=u
  grep -q "^tls-listening-port=$want$" "$work/$name.conf" && udp=
  for try in 1 2 3 4 5; do
    turnserver -c "$work/$name.conf" >"$work/$name.out" 2>&1 &
    pid=$!
    pids+=($pid)
    for _ in $(seq 100); do
      if owns "$pid" t "$want" && { [ -z "$udp" ] || owns "$pid" u "$want"; }; then
        turn_port=$want
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      grep -qs "Cannot bind .* to addr 127.0.0.1:$want$" "$work/$name.log" && break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "coturn ($name) did not get port $want (try $try)"
    local next
    read -r next _ < <(free_ports 1 0)
    sed -i "s/^\(listening-port\|tls-listening-port\)=$want$/\1=$next/" "$work/$name.conf"
    want=$next
  done
  cat "$work/$name.out"
  fail "coturn ($name) does not hold a port of its own"
}

# start_pair_turn NAME PORT RELAY_MIN USER_PREFIX: the STUN and TURN server of
# a pair test: a coturn on PORT without TLS for one user, USER_PREFIX and a
# random number, with a random password. Sets $user, $password and
# $turn_port (the port coturn holds: PORT, or another if PORT was taken) and leaves
# the password in $work/password: the pair programs read it from there, never
# from their command lines, which any user can list. From here on the script
# writes owner-only files (umask 077): the server's configuration, the
# programs' outputs and the captures hold the password too.
start_pair_turn() {
  user="$4$RANDOM"
  password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
  umask 077
  printf '%s\n' "$password" > "$work/password"
  turn_conf "$1" "$2" "$3" "$user" "$password"
  echo "no-tls" >> "$work/$1.conf"
  start_turnserver "$1" "$2"
}

# A capture of loopback traffic to one server port, made with tshark.
capture_pid=
capture_file=
capture_port=
capture_proto=

# Puts a frame that is not STUN on the wire to the captured port: a
# datagram, or a short TCP connection carrying it.
poke() {
  if [ "$capture_proto" = udp ]; then
    printf '\xff%s' "$1" > "/dev/udp/127.0.0.1/$capture_port"
  else
    (exec 3<>"/dev/tcp/127.0.0.1/$capture_port" && printf '\xff%s' "$1" >&3) 2>/dev/null || true
  fi
}

# wait_mark TEXT: pokes until a frame carrying TEXT is in the capture file.
# Loopback frames reach the capture in the order they were sent, so every
# frame sent before is in the file too.
wait_mark() {
  for _ in $(seq 100); do
    poke "$1"
    if tshark -r "$capture_file" -Y "frame contains \"$1\"" 2>/dev/null | grep -q .; then return 0; fi
    sleep 0.1
  done
  fail "the capture never saw the marker $1"
}

# start_capture NAME udp|tcp PORT: captures traffic of PORT (or, when
# capture_filter is set, what that capture filter takes) into
# $work/NAME.pcapng, returning once the capture really records (tshark
# announces itself before its filter is in place).
start_capture() {
  capture_file="$work/$1.pcapng"
  capture_proto=$2
  capture_port=$3
  tshark -i lo -B 64 -f "${capture_filter:-port $3}" -w "$capture_file" -q >"$work/$1.tshark" 2>&1 &
  capture_pid=$!
  pids+=($capture_pid)
  for _ in $(seq 100); do grep -q "Capturing on" "$work/$1.tshark" && break; sleep 0.1; done
  grep -q "Capturing on" "$work/$1.tshark" || { cat "$work/$1.tshark"; fail "tshark did not start"; }
  wait_mark "capture-start-$1"
}

# stop_capture: once everything sent so far is in the file, ends tshark.
stop_capture() {
  wait_mark "capture-end-$RANDOM"
  kill -INT "$capture_pid"
  wait "$capture_pid" || true
}
