#!/usr/bin/env bash
# Installs the Debian packages Zarnel needs that are missing.
#   install-deps.sh build   compilers, libraries, Qt (enough to build and run)
#   install-deps.sh test    the above plus the peers the tests start
#   install-deps.sh bench   the above plus the peers only bench/run.sh starts
# Package services are never started: the tests start their own servers.
set -euo pipefail

build_packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev
  libbenchmark-dev qt6-base-dev qtkeychain-qt6-dev libsecret-1-0 dpkg-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n)
test_packages=(curl nginx-light tinyproxy dante-server python3 python3-aiosmtpd
  dovecot-pop3d openssl socat haproxy wrk procps xvfb x11-utils trayer xdotool fonts-dejavu-core clang
  libclang-rt-14-dev openssh-server openssh-client redis-server redis-tools python3-websockets swaks
  systemd dbus-daemon gnome-keyring libglib2.0-bin libsecret-tools microsocks openbox)
bench_packages=(rinetd)  # redis, which the bench starts too, is among the test peers

packages=("${build_packages[@]}")
profile=${1:-build}
if [[ $profile == test || $profile == bench ]]; then
  packages+=("${test_packages[@]}")
fi
if [[ $profile == bench ]]; then
  packages+=("${bench_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)

policy=/usr/sbin/policy-rc.d
placed_policy=0
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod +x "$policy"
  placed_policy=1
fi
remove_policy() { [[ $placed_policy -eq 1 ]] && "${sudo[@]}" rm -f "$policy"; true; }
trap remove_policy EXIT

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
