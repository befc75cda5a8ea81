#!/usr/bin/env bash
# Installs a configured build into a fresh temporary prefix and builds the consumer program in
# tests/consumer/ against it twice, once through the CMake package and once through pkg-config, both
# as a release build (NDEBUG set, as a user's own program may have it). Each program must print the
# size of CARD 1 of the example archive.
#
#     .ci/consumer.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
expected="CARD 1: 72 bytes"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

# The package carries only what a program needs: no flags of our own build.
if grep -E -e '-UNDEBUG|MOHAWK_REQUIRE_ASSERTIONS|-W[a-z]' -r "$work/prefix/lib" --include='*.cmake' --include='*.pc'; then
    echo "the installed package carries flags of the project's own build" >&2
    exit 1
fi
# A build configured to strip on install (the release preset) installs programs without symbols.
if grep -q '^MOHAWK_INSTALL_STRIP:BOOL=ON' "$build/CMakeCache.txt"; then
    for program in "$work/prefix/bin/"*; do
        if readelf -S "$program" | grep -q '\.symtab'; then
            echo "$program was installed with its symbols" >&2
            exit 1
        fi
    done
    echo "installed programs stripped"
fi
pcdir=$(dirname "$(find "$work/prefix" -name mohawk-scripts.pc)")

check() {
    local how=$1 program=$2 got
    got=$("$program" examples/example.mhk 2>/dev/null)
    if [ "$got" != "$expected" ]; then
        echo "consumer ($how) printed '$got', expected '$expected'" >&2
        exit 1
    fi
    echo "consumer ($how): $got"
}

cmake -S tests/consumer -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/cmake" >/dev/null
check CMake "$work/cmake/resource-size"

# shellcheck disable=SC2046 # the flags are meant to be split into words
c++ -std=c++17 -O2 -DNDEBUG -Wall -Wextra -Werror \
    -o "$work/resource-size" tests/consumer/main.cpp \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs mohawk-scripts)
check pkg-config "$work/resource-size"
