#!/usr/bin/env bash
# The README's screenshots, docs/main-window.png and docs/live-view.png (and
# their -dark twins in a dark theme), from
# a real run: Xvfb on a free display, python3's HTTP server on a free
# 127.0.0.1 port, and zarnel_readme_screenshots relaying clients to it.
# Builds first (into build/ or $ZARNEL_BUILD_DIR); the run takes about two
# minutes, most of it the graph filling up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARNEL_BUILD_DIR:-$root/build}
ZARNEL_BUILD_DIR=$build "$root/scripts/build.sh"
program=$build/tests/ui/zarnel_readme_screenshots
out=$root/docs
mkdir -p "$out"

work=$(mktemp -d)
xvfb=
server=
stop() {
  for pid in $server $xvfb; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT

# Xvfb picks a free display itself and writes its number once it accepts
# clients.
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
display=
for _ in $(seq 100); do
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  if [ -s "$work/display" ]; then
    display=:$(head -n 1 "$work/display")
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
  fi
  sleep 0.1
done
xdpyinfo -display "$display" >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }

# The files the program asks for: /1 to /128, that many KB each.
mkdir "$work/www"
for kb in 1 2 4 8 16 32 64 128; do head -c "${kb}K" /dev/zero >"$work/www/$kb"; done
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --protocol HTTP/1.1 --directory "$work/www" "$port" \
  >"$work/http.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  kill -0 "$server" 2>/dev/null || { cat "$work/http.log" >&2; exit 1; }
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# Its settings go to a temporary directory of its own, so no zarnel.ini here
# is touched.
DISPLAY=$display QT_QPA_PLATFORM=xcb "$program" "$port" "$out"
ls -l "$out"/main-window*.png "$out"/live-view*.png
