#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every source file of ours in a build's
# compile_commands.json: the library and its front header, the tools, the Python module, the tests,
# the fuzz targets, the examples and the benchmark. Any finding fails the run.
#
#     .ci/clang-tidy.sh [BUILD_DIR]      (default build/default; configure it first)
#
# CLANG_TIDY names the program (default clang-tidy-14, else clang-tidy); the files are checked in
# parallel, CMAKE_BUILD_PARALLEL_LEVEL at a time (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
tidy=${CLANG_TIDY:-$(command -v clang-tidy-14 || command -v clang-tidy)}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

if [ ! -f "$build/compile_commands.json" ]; then
    echo "$build/compile_commands.json not found: configure that build first" >&2
    exit 2
fi

# Every file of the tree that the build compiles, whatever its folder, but none the build itself
# writes.
root=$(pwd)
build_root=$(cd "$build" && pwd)
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    awk -v root="$root/" -v build="$build_root/" 'index($0, root) == 1 && index($0, build) != 1' |
    sort -u >"$build/tidy-files.txt"
echo "clang-tidy: $(wc -l <"$build/tidy-files.txt") files"
# Each file's findings are printed whole; xargs fails when any clang-tidy run does.
# The compile commands leave the language standard to the compiler default, which is C++17 for
# g++ but older for clang, so it is given.
xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet --extra-arg=-std=c++17 <"$build/tidy-files.txt" 2>/dev/null
echo "clang-tidy: no findings"
