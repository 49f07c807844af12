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

# In the foreground the daemon stays this script's child, to be awaited;
# gdbus waits for it to own its name on the bus.
printf '%s' zarnel-test-keyring |
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
daemon=$!
stop_daemon() {
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
}
trap stop_daemon EXIT
gdbus wait --session --timeout 20 org.freedesktop.secrets ||
  { echo "gnome-keyring-daemon never took org.freedesktop.secrets within 20 s"; exit 1; }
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
