#!/usr/bin/env bash
# The Debian package made by cpack from a build: its Depends name what the
# programs link (found by dpkg-shlibdeps) and what the window loads at run
# time, which dpkg-shlibdeps cannot see; it holds the programs and the unit,
# and the unit runs the packaged zarnel-relay as it is written.
# Usage: package.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
BUILD=$1

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1
check "cpack made one .deb" test "$(ls "$WORK"/package/*.deb 2>/dev/null | wc -l)" -eq 1
deb=$(ls "$WORK"/package/*.deb 2>/dev/null | head -n 1)

# field_lists FIELD PACKAGE: the package's FIELD names PACKAGE as one of its
# alternatives, with or without a version.
field_lists() {
  dpkg-deb -f "$deb" "$1" | tr ',|' '\n\n' | sed -E 's/^ +//; s/[ (].*//' | grep -qxF "$2"
}

# field, package, why
wanted=(
  "Depends|qt6-qpa-plugins|Qt's platform plugins, which the window loads at run time"
  "Depends|libqt6widgets6|the Qt library the window links, found by dpkg-shlibdeps"
  "Depends|libc6|the C library both programs link, found by dpkg-shlibdeps"
  "Recommends|qt6-wayland|the platform plugin of a Wayland desktop"
)
for row in "${wanted[@]}"; do
  IFS='|' read -r field package why <<<"$row"
  check "$field lists $package: $why" field_lists "$field" "$package"
done

# holds PATH: the package installs PATH.
holds() { dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -qxF "./$1"; }
for path in usr/bin/zarnel usr/bin/zarnel-relay usr/lib/systemd/user/zarnel-relay.service \
  usr/share/applications/zarnel.desktop; do
  check "the package holds /$path" holds "$path"
done

# ---- The systemd user unit, run from the unpacked package with HOME in
# $WORK/home: its ExecStart with %h and /usr/bin/ pointing there.
dpkg-deb -x "$deb" "$WORK/root"
unit="$WORK/root/usr/lib/systemd/user/zarnel-relay.service"
sed "s|/usr/bin/|$WORK/root/usr/bin/|g" "$unit" >"$WORK/zarnel-relay.service"
verified() {
  systemd-analyze verify "$WORK/zarnel-relay.service" >"$WORK/verify.log" 2>&1 && [[ ! -s $WORK/verify.log ]]
}
check "systemd-analyze verify finds nothing to say about the unit" verified

read -ra exec_start <<<"$(sed -n 's/^ExecStart=//p' "$WORK/zarnel-relay.service" |
  sed "s|%h|$WORK/home|g")"
unit_settings="$WORK/home/.config/zarnel/zarnel.ini"
# unit_run: the unit's command in the background; its process id in unit_pid.
unit_run() {
  "${exec_start[@]}" >"$WORK/unit-run.log" 2>&1 &
  unit_pid=$!
  PIDS+=("$unit_pid")
}

# Without the settings file the relay refuses to start, and the unit must not
# restart it for that.
unit_run
ended "$unit_pid"
status=$?
check "the unit's command without a settings file exits 2" test "$status" -eq 2
check "the unit does not restart on that exit" \
  grep -qE '^RestartPreventExitStatus=(.* )?2( |$)' "$unit"

port=$(free_port)
mkdir -p "$(dirname "$unit_settings")"
printf '[Options]\nPortIn=%s\n' "$port" >"$unit_settings"
unit_run
listening() { wait_port "$port"; }
check "the unit's command runs the packaged relay on the settings file in HOME" listening
stopped_cleanly() {
  kill -TERM "$unit_pid" && ended "$unit_pid"
}
check "the unit's stop signal (SIGTERM) ends it with exit 0" stopped_cleanly

finish
