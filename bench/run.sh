#!/usr/bin/env bash
# Measures Zarnel side by side with direct loopback, socat and HAProxy in one run
# and prints the medians with each forwarder's ratio to direct.
#   REPEAT=3 DURATION=5s ZARNEL_RELAY=/path/to/zarnel-relay bench/run.sh
set -uo pipefail

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$bench/.." && pwd)
REPEAT=${REPEAT:-3}
DURATION=${DURATION:-5s}
names=(direct zarnel socat haproxy-1t haproxy-mt)

say() { printf '[bench] %s\n' "$*" >&2; }

"$repo/scripts/install-deps.sh" test || { say "installing the peers failed"; exit 1; }

relay=${ZARNEL_RELAY:-}
if [[ -z $relay ]]; then
  relay=$repo/build-bench/ui/relay/zarnel-relay
  # Others edit the tree while this runs; a failed build is usually a half-saved file.
  built=0
  for attempt in 1 2 3 4 5; do
    if cmake -S "$repo" -B "$repo/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DZARNEL_BUILD_TESTS=OFF -DZARNEL_BUILD_UI=OFF >/dev/null &&
       cmake --build "$repo/build-bench" -j >/dev/null; then
      built=1
      break
    fi
    say "build attempt $attempt failed; retrying in 20 s"
    sleep 20
  done
  if [[ $built -eq 0 ]]; then
    say "could not build; pass a built binary as ZARNEL_RELAY=/path"
    exit 1
  fi
fi
[[ -x $relay ]] || { say "no executable at $relay"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zarnel-bench.XXXXXX")
pids=()

cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    # socat forks one child per connection.
    pkill -TERM -P "$pid" 2>/dev/null
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The small file carries a token of this run, so a reply from someone else's
# server that grabbed the same port is not taken for ours.
mkdir -p "$work/www" "$work/temp"
token=$(basename "$work")
printf '%-99s\n' "zarnel-bench $token" > "$work/www/small.txt"
dd if=/dev/zero of="$work/www/big.bin" bs=1M count=256 status=none
big_size=$((256 * 1024 * 1024))

ready() {  # ready PORT PID
  local _
  for _ in $(seq 50); do
    kill -0 "$2" 2>/dev/null || return 1
    [[ $(curl -s --max-time 2 "http://127.0.0.1:$1/small.txt") == "zarnel-bench $token"* ]] && return 0
    sleep 0.1
  done
  return 1
}

declare -A port alive
pid_of=()

# start NAME LOG COMMAND...; the command's port is already in port[NAME].
start() {
  local name=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  if ready "${port[$name]}" "$pid"; then
    alive[$name]=$pid
    say "$name listening on 127.0.0.1:${port[$name]} (pid $pid)"
  else
    say "$name did not start; its column is n/a. Its output:"
    sed 's/^/    /' "$log" >&2
  fi
}

temp_paths=""
nginx_flags=$(nginx -V 2>&1)
for module in client_body proxy fastcgi uwsgi scgi; do
  [[ $nginx_flags == *"--without-http_${module}_module"* ]] && continue
  temp_paths+="    ${module}_temp_path $work/temp/$module;"$'\n'
done

nginx_port=$(free_port)
sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$nginx_port|g" "$bench/nginx.conf.in" |
  awk -v paths="$temp_paths" '/@TEMP_PATHS@/ { printf "%s", paths; next } { print }' > "$work/nginx.conf"
port[direct]=$nginx_port
start direct "$work/nginx.out" nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log"
[[ -n ${alive[direct]:-} ]] || { say "nginx is needed for every column"; exit 1; }

port[zarnel]=$(free_port)
cat > "$work/zarnel.ini" <<INI
[Options]
PortIn=${port[zarnel]}
AddressOut=127.0.0.1
PortOut=$nginx_port
Protocol=0
Timeout=30
BufSize=48
INI
start zarnel "$work/zarnel.out" "$relay" --quiet --config "$work/zarnel.ini"

port[socat]=$(free_port)
start socat "$work/socat.out" socat -b 49152 \
  "TCP-LISTEN:${port[socat]},bind=127.0.0.1,reuseaddr,fork,backlog=1024" "TCP:127.0.0.1:$nginx_port"

haproxy_config() {  # haproxy_config PORT NBTHREAD_LINE
  cat <<CFG
global
    maxconn 4096
$2
defaults
    mode tcp
    timeout connect 5s
    timeout client 30s
    timeout server 30s

frontend bench
    bind 127.0.0.1:$1
    default_backend nginx

backend nginx
    server nginx 127.0.0.1:$nginx_port
CFG
}
port[haproxy-1t]=$(free_port)
haproxy_config "${port[haproxy-1t]}" "    nbthread 1" > "$work/haproxy-1t.cfg"
start haproxy-1t "$work/haproxy-1t.out" haproxy -f "$work/haproxy-1t.cfg" -db
port[haproxy-mt]=$(free_port)
haproxy_config "${port[haproxy-mt]}" "" > "$work/haproxy-mt.cfg"
start haproxy-mt "$work/haproxy-mt.out" haproxy -f "$work/haproxy-mt.cfg" -db

seconds=${DURATION%s}
[[ $DURATION == *m ]] && seconds=$((${DURATION%m} * 60))
[[ $seconds =~ ^[0-9]+$ ]] || seconds=60
limit=$((seconds + 30))

samples=$work/samples
notes=$work/notes
: > "$samples"
: > "$notes"

# Every forwarder is checked before each measurement; one that died is reported once.
check_alive() {
  local name=$1 pid=${alive[$1]:-}
  [[ -n $pid ]] || return 1
  kill -0 "$pid" 2>/dev/null && return 0
  wait "$pid" 2>/dev/null
  echo "$name (pid $pid) exited during the run with status $?; its output follows" >> "$notes"
  sed 's/^/    /' "$work/$name.out" >> "$notes" 2>/dev/null
  unset "alive[$name]"
  return 1
}

bulk() {  # bulk NAME REP
  local name=$1 out
  out=$(curl -s --max-time 120 -o /dev/null -w '%{speed_download} %{size_download} %{http_code}' \
        "http://127.0.0.1:${port[$name]}/big.bin")
  local speed size code
  read -r speed size code <<<"$out"
  if [[ $code == 200 && $size == "$big_size" ]]; then
    awk -v s="$speed" -v n="$name" 'BEGIN { printf "%s bulk %.3f\n", n, s / 1e6 }' >> "$samples"
  else
    echo "$name, repetition $2: bulk download got ${size:-0} of $big_size bytes (HTTP ${code:-none})" >> "$notes"
  fi
}

to_ms() {  # wrk prints 12.34us, 1.20ms, 2.00s or 1.00m
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n *= 1; else if (v ~ /m$/) n *= 60000; else if (v ~ /s$/) n *= 1000
    printf "%.4f", n }'
}

keepalive() {  # keepalive NAME REP THREADS CONNECTIONS
  local name=$1 rep=$2 threads=$3 conns=$4 out rps p99 errors
  out=$(timeout -k 5 "$limit" wrk -t"$threads" -c"$conns" -d"$DURATION" --latency \
        "http://127.0.0.1:${port[$name]}/small.txt" 2>&1)
  rps=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
  errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | tr '\n' ';')
  if [[ -n $errors ]]; then
    echo "$name, repetition $rep, wrk -t$threads -c$conns: $errors" >> "$notes"
  fi
  if [[ -n $rps && -n $p99 ]]; then
    echo "$name rps$conns $rps" >> "$samples"
    echo "$name p99_$conns $(to_ms "$p99")" >> "$samples"
  else
    echo "$name, repetition $rep, wrk -t$threads -c$conns gave no figures:" >> "$notes"
    sed 's/^/    /' <<<"$out" >> "$notes"
  fi
}

loads=("bulk" "keepalive 1 1" "keepalive 4 16" "keepalive 4 48")
for ((rep = 1; rep <= REPEAT; rep++)); do
  say "repetition $rep of $REPEAT"
  for load in "${loads[@]}"; do
    read -r kind args <<<"$load"
    # The starting column moves each repetition so none always runs first.
    for ((i = 0; i < ${#names[@]}; i++)); do
      name=${names[(i + rep - 1) % ${#names[@]}]}
      check_alive "$name" || continue
      # shellcheck disable=SC2086
      $kind "$name" "$rep" $args
    done
  done
done
for name in "${names[@]}"; do check_alive "$name" >/dev/null; done

echo
echo "Zarnel $relay"
echo "$(nproc) CPUs, $(uname -sr), repetitions: $REPEAT, wrk runs of $DURATION, loopback through nginx $(nginx -v 2>&1 | sed 's|.*/||')"
echo "Medians; in brackets each figure divided by direct. Zarnel admits at most 50 clients, so c48 is its bound."
echo
python3 "$bench/table.py" "$samples" "${names[@]}"
if [[ -s $notes ]]; then
  echo
  echo "Notes:"
  sed 's/^/  /' "$notes"
fi
