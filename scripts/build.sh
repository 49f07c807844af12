#!/usr/bin/env bash
# Configures and builds Zarnel with a preset of CMakePresets.json, "default"
# (build/) unless --preset names another; into $ZARNEL_BUILD_DIR when set.
# Further arguments go to CMake.
#   build.sh [--preset NAME] [CMAKE_ARGUMENT...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=default
if [[ ${1:-} == --preset ]]; then
  preset=$2
  shift 2
fi
build=${ZARNEL_BUILD_DIR:+$(realpath -m "$ZARNEL_BUILD_DIR")}
cd "$root"
if [[ -n $build ]]; then
  cmake --preset "$preset" -B "$build" "$@" >/dev/null
  cmake --build "$build" -j"$(nproc)"
else
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
fi
