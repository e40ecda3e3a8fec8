#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
# Sourced by run.sh and test.sh.
set -euo pipefail

TYDRA_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  lld   # the linker the builds use (CMakeLists.txt): a test program links in a third of the time
  qt6-base-dev qt6-serialport-dev libgl-dev
  qt6-translations-l10n  # the words of Qt's own dialogs in the programs' languages
  libsqlite3-dev sqlite3
  libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-dseg poppler-utils
  python3
  mdbtools-dev
  fonts-wqy-microhei
  fonts-dejavu-core   # the Latin font the printing tests name when they leave the CJK font out
  fonts-symbola       # emoji and symbols the printed pages draw (outlines, so a PDF embeds them)
  locales             # the locale sources a test makes a decimal-comma locale from
)

# What ./run.sh builds: every program the README tells a diver to run (the dive log, the
# simulated dive computer, the update checker, the firmware updater, the Access reader
# beside the dive log) and their data files. scripts/check_readme_commands.sh checks it.
TYDRA_RUN_TARGETS=(Tydra2 tydra_dcsim Nimbrel Kestrova tydra_access_reader tydra_data)

# Only the fuzz build needs these (clang with libFuzzer and the sanitizer run times);
# they are large, so scripts/fuzz.sh installs them when it runs.
TYDRA_FUZZ_PACKAGES=(
  clang-14 libclang-rt-14-dev
)

tydra_install_deps() {
  tydra_install_packages "${TYDRA_PACKAGES[@]}"
}

tydra_install_fuzz_deps() {
  tydra_install_packages "${TYDRA_FUZZ_PACKAGES[@]}"
}

# tydra_install_packages PACKAGE...: installs those not installed yet.
tydra_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# tydra_build DIR [TARGET...]: configure once, then build the targets (all by default).
# TYDRA_BUILD_TYPE chooses the build type of a new build folder (CI: no debug information).
tydra_build() {
  local dir="$1"; shift
  local type=()
  [ -n "${TYDRA_BUILD_TYPE:-}" ] && type=(-DCMAKE_BUILD_TYPE="$TYDRA_BUILD_TYPE")
  [ -f "$dir/build.ninja" ] || cmake -S "$TYDRA_ROOT" -B "$dir" -G Ninja "${type[@]}" >/dev/null
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}
