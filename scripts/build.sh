#!/usr/bin/env bash
# Configures and builds Zarnel into build/ (or $ZARNEL_BUILD_DIR); extra
# arguments go to CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARNEL_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
