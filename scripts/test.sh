#!/usr/bin/env bash
# Checks that system headers stay in platform/, installs what is missing,
# builds, and runs every test: the whole suite, then the engine, protocol
# and platform suites under AddressSanitizer with UndefinedBehaviorSanitizer
# and under ThreadSanitizer, then a short run of every fuzz target. Each
# build and its tests are a preset of CMakePresets.json, which holds their
# time-outs and sanitizer options.
#   --quick   the whole suite only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[[ "${1:-}" == --quick ]] && quick=1

"$root/scripts/check-layers.sh"
"$root/scripts/install-deps.sh" test
jobs=$(nproc)
cd "$root"

suite() {
  "$root/scripts/build.sh" --preset "$1"
  ctest --preset "$1" -j"$jobs"
}

suite default
[[ $quick -eq 1 ]] && exit 0
for preset in asan tsan; do
  echo "== tests under the $preset preset"
  suite "$preset"
done

if [[ -x "$root/tests/fuzz/run.sh" ]]; then
  echo "== fuzz targets"
  "$root/tests/fuzz/run.sh" "${ZARNEL_FUZZ_SECONDS:-30}"
fi
