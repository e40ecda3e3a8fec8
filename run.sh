#!/usr/bin/env bash
# Installs what is missing, builds every program the README names, and starts Tydra2.
set -euo pipefail
TYDRA_ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$TYDRA_ROOT/scripts/deps.sh"
tydra_install_deps
BUILD_DIR="${BUILD_DIR:-$TYDRA_ROOT/build}"
tydra_build "$BUILD_DIR" "${TYDRA_RUN_TARGETS[@]}"
exec "$BUILD_DIR/bin/Tydra2" "$@"
