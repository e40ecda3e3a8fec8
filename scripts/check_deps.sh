#!/usr/bin/env bash
# Checks that every package scripts/deps.sh names is a real, installed Debian package,
# so that a machine with everything installed never asks the package registry again.
# Run by CI after the dependencies were installed.
set -euo pipefail
TYDRA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$TYDRA_ROOT/scripts/deps.sh"

status=0
check() {
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "deps.sh names '$p', which is not an installed package" >&2
      status=1
    fi
  done
}
check "${TYDRA_PACKAGES[@]}"
if [ "${1:-}" = "--fuzz" ]; then
  check "${TYDRA_FUZZ_PACKAGES[@]}"
fi
[ $status -eq 0 ] && echo "deps.sh: every package is installed"
exit $status
