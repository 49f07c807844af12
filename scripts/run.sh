#!/usr/bin/env bash
# Installs what is missing, builds the release preset, and starts Zarnel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build
"$root/scripts/build.sh" --preset release
exec "$root/build-release/ui/zarnel" "$@"
