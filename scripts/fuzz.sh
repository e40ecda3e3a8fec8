#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang and the address and
# undefined-behaviour sanitizers in a build folder of their own, then runs each from
# its seed corpus for a bounded time. A crash, a sanitizer report or a failed check
# ends the script with an error and leaves the input in the artifacts folder.
#
#   scripts/fuzz.sh                 60 s per target
#   FUZZ_SECONDS=600 scripts/fuzz.sh
#   FUZZ_BUILD_DIR=/tmp/f FUZZ_JOBS=2 scripts/fuzz.sh
# Targets run side by side, as many at a time as there are cores (FUZZ_RUNS); each
# one's output is shown when it ends.
set -euo pipefail
TYDRA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$TYDRA_ROOT/scripts/deps.sh"
tydra_install_deps
tydra_install_fuzz_deps

FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-$TYDRA_ROOT/build-fuzz}"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
FUZZ_JOBS="${FUZZ_JOBS:-$(nproc)}"
TARGETS=(fuzz_family3 fuzz_dl7_reader fuzz_update_list fuzz_firmware_file fuzz_access_reader)
CORPORA=(family3 dl7 update_list firmware_file access)
# The Access reader starts from the real Access files, which stay out of the repository.
"$TYDRA_ROOT/scripts/fetch_access_samples.sh"
ACCESS_SEEDS="${TYDRA_ACCESS_SAMPLES_DIR:-$TYDRA_ROOT/.cache/access-samples}"

if [ ! -f "$FUZZ_BUILD_DIR/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$TYDRA_ROOT/tests/fuzz" -B "$FUZZ_BUILD_DIR" -G Ninja >/dev/null
fi
cmake --build "$FUZZ_BUILD_DIR" --parallel "$FUZZ_JOBS" --target "${TARGETS[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

FUZZ_RUNS="${FUZZ_RUNS:-$(nproc)}"

fuzz_one() {
  local target="$1" seeds="$TYDRA_ROOT/tests/fuzz/corpus/$2"
  local max_len=4096
  if [ "$target" = fuzz_access_reader ]; then seeds="$ACCESS_SEEDS"; max_len=1048576; fi
  # New inputs the run finds go to a working corpus in the build folder, never into
  # the committed seeds.
  local work="$FUZZ_BUILD_DIR/corpus/$target"
  local artifacts="$FUZZ_BUILD_DIR/artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  echo "== $target: $FUZZ_SECONDS s"
  if ! "$FUZZ_BUILD_DIR/$target" -max_total_time="$FUZZ_SECONDS" -timeout=20 -rss_limit_mb=2048 \
      -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$seeds"; then
    echo "$target failed: see $artifacts" >&2
    return 1
  fi
}

status=0
logs="$FUZZ_BUILD_DIR/logs"
mkdir -p "$logs"
running=()
# Waits for the oldest run, shows its output and takes in its result.
finish_oldest() {
  local pid="${running[0]%%:*}" target="${running[0]#*:}"
  running=("${running[@]:1}")
  wait "$pid" || status=1
  cat "$logs/$target.log"
}
for i in "${!TARGETS[@]}"; do
  [ ${#running[@]} -ge "$FUZZ_RUNS" ] && finish_oldest
  fuzz_one "${TARGETS[$i]}" "${CORPORA[$i]}" >"$logs/${TARGETS[$i]}.log" 2>&1 &
  running+=("$!:${TARGETS[$i]}")
done
while [ ${#running[@]} -gt 0 ]; do finish_oldest; done
exit $status
