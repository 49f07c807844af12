#!/usr/bin/env bash
# zarnel-relay with too few file descriptors: every client is served or
# refused, or the run ends with its report; never a crash or a hang.
# Usage: faults.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

nginx_port=$(free_port)
mkdir -p "$WORK/www"
echo 'hello' >"$WORK/www/hello.txt"
start_nginx "$nginx_port" 1

# HTTP, and TCP, whose legs fall back to their buffers when no pipe can be
# made.
for protocol in 0 3; do
  ini="$WORK/zarnel-$protocol.ini"
  relay_port=$(free_port)
  printf '[Options]\nPortIn=%s\nAddressOut=127.0.0.1\nPortOut=%s\nTimeout=5\nProtocol=%s\n' \
    "$relay_port" "$nginx_port" "$protocol" >"$ini"
  # 24 descriptors: the standard three, the run's own few, and room for
  # only a handful of pairs.
  (ulimit -n 24 && exec "$ZARNEL_RELAY" --quiet --config "$ini") >"$WORK/relay-$protocol.log" 2>&1 &
  relay=$!
  wait_port "$relay_port"

  "$PYTHON" - "$relay_port" >"$WORK/clients-$protocol.log" 2>&1 <<'PY'
import socket, sys, threading, time
port = int(sys.argv[1])
served = refused = 0
lock = threading.Lock()
def exchange():
    try:
        s = socket.create_connection(("127.0.0.1", port), 3)
        s.settimeout(5)
        s.sendall(b"GET /hello.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        data = b""
        while True:
            d = s.recv(4096)
            if not d:
                break
            data += d
        return data.endswith(b"hello\n")
    except OSError:
        return False
def client():
    global served, refused
    ok = exchange()
    with lock:
        if ok:
            served += 1
        else:
            refused += 1
# Alone, one client needs two of the free descriptors: it is served. In the
# crowd that follows, whether the run outlives the burst is up to the
# machine's timing.
print("alone", "served" if exchange() else "refused")
threads = [threading.Thread(target=client) for _ in range(40)]
for t in threads:
    t.start()
deadline = time.monotonic() + 120
for t in threads:
    t.join(max(0, deadline - time.monotonic()))
print("served", served, "refused", refused, "hung", sum(t.is_alive() for t in threads))
PY
  check "Protocol=$protocol: no client hung" grep -q 'hung 0$' "$WORK/clients-$protocol.log"
  check "Protocol=$protocol: a client alone was served" grep -q '^alone served$' "$WORK/clients-$protocol.log"

  # The run may have ended by its failure a moment ago while the process is
  # still on its way out, so the outcome is judged once it has exited: by its
  # status and its report, not by whether it was still there.
  running "$relay" && kill -TERM "$relay"
  for _ in $(seq 1 1200); do
    running "$relay" || break
    sleep 0.05
  done
  if running "$relay"; then
    check "Protocol=$protocol: the relay exited after SIGTERM" false
    kill -KILL "$relay"
  fi
  wait "$relay"
  status=$?
  echo "relay exit status $status"
  if grep -q '^Listen: ' "$WORK/relay-$protocol.log"; then
    # 1 when it ended alone; 0 when the signal came while it still drained its pairs.
    check "Protocol=$protocol: the run ended by its failure, not a crash" test "$status" -eq 1 -o "$status" -eq 0
    check "Protocol=$protocol: the failure was reported" grep -q '^Listen: .*24 Too many open files' "$WORK/relay-$protocol.log"
  else
    check "Protocol=$protocol: the relay kept running and stopped cleanly" test "$status" -eq 0
  fi
  cat "$WORK/clients-$protocol.log"
done

finish
