#!/usr/bin/env bash
# Fails when code outside platform/ includes an operating-system header:
# engine/, protocol/, ui/ and app/ reach sockets, polling, signals, threads
# and descriptors only through platform/. Prints each offending file:line.
# Usage: check-layers.sh [SOURCE_ROOT]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# <strings.h> (case-blind comparison) is a string header, not a system call.
headers='sys/[^>"]*|linux/[^>"]*|netinet/[^>"]*|arpa/[^>"]*|signal\.h|csignal|unistd\.h|poll\.h|fcntl\.h|netdb\.h|pthread\.h|ifaddrs\.h|net/if\.h'
found=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
  "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($headers)[>\"]" engine protocol ui app)
if [[ -n "$found" ]]; then
  echo "operating-system headers outside platform/:" >&2
  echo "$found" >&2
  exit 1
fi
exit 0
