#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
TYDRA_ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$TYDRA_ROOT/scripts/deps.sh"
tydra_install_deps
# The real Access files come from the network. Without them the tests that read them
# fail by name and every other test still builds and runs; the run then ends failing
# with the fetch's own reason.
fetch_failure=""
fetch_err="$(mktemp)"
trap 'rm -f "$fetch_err"' EXIT
if ! "$TYDRA_ROOT/scripts/fetch_access_samples.sh" 2>"$fetch_err"; then
  cat "$fetch_err" >&2
  fetch_failure="$(cat "$fetch_err")"
  [ -n "$fetch_failure" ] || fetch_failure="fetch_access_samples: failed"
  echo "test.sh: going on without the Access samples; the tests that read them will fail" >&2
fi
BUILD_DIR="${BUILD_DIR:-$TYDRA_ROOT/build}"
tydra_build "$BUILD_DIR"
cd "$BUILD_DIR"
# Many tests spend most of their time waiting on a simulated device's answers (a
# device late on every answer waits seconds on each page), so more tests run at once
# than there are cores; TYDRA_TEST_JOBS sets the number.
status=0
ctest --output-on-failure --parallel "${TYDRA_TEST_JOBS:-$(( $(nproc) * 3 ))}" "$@" || status=$?
if [ -n "$fetch_failure" ]; then
  echo "test.sh: FAILED: the Access samples could not be fetched:" >&2
  echo "$fetch_failure" >&2
  exit 1
fi
exit "$status"
