#!/usr/bin/env bash
# The benchmark: installs the peers it starts, then runs bench/run.py, which
# builds Zarnel and measures it beside them (its settings: see run.py).
#   QUICK=1 bash bench/run.sh      one short repetition, a smoke run
set -uo pipefail
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$bench/../scripts/install-deps.sh" bench || { echo "[bench] installing the peers failed" >&2; exit 1; }
exec python3 "$bench/run.py" "$@"
