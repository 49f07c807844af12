#!/usr/bin/env bash
# The Debian package made by cpack from a build: its Depends name what the
# programs link (found by dpkg-shlibdeps) and what the window loads at run
# time, which dpkg-shlibdeps cannot see; it holds the programs and the unit.
# Usage: package_depends.sh BUILD_DIR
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

finish
