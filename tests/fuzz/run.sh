#!/usr/bin/env bash
# Builds the fuzz targets with clang (the fuzz preset, into build-fuzz/) and
# runs each for SECONDS (default 30) on a copy of its seed corpus. Installs
# nothing and needs no network: clang and libclang-rt-14-dev must be there.
# Exits non-zero when a build fails or any target finds a crash, a leak or a
# time-out; the input that did it is left in build-fuzz/artifacts/.
#
#   tests/fuzz/run.sh [SECONDS]
set -u -o pipefail

seconds="${1:-30}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -lt 1 ]]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build-fuzz"
# Every fuzz_*.cpp here is a target of its name, as CMakeLists.txt builds them.
targets=()
for source in "$here"/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done

cxx="${CXX_FUZZ:-clang++}"
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi
# A directory configured otherwise (by hand from tests/fuzz, with another
# compiler) cannot be reused.
if [[ -f "$build/CMakeCache.txt" ]] && ! { grep -q "^ZARNEL_FUZZ:BOOL=ON" "$build/CMakeCache.txt" &&
     grep -q "CMAKE_CXX_COMPILER:.*clang" "$build/CMakeCache.txt"; }; then
  rm -rf "$build"
fi
mkdir -p "$build"
cd "$root"
if ! cmake --preset fuzz -DCMAKE_CXX_COMPILER="$cxx" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  echo "fuzz: configuring failed" >&2
  exit 1
fi
if ! cmake --build --preset fuzz -j "$(nproc)"; then
  echo "fuzz: the build failed" >&2
  exit 1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

work="$build/run"
artifacts="$build/artifacts"
rm -rf "$work"
mkdir -p "$work" "$artifacts"

failed=()
summary=()
for target in "${targets[@]}"; do
  corpus="$work/$target/corpus"
  mkdir -p "$corpus"
  cp -r "$here/corpus/$target/." "$corpus/"
  dict=()
  [[ -f "$here/dict/$target.dict" ]] && dict=(-dict="$here/dict/$target.dict")
  log="$work/$target/fuzz.log"
  echo "== $target (${seconds} s)"
  "$build/$target" "$corpus" "${dict[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      -timeout=10 -rss_limit_mb=2048 -max_len=8192 -artifact_prefix="$artifacts/$target-" \
      >"$log" 2>&1
  rc=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  runs="${runs:-?}"
  if [[ $rc -ne 0 ]]; then
    tail -n 60 "$log"
    failed+=("$target")
    summary+=("$(printf '%-22s %12s executions  FAILED (exit %d, log %s)' "$target" "$runs" "$rc" "$log")")
  else
    summary+=("$(printf '%-22s %12s executions  ok' "$target" "$runs")")
  fi
  echo "${summary[-1]}"
done

echo "== fuzz summary (${seconds} s each)"
printf '%s\n' "${summary[@]}"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}; inputs in $artifacts" >&2
  exit 1
fi
