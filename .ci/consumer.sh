#!/usr/bin/env bash
# Installs a configured build into a fresh temporary prefix and builds the consumer program in
# tests/consumer/ against it twice, once through the CMake package and once through pkg-config, both
# as a release build (NDEBUG set, as a user's own program may have it). Each archive-report must get
# the message of a damaged archive back and go on to report the example archive, exactly as below,
# with nothing on standard error and exit status 0; each own-names, which defines names of its own
# that the library uses inside, must pass tests/consumer/check_own_names.sh, which also checks that
# the installed library defines no global name outside mohawk::. The headers must all stand under
# include/mohawk/.
#
#     .ci/consumer.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
expected=$(cat <<'EOF'
the damaged copy: Unsupported Mohawk resource version 1.1
Mohawk (MHWK/RSRC)
NAME 3 59 bytes 
NAME 4 58 bytes 
CARD 1 72 bytes entrance hall
CARD 2 84 bytes clock tower
CARD 3 22 bytes cellar
HSPT 1 136 bytes 


Dumping scripts for card 1!
==================================

Stream Type 1:
	drawBitmap(1);
	switch (doorOpen) {
		case 0:
			playSound(3);
			break;
		default:
			drawBitmap(2);
			break;
	}
	activateSLST(1);
Stream Type 6:
	lampLit = 1;
	ringBell(2);
md5 70b0827425237aa69f2472caae6cb5b2
EOF
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
if [ "$(ls "$work/prefix/include")" != mohawk ]; then
    echo "headers were installed beside include/mohawk/: $(ls "$work/prefix/include")" >&2
    exit 1
fi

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
archive=$(find "$work/prefix" -name libmohawk.a)

check() {
    local how=$1 program=$2 got status=0
    got=$("$program" examples/example.mhk 2>"$work/stderr") || status=$?
    if [ "$got" != "$expected" ] || [ -s "$work/stderr" ] || [ "$status" -ne 0 ]; then
        echo "consumer ($how) exited with $status; the difference from the expected output:" >&2
        diff <(echo "$expected") <(echo "$got") >&2 || true
        echo "standard error:" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
    echo "consumer ($how): the damaged archive's message, then the example archive's report"
}

cmake -S tests/consumer -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/cmake" >/dev/null
check CMake "$work/cmake/archive-report"

bash tests/consumer/check_own_names.sh "$archive" "$work/cmake/own-names" examples/example.mhk

flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs mohawk-scripts)
for program in archive-report own-names; do
    source=tests/consumer/main.cpp
    [ $program = own-names ] && source=tests/consumer/own_names.cpp
    # shellcheck disable=SC2086 # the flags are meant to be split into words
    c++ -std=c++17 -O2 -DNDEBUG -Wall -Wextra -Werror -o "$work/$program" $source $flags
done
check pkg-config "$work/archive-report"
bash tests/consumer/check_own_names.sh "$archive" "$work/own-names" examples/example.mhk
