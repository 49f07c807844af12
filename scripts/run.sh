#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zarnel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build
"$root/scripts/build.sh" --preset release
if [[ -x "$root/build-release/ui/zarnel" ]]; then
  exec "$root/build-release/ui/zarnel" "$@"
fi
exec "$root/build/engine/zarnel-relay" "$@"
