#!/usr/bin/env bash
# The installed library keeps its names to itself: every global symbol that ARCHIVE defines is one of
# the namespace mohawk (a function, or a class's vtable or typeinfo), and PROGRAM (own-names, built
# from own_names.cpp against that library) runs on EXAMPLE with its own error, warning, debug,
# String, Array and JsonWriter doing what they say and the library's namesakes doing theirs, exactly
# as below, with nothing on standard error and exit status 0.
#
#     check_own_names.sh ARCHIVE PROGRAM EXAMPLE
set -euo pipefail
archive=$1 program=$2 example=$3

# Mangled, a name of mohawk:: is a nested name that begins with 6mohawk (after the qualifiers of a
# member function), alone or after the prefix of a vtable (TV), VTT (TT), typeinfo (TI), typeinfo
# name (TS), guard variable (GV) or thread-local wrapper (TW, TH).
defined=$(nm -g --defined-only "$archive" | sed -n 's/^[0-9a-f]* [A-Za-z] //p')
outside=$(grep -v -E '^_Z(TV|TT|TI|TS|GV|TW|TH)?N[rVKRO]*6mohawk' <<<"$defined" | c++filt || true)
if [ -n "$outside" ]; then
    echo "$archive defines global names outside mohawk::, among them:" >&2
    head -n 20 <<<"$outside" >&2
    exit 1
fi
# grep reads the whole list: with -q it would stop at the first match, and c++filt, its pipe closed
# while it still writes, would fail the pipeline (pipefail) now and then.
if ! c++filt <<<"$defined" | grep '^mohawk::Archive::open(' >/dev/null; then
    echo "$archive does not define mohawk::Archive::open" >&2
    exit 1
fi

expected=$(cat <<'TEXT'
own JsonWriter: {}
own error: 1
own warning: 2
own debug 1: 3
own String gone: <a>
own Array gone with 1 items
own String gone: <a>
own JsonWriter gone
library error: Unsupported Mohawk resource version 1.1
library debug: DEBUG: Absolute Offset = 000001cb!
library String and Array: 258 bytes of script text, 1508 of cross-reference
library warning: No 'NAME' resource with id 3
library warning: No 'NAME' resource with id 4
TEXT
)
status=0
stderr=$(mktemp)
trap 'rm -f "$stderr"' EXIT
got=$("$program" "$example" 2>"$stderr") || status=$?
if [ "$got" != "$expected" ] || [ -s "$stderr" ] || [ "$status" -ne 0 ]; then
    echo "$program exited with $status; the difference from the expected output:" >&2
    diff <(echo "$expected") <(echo "$got") >&2 || true
    echo "standard error:" >&2
    cat "$stderr" >&2
    exit 1
fi
echo "$archive defines no global name outside mohawk::; $program ran with its own names and the library's"
