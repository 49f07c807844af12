#!/usr/bin/env bash
# zarnel-relay with too few file descriptors: every client is served or
# refused, or the run ends with its report; never a crash or a hang.
# Usage: faults.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

nginx_port=$(free_port)
relay_port=$(free_port)
mkdir -p "$WORK/www"
echo 'hello' >"$WORK/www/hello.txt"
start_nginx "$nginx_port" 1

ini="$WORK/zarnel.ini"
printf '[Options]\nPortIn=%s\nAddressOut=127.0.0.1\nPortOut=%s\nTimeout=5\n' \
  "$relay_port" "$nginx_port" >"$ini"
# 24 descriptors: the standard three, the run's own few, and room for
# only a handful of pairs.
(ulimit -n 24 && exec "$ZARNEL_RELAY" --quiet --config "$ini") >"$WORK/relay.log" 2>&1 &
relay=$!
wait_port "$relay_port"

"$PYTHON" - "$relay_port" >"$WORK/clients.log" 2>&1 <<'PY'
import socket, sys, threading
port = int(sys.argv[1])
served = refused = 0
lock = threading.Lock()
def client():
    global served, refused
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
        ok = data.endswith(b"hello\n")
    except OSError:
        ok = False
    with lock:
        if ok:
            served += 1
        else:
            refused += 1
threads = [threading.Thread(target=client) for _ in range(40)]
for t in threads:
    t.start()
for t in threads:
    t.join(20)
print("served", served, "refused", refused, "hung", sum(t.is_alive() for t in threads))
PY
check "no client hung" grep -q 'hung 0$' "$WORK/clients.log"
check "some clients were served" grep -qE 'served [1-9]' "$WORK/clients.log"

if kill -0 "$relay" 2>/dev/null; then
  kill -TERM "$relay"
  wait "$relay"
  status=$?
  check "the relay kept running and stopped cleanly" test "$status" -eq 0
else
  wait "$relay"
  status=$?
  check "the run ended by its failure, not a crash" test "$status" -eq 1
  check "the failure was reported" grep -q '^Listen: .*24 Too many open files' "$WORK/relay.log"
fi
cat "$WORK/clients.log"
finish
