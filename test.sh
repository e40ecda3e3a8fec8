#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
TYDRA_ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$TYDRA_ROOT/scripts/deps.sh"
tydra_install_deps
"$TYDRA_ROOT/scripts/fetch_access_samples.sh"
BUILD_DIR="${BUILD_DIR:-$TYDRA_ROOT/build}"
tydra_build "$BUILD_DIR"
cd "$BUILD_DIR"
# Many tests spend most of their time waiting on a simulated device's answers (a
# device late on every answer waits seconds on each page), so more tests run at once
# than there are cores; TYDRA_TEST_JOBS sets the number.
ctest --output-on-failure --parallel "${TYDRA_TEST_JOBS:-$(( $(nproc) * 3 ))}" "$@"
