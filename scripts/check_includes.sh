#!/usr/bin/env bash
# Every file the build compiles compiles on its own, without the precompiled header: the
# README's build (./run.sh, no build type) has none, so a file that uses a class it does
# not include would stop it even where a build with the header passes. Each command of
# the build folder's compile_commands.json is run again with -fsyntax-only and without
# the header's -include (and writes nothing). Run it after the build: the generated
# files (moc output) must be there.
#   scripts/check_includes.sh [BUILD_DIR]
# TYDRA_CHECK_JOBS sets how many files are checked at once (default: the cores).
set -euo pipefail
TYDRA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-${BUILD_DIR:-$TYDRA_ROOT/build}}"
[ -f "$BUILD_DIR/compile_commands.json" ] || {
  echo "include check: $BUILD_DIR/compile_commands.json is missing (configure the build first)" >&2
  exit 1
}
exec python3 - "$BUILD_DIR/compile_commands.json" "${TYDRA_CHECK_JOBS:-$(nproc)}" <<'PY'
import json, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

commands_file, jobs = sys.argv[1], int(sys.argv[2])
entries = json.load(open(commands_file))


def syntax_only(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], 0
    for i, a in enumerate(args):
        if skip:
            skip -= 1
            continue
        # The precompiled header's own file and flags; the output and dependency files.
        if a in ("-include", "-o", "-MF", "-MT", "-MQ") and i + 1 < len(args):
            if a != "-include" or args[i + 1].endswith("cmake_pch.hxx"):
                skip = 1
                continue
        if a in ("-c", "-MD", "-MMD", "-Winvalid-pch"):
            continue
        out.append(a)
    return out + ["-fsyntax-only"]


work = [e for e in entries if not e["file"].endswith(("cmake_pch.hxx.cxx", "cmake_pch.hxx.c"))]
if not work:
    print("include check: no file to check in " + commands_file, file=sys.stderr)
    sys.exit(1)


def check(entry):
    r = subprocess.run(syntax_only(entry), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], r.returncode, r.stderr


failed = 0
with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
    for path, rc, err in pool.map(check, work):
        if rc != 0:
            failed += 1
            print("include check: " + path + " does not compile without the precompiled header:", file=sys.stderr)
            print(err, file=sys.stderr)
if failed:
    print("include check: %d of %d files failed" % (failed, len(work)), file=sys.stderr)
    sys.exit(1)
print("include check: all %d files compile without the precompiled header" % len(work))
PY
