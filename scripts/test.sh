#!/usr/bin/env bash
# Checks that system headers stay in platform/, installs what is missing,
# builds, and runs every test: the whole suite, then the engine, protocol
# and platform suites under AddressSanitizer with UndefinedBehaviorSanitizer
# and under ThreadSanitizer, then a short run of every fuzz target.
#   --quick   the whole suite only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[[ "${1:-}" == --quick ]] && quick=1

"$root/scripts/check-layers.sh"
"$root/scripts/install-deps.sh" test
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$root/build" --output-on-failure -j"$jobs" --timeout 600
[[ $quick -eq 1 ]] && exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
for sanitizer in address thread; do
  echo "== tests under the $sanitizer sanitizer"
  ZARNEL_BUILD_DIR="$root/build-$sanitizer" "$root/scripts/build.sh" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNEL_SANITIZE="$sanitizer" \
    -DZARNEL_BUILD_UI=OFF -DZARNEL_BUILD_BENCH=OFF
  ctest --test-dir "$root/build-$sanitizer" --output-on-failure -j"$jobs" --timeout 900
done

if [[ -x "$root/tests/fuzz/run.sh" ]]; then
  echo "== fuzz targets"
  "$root/tests/fuzz/run.sh" "${ZARNEL_FUZZ_SECONDS:-30}"
fi
