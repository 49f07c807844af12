#!/usr/bin/env bash
# zarnel-relay itself: help, refusals, counters, signals and exit codes.
# Usage: relay_runner.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

check "--help describes the runner" bash -c "'$ZARNEL_RELAY' --help | grep -q -- '--config FILE'"
"$ZARNEL_RELAY" --bogus >/dev/null 2>&1
check "an unknown argument exits 2" test $? -eq 2

port=$(free_port)
printf '[Options]\nPortIn=%s\nUseProxy=1\nProxyType=0\nProxyHost=127.0.0.1\nProxyPort=1\nProtocol=1\n' \
  "$port" >"$WORK/refused.ini"
"$ZARNEL_RELAY" --config "$WORK/refused.ini" >/dev/null 2>"$WORK/refused.log"
check "an HTTP proxy with SMTP is refused with exit 2" test $? -eq 2
check "the refusal says why" grep -q 'Only HTTP protocol allowed with HTTP proxy.' "$WORK/refused.log"

# A port another program listens on: the run ends with its report, exit 1.
"$PYTHON" -c "
import signal, socket
s = socket.socket(); s.bind(('127.0.0.1', $port)); s.listen(1); signal.pause()" &
holder=$!
PIDS+=($holder)
wait_port "$port"
printf '[Options]\nPortIn=%s\n' "$port" >"$WORK/busy.ini"
timeout 20 "$ZARNEL_RELAY" --quiet --config "$WORK/busy.ini" >/dev/null 2>"$WORK/busy.log"
check "a failed run exits 1" test $? -eq 1
check "its report is on standard error" grep -q '^Listen: bind() failed: 98 ' "$WORK/busy.log"
kill "$holder"

# Counters once a second, and a clean exit on SIGTERM and on SIGINT.
for signal in TERM INT; do
  port=$(free_port)
  printf '[Options]\nPortIn=%s\n' "$port" >"$WORK/run.ini"
  "$ZARNEL_RELAY" --config "$WORK/run.ini" >"$WORK/run-$signal.log" 2>&1 &
  pid=$!
  wait_port "$port"
  check "counters printed once a second ($signal)" \
    wait_lines "$WORK/run-$signal.log" '^Active Connections: 0  Threads in Pool: ' 2
  kill -s "$signal" "$pid"
  wait "$pid"
  check "SIG$signal stops the relay with exit 0" test $? -eq 0
done

# The settings file beside the executable is the default.
mkdir -p "$WORK/bin"
cp "$ZARNEL_RELAY" "$WORK/bin/zarnel-relay"
port=$(free_port)
printf '[Options]\nPortIn=%s\n' "$port" >"$WORK/bin/zarnel.ini"
"$WORK/bin/zarnel-relay" --quiet >"$WORK/beside.log" 2>&1 &
pid=$!
PIDS+=($pid)
check "zarnel.ini beside the executable is read" wait_port "$port"
kill "$pid"

finish
