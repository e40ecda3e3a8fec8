#!/usr/bin/env bash
# Every command the README tells a diver to run is there after ./run.sh: each program it
# names under build/bin (and the programs those start: Nimbrel from the help menu,
# Kestrova from Nimbrel, the Access reader beside Tydra2) is built by run.sh's own
# targets and is in the build folder, each option it gives the simulator is one the
# simulator takes, the scripts and tools it names exist, and every file compiles in the
# README's own configuration (no precompiled header). CI runs it after the build.
#   scripts/check_readme_commands.sh [BUILD_DIR]
set -euo pipefail
TYDRA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-${BUILD_DIR:-$TYDRA_ROOT/build}}"
README="$TYDRA_ROOT/README.md"
source "$TYDRA_ROOT/scripts/deps.sh"

failures=0
fail() {
  echo "README command check: $*" >&2
  failures=$((failures + 1))
}

# The programs: those the README runs from build/bin, and those started on its paths.
mapfile -t programs < <({
  grep -o 'build/bin/[A-Za-z0-9_]*' "$README" | sed 's|build/bin/||'
  printf '%s\n' Nimbrel Kestrova tydra_access_reader
} | sort -u)
[ ${#programs[@]} -gt 0 ] || fail "no program found in $README"

# What building run.sh's targets does, from a clean folder as from a used one.
plan="$(ninja -C "$BUILD_DIR" -t commands "${TYDRA_RUN_TARGETS[@]}")" || fail "ninja cannot plan ${TYDRA_RUN_TARGETS[*]}"
for p in "${programs[@]}"; do
  grep -Eq -- "-o bin/$p( |$)" <<<"$plan" || fail "./run.sh does not build $p (targets: ${TYDRA_RUN_TARGETS[*]})"
  [ -x "$BUILD_DIR/bin/$p" ] || fail "$BUILD_DIR/bin/$p is missing after the build"
done
# The data files the programs read.
[ -n "$(ls -A "$BUILD_DIR/stage" 2>/dev/null)" ] || fail "$BUILD_DIR/stage holds no data files"
grep -q 'tydra_data' <<<"${TYDRA_RUN_TARGETS[*]}" || fail "./run.sh does not build the data files"

# Every option the README gives the simulator, and every fault it names.
sim="$BUILD_DIR/bin/tydra_dcsim"
if [ -x "$sim" ]; then
  help="$(QT_QPA_PLATFORM=offscreen "$sim" --help 2>&1 || true)"
  for option in $(grep 'tydra_dcsim' "$README" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$help" || fail "tydra_dcsim does not take $option"
  done
  for fault in $(grep -o '`[a-z-]*`' "$README" | tr -d '`' | grep -E -- '-(upload|sum|restart|firmware|dies)$' | sort -u); do
    grep -q -- "$fault" <<<"$help" || fail "tydra_dcsim --fault does not know $fault"
  done
fi

# The README's configuration: ./run.sh configures a new folder with no build type, and
# that build has no precompiled header. A folder built with one (CI's) has to prove that
# every file compiles without it as well, or a missing include passes here and stops the
# diver's first ./run.sh.
readme_cfg="$(mktemp -d)"
if cmake -S "$TYDRA_ROOT" -B "$readme_cfg" -G Ninja >/dev/null 2>&1; then
  readme_pch="$(sed -n 's/^TYDRA_PCH:BOOL=//p' "$readme_cfg/CMakeCache.txt")"
  readme_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$readme_cfg/CMakeCache.txt")"
  readme_type="${readme_type:-no build type: RelWithDebInfo}"
else
  fail "the README's configuration (cmake with no build type) does not configure"
fi
rm -rf "$readme_cfg"
built_pch="$(sed -n 's/^TYDRA_PCH:BOOL=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)"
built_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)"
echo "README command check: the README builds ${readme_type:-?} (precompiled header ${readme_pch:-?}); $BUILD_DIR is ${built_type:-?} (precompiled header ${built_pch:-?})"
if [ "${readme_pch:-OFF}" != ON ] && [ "${built_pch:-OFF}" = ON ]; then
  "$TYDRA_ROOT/scripts/check_includes.sh" "$BUILD_DIR" ||
    fail "a file does not compile in the README's configuration (no precompiled header)"
fi

# The scripts and tools the README names.
for script in run.sh test.sh; do
  [ -x "$TYDRA_ROOT/$script" ] || fail "$script is missing or not executable"
done
[ -f "$TYDRA_ROOT/data/settings/secrets.ini" ] || fail "data/settings/secrets.ini is missing"
command -v python3 >/dev/null || fail "python3 (for the local update server) is not installed"

if [ "$failures" -gt 0 ]; then
  echo "README command check: $failures problem(s)" >&2
  exit 1
fi
echo "README command check: ${programs[*]} built by ./run.sh and present"
