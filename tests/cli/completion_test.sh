#!/usr/bin/env bash
# The bash completion of `mohawk`: what it offers for a table of command lines.
#     completion_test.sh COMPLETION_FILE WORK_DIR
set -u
# shellcheck source=/dev/null
source "$1"
cd "$2" || exit 1
mkdir -p completion-case/dir && : >completion-case/file.mhk
failed=0
check() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _mohawk
    local got="${COMPREPLY[*]}"
    if [ "$got" != "$expected" ]; then
        echo "mohawk completion of '$*': got '$got', expected '$expected'"
        failed=1
    fi
}
check "list check extract scripts assemble compile xref lint map site pack replace md5 help -h --help -V --version -v --verbose" mohawk ""
check "list lint" mohawk -v li
check "--tsv --tag" mohawk --verbose list --t
check "" mohawk list -t ""
check "map md5" mohawk m
check "list check extract scripts assemble compile xref lint map site pack replace md5 help" mohawk help ""
check "old-mac old-win" mohawk pack --layout old
check "--drop-names --drop-flags" mohawk pack --drop
check "--from" mohawk replace --fr
check "--scripts" mohawk replace --sc
check "completion-case/dir" mohawk replace completion-case/file.mhk --from completion-case/
check "" mohawk help list ""
check "dot svg" mohawk map -T ""
check "--verbose --json --compact --output --force --help" mohawk scripts --
check "--output --force --help" mohawk assemble --
check "completion-case/dir" mohawk assemble -o completion-case/
check "completion-case/dir" mohawk compile -o completion-case/
check "--json" mohawk xref --j
check "unset-variable" mohawk lint --ignore uns
check "--start" mohawk lint --st
check "--verbose --json --help" mohawk check --
check "-n" mohawk md5 -n
check "" mohawk md5 -n ""
check "--bytes" mohawk md5 --b
check "" mohawk md5 --bytes ""
check "completion-case/dir" mohawk scripts -o completion-case/
check "completion-case/dir" mohawk extract completion-case/file.mhk --directory completion-case/
check "completion-case/dir completion-case/file.mhk" mohawk list completion-case/
check "" mohawk frobnicate ""
rm -rf completion-case
exit $failed
