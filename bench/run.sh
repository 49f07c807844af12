#!/usr/bin/env bash
# Measures Zarnel side by side with direct loopback, socat, rinetd, HAProxy
# (tcp and http mode) and nginx as a reverse proxy in one run, then Zarnel
# through an HTTP CONNECT and a SOCKS5 proxy against curl using those
# proxies itself, then Zarnel in TCP mode (Protocol=3) beside
# the same forwarders on bulk transfers both ways, wrk and redis-benchmark,
# and prints medians with ratios to direct.
#   REPEAT=3 DURATION=5s ZARNEL_RELAY=/path/to/zarnel-relay bench/run.sh
#   QUICK=1 bench/run.sh      one short repetition, a smoke run
#   MICRO=0 bench/run.sh      without the micro benchmarks at the end
#   ZARNEL_BASE=/path/to/old/zarnel-relay bench/run.sh
#                             a zarnel-base column beside zarnel: before and after in one run
#   TABLES="main" bench/run.sh  only some of the tables (main, proxy, tcp)
set -uo pipefail

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$bench/.." && pwd)
QUICK=${QUICK:-0}
if [[ $QUICK == 1 ]]; then
  REPEAT=${REPEAT:-1}
  DURATION=${DURATION:-1s}
  BULK_MIB=${BULK_MIB:-32}
  BULK_TCP_MIB=${BULK_TCP_MIB:-128}
  REDIS_N=${REDIS_N:-2000}
  MICRO_MIN_TIME=${MICRO_MIN_TIME:-0.05}
fi
REPEAT=${REPEAT:-3}
DURATION=${DURATION:-5s}
BULK_MIB=${BULK_MIB:-256}
BULK_TCP_MIB=${BULK_TCP_MIB:-1024}
REDIS_N=${REDIS_N:-10000}
MICRO=${MICRO:-1}
MICRO_MIN_TIME=${MICRO_MIN_TIME:-0.2}
IDLE_CLIENTS=48
# Every forwarder may open as many descriptors as the system lets it.
ulimit -n "$(ulimit -Hn)" 2>/dev/null
# The many idle clients: two descriptors a pair in a forwarder, with room
# for its own, under its limit.
MANY_IDLE=${MANY_IDLE:-10000}
many_cap=$((($(ulimit -n) - 1000) / 2))
((MANY_IDLE > many_cap)) && MANY_IDLE=$many_cap
TABLES=${TABLES:-main proxy tcp}
ZARNEL_BASE=${ZARNEL_BASE:-}
names=(direct zarnel socat rinetd haproxy-1t haproxy-mt haproxy-http nginx-proxy)
# socat forks a process per connection: thousands of them are not a load it is made for.
many_skip=" socat "
[[ -n $ZARNEL_BASE ]] && names=(direct zarnel zarnel-base "${names[@]:2}")
proxy_names=(direct tinyproxy zarnel-connect dante zarnel-socks5)
tcp_names=(direct zarnel-tcp socat rinetd haproxy-1t haproxy-mt haproxy-splice)
# The TCP table's own columns; its other columns are the main table's forwarders.
tcp_only=(zarnel-tcp haproxy-splice)
wants() { [[ " $TABLES " == *" $1 "* ]]; }
wants tcp || tcp_only=()

say() { printf '[bench] %s\n' "$*" >&2; }

"$repo/scripts/install-deps.sh" test || { say "installing the peers failed"; exit 1; }

# Peers only this benchmark needs; their services must not start on install.
install_extra() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  local sudo=() policy=/usr/sbin/policy-rc.d placed=0 rc=0
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null &&
      "${sudo[@]}" chmod +x "$policy" && placed=1
  fi
  say "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null || rc=1
  [[ $placed -eq 1 ]] && "${sudo[@]}" rm -f "$policy"
  return $rc
}
install_extra rinetd || say "installing rinetd failed; its column will be n/a"
install_extra redis-server redis-tools || say "installing redis failed; its rows will be n/a"

relay=${ZARNEL_RELAY:-}
micro=$repo/build-bench/bench/zarnel_micro_bench
if [[ -z $relay ]]; then
  relay=$repo/build-bench/app/relay/zarnel-relay
  # Others edit the tree while this runs; a failed build is usually a half-saved file.
  built=0
  for attempt in 1 2 3 4 5; do
    if cmake -S "$repo" -B "$repo/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DZARNEL_BUILD_TESTS=OFF -DZARNEL_BUILD_UI=OFF -DZARNEL_BUILD_BENCH=ON >/dev/null &&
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
load_pids=()

stop_pid() {  # stop_pid PID: TERM, then KILL after 5 s
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

cleanup() {
  local pid
  for pid in "${load_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    # socat forks one child per connection.
    pkill -TERM -P "$pid" 2>/dev/null
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do stop_pid "$pid"; done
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
dd if=/dev/zero of="$work/www/big.bin" bs=1M count="$BULK_MIB" status=none
big_size=$((BULK_MIB * 1024 * 1024))

declare -A port alive via
# The TCP rows' routes: bulk_port[NAME] reaches the bulk server and
# redis_port[NAME] redis through NAME, carried by the process started as
# bulk_by[NAME] and redis_by[NAME] (NAME itself where one process has all routes).
declare -A bulk_port redis_port bulk_by redis_by

# curl_to NAME ARGS...: curl with what reaches nginx through NAME. A proxy
# used by curl itself is given in via[NAME]; nginx is then port[NAME].
curl_to() {
  local name=$1
  shift
  # shellcheck disable=SC2086
  curl -s ${via[$name]:-} "$@"
}

ready() {  # ready NAME PID
  local _
  for _ in $(seq 50); do
    kill -0 "$2" 2>/dev/null || return 1
    [[ $(curl_to "$1" --max-time 2 "http://127.0.0.1:${port[$1]}/small.txt") == "zarnel-bench $token"* ]] &&
      return 0
    sleep 0.1
  done
  return 1
}

# start NAME LOG COMMAND...; the port to reach nginx through it is already in port[NAME].
start() {
  local name=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  if ready "$name" "$pid"; then
    alive[$name]=$pid
    if [[ -n ${via[$name]:-} ]]; then
      say "$name ready: curl ${via[$name]} (pid $pid)"
    else
      say "$name listening on 127.0.0.1:${port[$name]} (pid $pid)"
    fi
  else
    say "$name did not start; its column is n/a. Its output:"
    sed 's/^/    /' "$log" >&2
  fi
}

# listening PORT PID: PID lives and something listens on PORT.
listening() {
  local local4 any4 _
  local4=$(printf '0100007F:%04X' "$1")
  any4=$(printf '00000000:%04X' "$1")
  for _ in $(seq 100); do
    kill -0 "$2" 2>/dev/null || return 1
    awk -v a="$local4" -v b="$any4" '($2 == a || $2 == b) && $4 == "0A" { found = 1 } END { exit !found }' \
      /proc/net/tcp && return 0
    sleep 0.1
  done
  return 1
}

# start_listening NAME PORT COMMAND...: for what cannot be asked for the
# small file; ready once it listens on PORT.
start_listening() {
  local name=$1 listen_port=$2
  shift 2
  "$@" >"$work/$name.out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  if listening "$listen_port" "$pid"; then
    alive[$name]=$pid
    say "$name listening on 127.0.0.1:$listen_port (pid $pid)"
  else
    say "$name did not start; its cells are n/a. Its output:"
    sed 's/^/    /' "$work/$name.out" >&2
  fi
}

nginx_flags=$(nginx -V 2>&1)
temp_paths() {  # temp_paths DIR: the temporary paths of the modules built in, under DIR
  local module
  for module in client_body proxy fastcgi uwsgi scgi; do
    [[ $nginx_flags == *"--without-http_${module}_module"* ]] && continue
    printf '    %s_temp_path %s/%s;\n' "$module" "$1" "$module"
  done
}
# fill_conf TEMPLATE OUT PATHS CHUNKED SED-ARGS...: a configuration from its
# template through sed, the @TEMP_PATHS@ and @CHUNKED@ lines replaced by
# PATHS and CHUNKED (either may be empty).
fill_conf() {
  local template=$1 out=$2 paths=$3 chunked=$4
  shift 4
  sed "$@" "$template" |
    awk -v paths="$paths" -v chunked="$chunked" '
      /@TEMP_PATHS@/ { if (paths != "") print paths; next }
      /@CHUNKED@/ { printf "%s", chunked; next }
      { print }' > "$out"
}

# The chunked row: the big file again, but with no length known ahead, so
# that nginx sends it with Transfer-Encoding: chunked. The addition module
# (an empty file added after the body) or else SSI drops the length; with
# sendfile off the file is read through two 32 KiB output buffers, and each
# buffer goes out as one chunk.
: > "$work/www/chunked-tail.txt"
chunked_by=""
if [[ $nginx_flags == *--with-http_addition_module* ]]; then
  chunked_by="addition module"
  chunked_how="            addition_types *;\n            add_after_body /chunked-tail.txt;\n"
elif [[ $nginx_flags != *--without-http_ssi_module* ]]; then
  chunked_by="SSI"
  chunked_how="            ssi on;\n            ssi_types *;\n"
fi
chunked_location=""
if [[ -n $chunked_by ]]; then
  chunked_location="        location /chunked/ {\n            alias $work/www/;\n            gzip off;\n"
  chunked_location+="            chunked_transfer_encoding on;\n            sendfile off;\n"
  chunked_location+="            output_buffers 2 32k;\n$chunked_how        }\n"
fi

nginx_port=$(free_port)
fill_conf "$bench/nginx.conf.in" "$work/nginx.conf" "$(temp_paths "$work/temp")" "$chunked_location" \
  -e "s|@WORK@|$work|g" -e "s|@PORT@|$nginx_port|g"
port[direct]=$nginx_port
start direct "$work/direct.out" nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log"
[[ -n ${alive[direct]:-} ]] || { say "nginx is needed for every column"; exit 1; }

# The chunked row is measured only once nginx is seen to send the file
# chunked: a Transfer-Encoding: chunked header, no Content-Length, and a
# chunk size in hex as the first line of the body (curl --raw keeps it).
chunked_ok=0
chunked_size=""
chunked_why="nginx was built with neither the addition nor the SSI module"
if [[ -n $chunked_by ]]; then
  curl -s --raw -i --max-time 5 "http://127.0.0.1:$nginx_port/chunked/big.bin" 2>/dev/null |
    head -c 4096 | tr -d '\000' > "$work/chunked.head"
  chunked_size=$(awk '/^\r$/ { getline; sub(/\r$/, ""); print; exit }' "$work/chunked.head")
  if grep -qi $'^transfer-encoding: chunked\r$' "$work/chunked.head" &&
     ! grep -qi '^content-length:' "$work/chunked.head" && [[ $chunked_size =~ ^[0-9a-fA-F]+$ ]]; then
    chunked_ok=1
    say "nginx sends /chunked/big.bin chunked ($chunked_by), first chunk $((16#$chunked_size)) bytes"
  else
    chunked_why="nginx did not send /chunked/big.bin chunked (with the $chunked_by); its reply began:"
    chunked_why+=$'\n'$(sed -n '1,/^\r$/p' "$work/chunked.head" | tr -d '\r' | sed 's/^/    /')
  fi
fi
[[ $chunked_ok == 1 ]] || say "the chunked row is n/a: $chunked_why"

for name in "${tcp_names[@]}"; do
  bulk_port[$name]=$(free_port)
  redis_port[$name]=$(free_port)
  bulk_by[$name]=$name
  redis_by[$name]=$name
done
bulk_by[direct]=bulk-server
redis_by[direct]=redis-server
start_listening bulk-server "${bulk_port[direct]}" python3 "$bench/bulk_tcp.py" serve "${bulk_port[direct]}"
mkdir -p "$work/redis"
if command -v redis-server >/dev/null; then
  start_listening redis-server "${redis_port[direct]}" redis-server --port "${redis_port[direct]}" \
    --bind 127.0.0.1 --save '' --appendonly no --dir "$work/redis" --logfile ''
fi

zarnel_config() {  # zarnel_config PORT [PROXY_TYPE PROXY_PORT]
  cat <<INI
[Options]
PortIn=$1
AddressOut=127.0.0.1
PortOut=$nginx_port
Protocol=0
Timeout=30
BufSize=48
MaxClients=$((MANY_IDLE + 64))
INI
  if [[ $# -eq 3 ]]; then
    printf 'UseProxy=1\nProxyType=%s\nProxyHost=127.0.0.1\nProxyPort=%s\n' "$2" "$3"
  fi
}
port[zarnel]=$(free_port)
zarnel_config "${port[zarnel]}" > "$work/zarnel.ini"
start zarnel "$work/zarnel.out" "$relay" --quiet --config "$work/zarnel.ini"
if [[ -n $ZARNEL_BASE ]]; then
  port[zarnel-base]=$(free_port)
  zarnel_config "${port[zarnel-base]}" > "$work/zarnel-base.ini"
  start zarnel-base "$work/zarnel-base.out" "$ZARNEL_BASE" --quiet --config "$work/zarnel-base.ini"
fi

# Zarnel in TCP mode: one process for each route, since one takes one port.
# It is ready once it listens; whether it relays is each row's to find out.
zarnel_tcp_config() {  # zarnel_tcp_config PORT DEST_PORT
  cat <<INI
[Options]
PortIn=$1
AddressOut=127.0.0.1
PortOut=$2
Protocol=3
Timeout=30
BufSize=48
MaxClients=$((MANY_IDLE + 64))
INI
}
port[zarnel-tcp]=$(free_port)
bulk_by[zarnel-tcp]=zarnel-tcp.bulk
redis_by[zarnel-tcp]=zarnel-tcp.redis
zarnel_tcp_config "${port[zarnel-tcp]}" "$nginx_port" > "$work/zarnel-tcp.ini"
zarnel_tcp_config "${bulk_port[zarnel-tcp]}" "${bulk_port[direct]}" > "$work/zarnel-tcp.bulk.ini"
zarnel_tcp_config "${redis_port[zarnel-tcp]}" "${redis_port[direct]}" > "$work/zarnel-tcp.redis.ini"
start_listening zarnel-tcp "${port[zarnel-tcp]}" "$relay" --quiet --config "$work/zarnel-tcp.ini"
start_listening zarnel-tcp.bulk "${bulk_port[zarnel-tcp]}" "$relay" --quiet --config "$work/zarnel-tcp.bulk.ini"
start_listening zarnel-tcp.redis "${redis_port[zarnel-tcp]}" "$relay" --quiet --config "$work/zarnel-tcp.redis.ini"
if [[ -n ${alive[zarnel-tcp]:-} ]] &&
   [[ $(curl_to zarnel-tcp --max-time 3 "http://127.0.0.1:${port[zarnel-tcp]}/small.txt") != "zarnel-bench $token"* ]]; then
  say "zarnel-tcp relayed no request to nginx within 3 s; its cells are n/a where it relays nothing"
fi

port[socat]=$(free_port)
start socat "$work/socat.out" socat -b 49152 \
  "TCP-LISTEN:${port[socat]},bind=127.0.0.1,reuseaddr,fork,backlog=1024" "TCP:127.0.0.1:$nginx_port"
bulk_by[socat]=socat.bulk
redis_by[socat]=socat.redis
start_listening socat.bulk "${bulk_port[socat]}" socat -b 49152 \
  "TCP-LISTEN:${bulk_port[socat]},bind=127.0.0.1,reuseaddr,fork,backlog=1024" "TCP:127.0.0.1:${bulk_port[direct]}"
start_listening socat.redis "${redis_port[socat]}" socat -b 49152 \
  "TCP-LISTEN:${redis_port[socat]},bind=127.0.0.1,reuseaddr,fork,backlog=1024" "TCP:127.0.0.1:${redis_port[direct]}"

port[rinetd]=$(free_port)
{
  echo "127.0.0.1 ${port[rinetd]} 127.0.0.1 $nginx_port"
  echo "127.0.0.1 ${bulk_port[rinetd]} 127.0.0.1 ${bulk_port[direct]}"
  echo "127.0.0.1 ${redis_port[rinetd]} 127.0.0.1 ${redis_port[direct]}"
} > "$work/rinetd.conf"
if command -v rinetd >/dev/null; then
  start rinetd "$work/rinetd.out" rinetd -f -c "$work/rinetd.conf"
fi

haproxy_config() {  # haproxy_config NAME NBTHREAD_LINE [DEFAULTS_LINE]
  cat <<CFG
global
    maxconn $((MANY_IDLE + 64))
$2
defaults
    mode tcp
${3:-}
    timeout connect 5s
    timeout client 30s
    timeout server 30s

frontend bench
    bind 127.0.0.1:${port[$1]}
    default_backend nginx

frontend bulk
    bind 127.0.0.1:${bulk_port[$1]}
    default_backend bulk

frontend redis
    bind 127.0.0.1:${redis_port[$1]}
    default_backend redis

backend nginx
    server nginx 127.0.0.1:$nginx_port

backend bulk
    server bulk 127.0.0.1:${bulk_port[direct]}

backend redis
    server redis 127.0.0.1:${redis_port[direct]}
CFG
}
port[haproxy-1t]=$(free_port)
haproxy_config haproxy-1t "    nbthread 1" > "$work/haproxy-1t.cfg"
start haproxy-1t "$work/haproxy-1t.out" haproxy -f "$work/haproxy-1t.cfg" -db
port[haproxy-mt]=$(free_port)
haproxy_config haproxy-mt "" > "$work/haproxy-mt.cfg"
start haproxy-mt "$work/haproxy-mt.out" haproxy -f "$work/haproxy-mt.cfg" -db
port[haproxy-splice]=$(free_port)
haproxy_config haproxy-splice "" "    option splice-auto" > "$work/haproxy-splice.cfg"
start haproxy-splice "$work/haproxy-splice.out" haproxy -f "$work/haproxy-splice.cfg" -db

# The HTTP-aware peers of the first table, each in front of nginx and
# keeping its connections to nginx open from request to request.
port[haproxy-http]=$(free_port)
cat > "$work/haproxy-http.cfg" <<CFG
global
    maxconn $((MANY_IDLE + 64))

defaults
    mode http
    option http-keep-alive
    http-reuse always
    timeout connect 5s
    timeout client 30s
    timeout server 30s
    timeout http-request 30s
    timeout http-keep-alive 30s

frontend bench
    bind 127.0.0.1:${port[haproxy-http]}
    default_backend nginx

backend nginx
    server nginx 127.0.0.1:$nginx_port
CFG
start haproxy-http "$work/haproxy-http.out" haproxy -f "$work/haproxy-http.cfg" -db

port[nginx-proxy]=$(free_port)
mkdir -p "$work/nginx-proxy/temp"
# Run as root, nginx would hand its workers to nobody, who cannot enter the
# scratch directory for the temporary files.
nginx_user=""
[[ $(id -u) -eq 0 ]] && nginx_user="user $(id -un) $(id -gn);"
fill_conf "$bench/nginx-proxy.conf.in" "$work/nginx-proxy/nginx.conf" "$(temp_paths "$work/nginx-proxy/temp")" "" \
  -e "s|@WORK@|$work/nginx-proxy|g" -e "s|@PORT@|${port[nginx-proxy]}|g" -e "s|@ORIGIN@|$nginx_port|g" \
  -e "s|@USER@|$nginx_user|"
start nginx-proxy "$work/nginx-proxy.out" nginx -p "$work/nginx-proxy" -c "$work/nginx-proxy/nginx.conf" \
  -e "$work/nginx-proxy/error.log"

# The proxies: tinyproxy answers CONNECT, dante SOCKS5. curl uses them itself
# for their own columns; Zarnel reaches nginx through them for its columns.
tinyproxy_port=$(free_port)
mkdir -p "$work/tinyproxy"
# tinyproxy may drop to nobody and must still write its log.
chmod 755 "$work"
chmod 777 "$work/tinyproxy"
sed -e "s|@WORK@|$work/tinyproxy|g" -e "s|@PORT@|$tinyproxy_port|g" "$bench/tinyproxy.conf.in" \
  > "$work/tinyproxy/tinyproxy.conf"
port[tinyproxy]=$nginx_port
via[tinyproxy]="-p -x http://127.0.0.1:$tinyproxy_port"
start tinyproxy "$work/tinyproxy.out" tinyproxy -d -c "$work/tinyproxy/tinyproxy.conf"

dante_port=$(free_port)
sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$dante_port|g" "$bench/danted.conf.in" > "$work/danted.conf"
port[dante]=$nginx_port
via[dante]="--socks5-hostname 127.0.0.1:$dante_port"
start dante "$work/dante.out" danted -f "$work/danted.conf" -p "$work/danted.pid"

port[zarnel-connect]=$(free_port)
zarnel_config "${port[zarnel-connect]}" 1 "$tinyproxy_port" > "$work/zarnel-connect.ini"
[[ -n ${alive[tinyproxy]:-} ]] &&
  start zarnel-connect "$work/zarnel-connect.out" "$relay" --quiet --config "$work/zarnel-connect.ini"
port[zarnel-socks5]=$(free_port)
zarnel_config "${port[zarnel-socks5]}" 3 "$dante_port" > "$work/zarnel-socks5.ini"
[[ -n ${alive[dante]:-} ]] &&
  start zarnel-socks5 "$work/zarnel-socks5.out" "$relay" --quiet --config "$work/zarnel-socks5.ini"

seconds=${DURATION%s}
[[ $DURATION == *m ]] && seconds=$((${DURATION%m} * 60))
[[ $seconds =~ ^[0-9]+$ ]] || seconds=60
limit=$((seconds + 30))
clock_tick=$(getconf CLK_TCK)

samples=$work/samples
proxy_samples=$work/proxy-samples
notes=$work/notes
: > "$samples"
: > "$proxy_samples"
: > "$notes"
[[ $chunked_ok == 1 ]] || echo "the chunked row is n/a: $chunked_why" >> "$notes"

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

# CPU ticks used by a process: its own threads, its children already reaped,
# and the children still running (socat's per connection).
cpu_ticks() {  # cpu_ticks PID
  local total=0 p stat fields
  local all=("$1")
  for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do all+=("$p"); done
  for p in "${all[@]}"; do
    stat=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    # The command name may hold spaces; the fields after it start at state (3).
    read -r -a fields <<<"${stat##*) }"
    total=$((total + fields[11] + fields[12] + fields[13] + fields[14]))
  done
  echo "$total"
}

# download NAME REP SAMPLES PATH KEY CPU_KEY WHAT: the big file from PATH,
# its MB/s as KEY and the forwarder's CPU per GB as CPU_KEY (main table only).
download() {
  local name=$1 rep=$2 file=$3 path=$4 key=$5 cpu_key=$6 what=$7 pid=${alive[$1]} out before after
  before=$(cpu_ticks "$pid")
  out=$(curl_to "$name" --max-time 120 -o /dev/null -w '%{speed_download} %{size_download} %{http_code}' \
        "http://127.0.0.1:${port[$name]}$path")
  local speed size code
  read -r speed size code <<<"$out"
  if [[ $code == 200 && $size == "$big_size" ]]; then
    awk -v s="$speed" -v n="$name" -v k="$key" 'BEGIN { printf "%s %s %.3f\n", n, k, s / 1e6 }' >> "$file"
    if [[ $name != direct && $file == "$samples" ]]; then
      # Let the connection's last packets and a forked child's exit be counted.
      sleep 0.3
      after=$(cpu_ticks "$pid")
      awk -v t=$((after - before)) -v hz="$clock_tick" -v b="$big_size" -v n="$name" -v k="$cpu_key" \
        'BEGIN { printf "%s %s %.4f\n", n, k, t / hz / (b / 1e9) }' >> "$file"
    fi
  else
    echo "$name, repetition $rep: $what got ${size:-0} of $big_size bytes (HTTP ${code:-none})" >> "$notes"
  fi
}

bulk() { download "$1" "$2" "${3:-$samples}" /big.bin bulk cpu "bulk download"; }  # bulk NAME REP [SAMPLES]
# The same bytes sent chunked (curl counts the body without the chunk framing).
chunked() {  # chunked NAME REP
  [[ $chunked_ok == 1 ]] || return
  download "$1" "$2" "$samples" /chunked/big.bin chunked cpu_chunked "chunked download"
}

to_ms() {  # wrk prints 12.34us, 1.20ms, 2.00s or 1.00m
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n *= 1; else if (v ~ /m$/) n *= 60000; else if (v ~ /s$/) n *= 1000
    printf "%.4f", n }'
}

# Context switches (voluntary and not) of every thread of a process and of
# its children still running.
ctx_switches() {  # ctx_switches PID
  local p all=("$1")
  for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do all+=("$p"); done
  for p in "${all[@]}"; do cat /proc/"$p"/task/*/status 2>/dev/null; done |
    awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'
}

active_opens() { awk '/^Tcp:/ && n++ { print $6 }' /proc/net/snmp; }

wrk_run() {  # wrk_run NAME REP THREADS CONNECTIONS KEY [WRK ARGS...]
  local name=$1 rep=$2 threads=$3 conns=$4 key=$5 out rps p50 p99 errors requests opens_before opens
  local pid=${alive[$1]:-} ticks_before switches_before ticks switches
  shift 5
  opens_before=$(active_opens)
  [[ $name == direct ]] && pid=
  if [[ -n $pid ]]; then ticks_before=$(cpu_ticks "$pid"); switches_before=$(ctx_switches "$pid"); fi
  out=$(timeout -k 5 "$limit" wrk -t"$threads" -c"$conns" -d"$DURATION" --latency "$@" \
        "http://127.0.0.1:${port[$name]}/small.txt" 2>&1)
  if [[ -n $pid ]]; then
    ticks=$(($(cpu_ticks "$pid") - ticks_before)); switches=$(($(ctx_switches "$pid") - switches_before))
  fi
  opens=$(($(active_opens) - opens_before))
  rps=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
  p50=$(awk '$1 == "50%" { print $2 }' <<<"$out")
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
  requests=$(awk '/requests in/ { print $1 }' <<<"$out")
  errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | tr '\n' ';')
  if [[ -n $errors ]]; then
    echo "$name, repetition $rep, wrk -t$threads -c$conns $*: $errors" >> "$notes"
  fi
  # The counter is the whole host's, so it can only show too few connections.
  if [[ $key == new* && -n $requests ]] && ((opens < requests * 9 / 10)); then
    echo "$name, repetition $rep: $requests requests but only $opens connections opened" >> "$notes"
  fi
  if [[ -n $rps && -n $p50 && -n $p99 && ${requests:-0} != 0 ]]; then
    echo "$name rps$key $rps" >> "$samples"
    echo "$name p50_$key $(to_ms "$p50")" >> "$samples"
    echo "$name p99_$key $(to_ms "$p99")" >> "$samples"
    if [[ $key == 48 && -n $pid ]]; then
      awk -v t="$ticks" -v hz="$clock_tick" -v r="$requests" -v c="$switches" -v n="$name" \
        'BEGIN { printf "%s cpu_req48 %.2f\n%s ctx_req48 %.4f\n", n, t / hz / r * 1e6, n, c / r }' >> "$samples"
    fi
  elif [[ ${requests:-} == 0 ]]; then
    echo "$name, repetition $rep, wrk -t$threads -c$conns $*: no request answered" >> "$notes"
  else
    echo "$name, repetition $rep, wrk -t$threads -c$conns $* gave no figures:" >> "$notes"
    sed 's/^/    /' <<<"$out" >> "$notes"
  fi
}

keepalive() { wrk_run "$1" "$2" "$3" "$4" "$4"; }  # keepalive NAME REP THREADS CONNECTIONS
# nginx answers "Connection: close" in kind and closes, and wrk then reconnects.
newconn() { wrk_run "$1" "$2" "$3" "$4" "new$4" -H 'Connection: close'; }

# MANY_IDLE clients, each after one request, then idle: the forwarder's
# RSS, its descriptors and the time to open them all.
many() {  # many NAME REP
  local name=$1 out rss fds secs
  [[ $name == direct || $many_skip == *" $name "* ]] && return
  if out=$(timeout -k 5 120 python3 "$bench/many_clients.py" "${port[$name]}" "$MANY_IDLE" \
             "${alive[$name]}" http 90 2>>"$notes") && [[ -n $out ]]; then
    read -r rss fds secs <<<"$out"
    echo "$name many_rss $(awk -v k="$rss" 'BEGIN { printf "%.2f", k / 1024 }')" >> "$samples"
    echo "$name many_fds $fds" >> "$samples"
    echo "$name many_s $secs" >> "$samples"
  else
    echo "$name, repetition $2: $MANY_IDLE clients idle after a request could not be held" >> "$notes"
  fi
  wait_closed "$nginx_port" ||
    echo "$name, repetition $2: connections to nginx still open 5 s after the many idle clients" >> "$notes"
}

memory() {  # memory NAME REP [KEY]
  local name=$1 kib key=${3:-rss}
  [[ $name == direct ]] && return
  if kib=$(timeout -k 5 30 python3 "$bench/idle_clients.py" "${port[$name]}" "$IDLE_CLIENTS" \
             "${alive[$name]}" 1 2>>"$notes") && [[ -n $kib ]]; then
    awk -v k="$kib" -v n="$name" -v key="$key" 'BEGIN { printf "%s %s %.2f\n", n, key, k / 1024 }' >> "$samples"
  else
    echo "$name, repetition $2: $IDLE_CLIENTS idle clients could not be held" >> "$notes"
  fi
}

# Keep-alive requests through the proxies, by curl for every column (wrk speaks
# no proxy protocol): 16 curls, each fetching the small file over and over on
# its one connection until the time is up.
curl_rps() {  # curl_rps NAME REP
  local name=$1 i start end count
  local outs=()
  start=$(date +%s.%N)
  load_pids=()
  for ((i = 0; i < 16; i++)); do
    outs+=("$work/crps.$i")
    # Each transfer's code goes to the unbuffered stderr, so none is lost at the kill.
    timeout -k 2 "$DURATION" curl -s ${via[$name]:-} -o /dev/null -w '%{stderr}%{http_code}\n' \
      "http://127.0.0.1:${port[$name]}/small.txt?[1-100000000]" >/dev/null 2>"$work/crps.$i" &
    load_pids+=($!)
  done
  for i in "${load_pids[@]}"; do wait "$i"; done
  end=$(date +%s.%N)
  load_pids=()
  # Unbuffered, a code may be cut by the kill: only whole lines count.
  local counted count other
  counted=$(python3 - "${outs[@]}" <<'PY'
import collections, sys
codes = collections.Counter()
for name in sys.argv[1:]:
    with open(name) as f:
        codes.update(f.read().split("\n")[:-1])
print(codes.pop("200", 0), " ".join(f'{n}x"{code}"' for code, n in codes.items()))
PY
)
  read -r count other <<<"$counted"
  [[ -n $other ]] && echo "$name, repetition $2: curl rps c16, codes other than 200: $other" >> "$notes"
  awk -v c="$count" -v s="$start" -v e="$end" -v n="$name" \
    'BEGIN { printf "%s crps16 %.1f\n", n, c / (e - s) }' >> "$proxy_samples"
  rm -f "${outs[@]}"
}

oneline() { sed -z 's/\n*$//; s/\n/; /g' "$1"; }  # oneline FILE: its lines joined

# wait_children PID COUNT: until PID has no more than COUNT children (a
# forking forwarder's child for a closed connection has been reaped).
wait_children() {
  local _
  for _ in $(seq 100); do
    (($(cat /proc/"$1"/task/*/children 2>/dev/null | wc -w) <= $2)) && return
    sleep 0.1
  done
}

# The TCP rows' CPU: ticks and bytes over a repetition's bulk transfers.
declare -A tcp_ticks tcp_bytes

bulk_tcp() {  # bulk_tcp NAME REP down|up|both
  local name=$1 rep=$2 mode=$3 by=${bulk_by[$1]} pid children before out rc speed moved
  check_alive bulk-server && check_alive "$by" || return
  pid=${alive[$by]}
  children=$(cat /proc/"$pid"/task/*/children 2>/dev/null | wc -w)
  before=$(cpu_ticks "$pid")
  out=$(timeout -k 5 120 python3 "$bench/bulk_tcp.py" run "${bulk_port[$name]}" "$mode" "$BULK_TCP_MIB" \
        2>"$work/bulk.err")
  rc=$?
  if [[ $rc -ne 0 || -z $out ]]; then
    [[ $rc -eq 124 ]] && echo "bulk $mode: not done within 120 s" >> "$work/bulk.err"
    echo "$name, repetition $rep: $(oneline "$work/bulk.err")" >> "$notes"
    return
  fi
  read -r speed moved <<<"$out"
  echo "$name tcp_$mode $speed" >> "$samples"
  [[ $name == direct ]] && return
  wait_children "$pid" "$children"
  tcp_ticks[$name]=$((${tcp_ticks[$name]:-0} + $(cpu_ticks "$pid") - before))
  tcp_bytes[$name]=$((${tcp_bytes[$name]:-0} + moved))
}

tcp_cpu() {  # CPU per GB over the bulk transfers of the repetition just run
  local name
  for name in "${!tcp_bytes[@]}"; do
    awk -v t="${tcp_ticks[$name]}" -v hz="$clock_tick" -v b="${tcp_bytes[$name]}" -v n="$name" \
      'BEGIN { printf "%s cpu_tcp %.4f\n", n, t / hz / (b / 1e9) }' >> "$samples"
  done
  tcp_ticks=()
  tcp_bytes=()
}

# The requests of one redis-benchmark run: more for the faster loads, so
# that none is over in a few milliseconds.
redis_requests() {  # redis_requests CLIENTS PIPELINE
  if (($1 == 1)); then echo "$REDIS_N"; else echo $((REDIS_N * 5 * $2)); fi
}

# Sockets connected to 127.0.0.1:PORT that a process still holds open, in
# whatever state (a closed one left to the kernel has no inode).
held_to() {  # held_to PORT
  local remote
  remote=$(printf '0100007F:%04X' "$1")
  awk -v r="$remote" '$3 == r && $10 != 0 { n++ } END { print n + 0 }' /proc/net/tcp
}

# Until the connections to PORT of the loads before are closed (at most
# 5 s): a forwarder that admits a bounded number of clients, as Zarnel its
# 50, counts a pair until it has closed both of its sockets.
wait_closed() {  # wait_closed PORT
  local _
  for _ in $(seq 50); do
    (($(held_to "$1") == 0)) && return 0
    sleep 0.1
  done
  return 1
}

# redis-benchmark has no time-out of its own and waits for ever on a route
# that relays nothing, so the route is asked for one PING first. SET and GET
# run one after the other, each once the clients of the one before are gone.
redis_bench() {  # redis_bench NAME REP CLIENTS [PIPELINE]
  local name=$1 rep=$2 clients=$3 pipeline=${4:-1} by=${redis_by[$1]} rport=${redis_port[$1]}
  local key=$3 out rc test rps
  [[ $pipeline != 1 ]] && key+=p$pipeline
  check_alive redis-server && check_alive "$by" || return
  if [[ $(timeout -k 2 5 redis-cli -h 127.0.0.1 -p "$rport" ping 2>&1) != PONG ]]; then
    echo "$name, repetition $rep, redis c$key: redis-cli ping through port $rport got no PONG within 5 s" >> "$notes"
    return
  fi
  for test in set get; do
    wait_closed "${redis_port[direct]}" ||
      echo "$name, repetition $rep, redis c$key $test: connections to redis still open after 5 s" >> "$notes"
    out=$(timeout -k 5 120 redis-benchmark -h 127.0.0.1 -p "$rport" -t "$test" \
          -n "$(redis_requests "$clients" "$pipeline")" -c "$clients" -P "$pipeline" -q --csv 2>&1)
    rc=$?
    rps=$(awk -F'"' -v t="${test^^}" '$2 == t { print $4 }' <<<"$out")
    if [[ $rc -eq 0 && -n $rps ]]; then
      echo "$name redis_$test$key $rps" >> "$samples"
    else
      echo "$name, repetition $rep, redis-benchmark -t $test -c $clients -P $pipeline: status $rc; its output:" >> "$notes"
      sed 's/^/    /' <<<"$out" >> "$notes"
    fi
  done
}

# The TCP table's memory: the clients are held only once each is relayed.
memory_pairs() {  # memory_pairs NAME REP [KEY]
  local name=$1 kib key=${3:-rss_pairs}
  [[ $name == direct ]] && return
  if kib=$(timeout -k 5 40 python3 "$bench/idle_clients.py" "${port[$name]}" "$IDLE_CLIENTS" \
             "${alive[$name]}" 1 "$nginx_port" 2>"$work/idle.err") && [[ -n $kib ]]; then
    awk -v k="$kib" -v n="$name" -v key="$key" 'BEGIN { printf "%s %s %.2f\n", n, key, k / 1024 }' >> "$samples"
  else
    echo "$name, repetition $2: $IDLE_CLIENTS idle pairs could not be held: $(oneline "$work/idle.err")" >> "$notes"
  fi
}

# The wrk loads run across the TCP table's own columns too, in the same
# rotation; bulk and memory as before across the main table's alone.
wrk_loads=("keepalive 1 1" "keepalive 4 16" "keepalive 4 48" "keepalive 4 256" "keepalive 8 1000"
  "newconn 4 16" "newconn 4 64" "many")
tcp_loads=("bulk_tcp down" "bulk_tcp up" "bulk_tcp both" "redis_bench 1" "redis_bench 50" "redis_bench 50 16"
  "memory_pairs")
proxy_loads=("bulk_proxy" "curl_rps")
bulk_proxy() { bulk "$1" "$2" "$proxy_samples"; }

# interleave REP LOADS... -- NAMES...: each load across all columns in turn;
# the starting column moves each repetition so none always runs first.
interleave() {
  local rep=$1 load kind args i name
  shift
  local -a lds=() cols=()
  while [[ $1 != -- ]]; do lds+=("$1"); shift; done
  shift
  cols=("$@")
  for load in "${lds[@]}"; do
    read -r kind args <<<"$load"
    for ((i = 0; i < ${#cols[@]}; i++)); do
      name=${cols[(i + rep - 1) % ${#cols[@]}]}
      check_alive "$name" || continue
      # shellcheck disable=SC2086
      $kind "$name" "$rep" $args
    done
  done
}

# Memory once before any load, and again in every repetition after the loads
# before it: what a long-running forwarder keeps shows as the difference.
say "memory before the loads"
interleave 1 "memory rss_fresh" -- "${names[@]}"
wants tcp && interleave 1 "memory_pairs rss_pairs_fresh" -- "${tcp_names[@]}"
for ((rep = 1; rep <= REPEAT; rep++)); do
  say "repetition $rep of $REPEAT"
  interleave "$rep" "bulk" "chunked" -- "${names[@]}"
  interleave "$rep" "${wrk_loads[@]}" -- "${names[@]}" "${tcp_only[@]}"
  interleave "$rep" "memory" -- "${names[@]}"
  wants proxy && interleave "$rep" "${proxy_loads[@]}" -- "${proxy_names[@]}"
  if wants tcp; then
    interleave "$rep" "${tcp_loads[@]}" -- "${tcp_names[@]}"
    tcp_cpu
  fi
done
for name in "${names[@]}" "${proxy_names[@]}" "${tcp_only[@]}" bulk-server redis-server \
  zarnel-tcp.bulk zarnel-tcp.redis socat.bulk socat.redis; do
  check_alive "$name" >/dev/null
done

echo
echo "Zarnel $relay${ZARNEL_BASE:+; zarnel-base $ZARNEL_BASE}"
echo "$(nproc) CPUs, $(uname -sr), repetitions: $REPEAT, wrk runs of $DURATION, bulk file $BULK_MIB MiB," \
  "loopback through nginx $(nginx -v 2>&1 | sed 's|.*/||')"
echo "Medians; in brackets each figure divided by direct. Zarnel runs with MaxClients=$((MANY_IDLE + 64)) (zarnel-base, if"
echo "older than MaxClients, admits at most 50). \"many idle\" is $MANY_IDLE clients each after one GET, then idle"
echo "(socat, which forks a process per connection, is left out of it)."
echo "haproxy-http is HAProxy in mode http with http-reuse always; nginx-proxy is nginx (4 workers, default buffering)"
echo "with an upstream keepalive 32. chunked is the bulk file sent by nginx with Transfer-Encoding: chunked"
echo "(${chunked_by:-no module for it}, ${chunked_size:+$((16#$chunked_size)) bytes a chunk}). p50 and p99 are wrk's latency percentiles;"
echo "for them a ratio above 1 is slower than direct."
echo "RSS is the forwarder's (with its children) holding $IDLE_CLIENTS idle clients; CPU is its user+system time per GB"
echo "of the bulk (and chunked) download."
echo
python3 "$bench/table.py" main "$samples" "${names[@]}"
if wants proxy; then
  echo
  echo "Through proxies: curl using tinyproxy (CONNECT) or dante (SOCKS5) itself, against curl to Zarnel"
  echo "relaying through the same proxy. rps c16 is 16 curls each repeating requests on one connection"
  echo "(curl-bound; not comparable with the wrk rows above)."
  echo
  python3 "$bench/table.py" proxy "$proxy_samples" "${proxy_names[@]}"
fi
if wants tcp; then
  echo
  echo "TCP mode: Zarnel with Protocol=3 (zarnel-tcp) and HAProxy with option splice-auto (haproxy-splice, default"
  echo "threads) beside the forwarders above. Bulk is bulk_tcp.py moving $BULK_TCP_MIB MiB (both: each way at once, MB/s"
  echo "of the two together); CPU is the forwarder's user+system time per GB over the three bulk rows. The wrk rows run"
  echo "in the main table's rotation (the figures of its columns are those above); RSS is with $IDLE_CLIENTS idle clients,"
  echo "each relayed to nginx. redis-benchmark -t set,get, -n $(redis_requests 1 1) at c1, $(redis_requests 50 1) at c50," \
    "$(redis_requests 50 16) with -P 16;"
  echo "The many-idle rows of the main table's columns are those above."
  echo
  python3 "$bench/table.py" tcp "$samples" "${tcp_names[@]}"
fi
if [[ $MICRO == 1 ]]; then
  echo
  if [[ -x $micro ]]; then
    echo "Micro benchmarks ($micro)"
    # The context goes to stderr and the table to stdout; print them in that order.
    "$micro" --benchmark_min_time="$MICRO_MIN_TIME" >"$work/micro.out" 2>"$work/micro.err"
    grep -v '^\*\*\*WARNING' "$work/micro.err"
    cat "$work/micro.out"
  else
    echo "Micro benchmarks: no executable at $micro"
  fi
fi
if [[ -s $notes ]]; then
  echo
  echo "Notes:"
  sed 's/^/  /' "$notes"
fi
