#!/usr/bin/env bash
# The window's proxy password against a real Secret Service: gnome-keyring
# on a session bus of this script's own, in a HOME of its own, unlocked
# with a throwaway keyring password. The test program runs once per phase,
# so that the window that reads the password back is another process.
#   secret_store.sh TEST_PROGRAM
set -euo pipefail
program=$1

if [[ ${2:-} != --on-bus ]]; then
  work=$(mktemp -d /tmp/zarnel-keyring.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home" "$work/run" "$work/settings"
  chmod 700 "$work/run"
  HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/home/.local/share \
    XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
    ZARNEL_KEYRING_SETTINGS=$work/settings \
    dbus-run-session -- bash "$0" "$program" --on-bus
  exit
fi

bus() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "org.freedesktop.DBus.$1" \
    string:org.freedesktop.secrets
}

# The daemon forks and lets --unlock return before it owns its name on the bus.
printf '%s' zarnel-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
owned() { [[ $(bus NameHasOwner) == *true* ]]; }
for _ in $(seq 1 400); do
  owned && break
  sleep 0.05
done
owned || { echo "gnome-keyring-daemon never took org.freedesktop.secrets within 20 s"; exit 1; }
daemon=$(bus GetConnectionUnixProcessID | awk '{print $2}')
stop_daemon() {
  kill "$daemon" 2>/dev/null || true
  while kill -0 "$daemon" 2>/dev/null; do sleep 0.05; done
}
trap stop_daemon EXIT
echo "gnome-keyring-daemon $daemon owns org.freedesktop.secrets"

failures=0
for phase in TheSettingsBoxStoresThePassword AWindowStartedAgainReadsItBack \
    APasswordAskedAtStartGoesToTheStore; do
  "$program" --gtest_filter="KeyringStore.$phase" || failures=$((failures + 1))
done

# The entries are the Secret Service's own, under the window's service name.
items=$(secret-tool search --all server zarnel 2>&1 | grep -c '^attribute.server = zarnel$' || true)
echo "items of service zarnel in the keyring: $items"
[[ $items -eq 2 ]] || failures=$((failures + 1))
[[ $failures -eq 0 ]]
