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
dir=()
[[ -n ${ZARNEL_BUILD_DIR:-} ]] && dir=(-B "$(realpath -m "$ZARNEL_BUILD_DIR")")
cd "$root"
cmake --preset "$preset" "${dir[@]}" "$@" >/dev/null
if [[ ${#dir[@]} -gt 0 ]]; then
  cmake --build "${dir[1]}" -j"$(nproc)"
else
  cmake --build --preset "$preset" -j"$(nproc)"
fi
