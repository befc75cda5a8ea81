#!/usr/bin/env bash
# dev/setup on machines of every kind, faked by a PATH of stand-ins: what it installs, prints and
# exits with when everything is there, when it may install, when it may not, and without apt-get.
#     setup_test.sh SOURCE_DIR WORK_DIR
set -u
source_dir=$1
work=$2/setup-test
rm -rf "$work" && mkdir -p "$work/bin"
failed=0

# The list: one package that is there (a command this test makes), two that are not, one for CI only.
cat >"$work/packages.txt" <<LIST
# comment
present-pkg  cmd:present-tool          test  a tool that is there
json-pkg     file:$work/no-such-header test  a header that is not
dot-pkg      cmd:no-such-tool          test  a tool that is not
lint-pkg     cmd:no-such-linter        ci    a check of CI only
LIST

# The npm packages' folders: one where they are installed, one where they are not.
mkdir -p "$work/npm-installed/node_modules" "$work/npm-missing"

# Stand-ins: the tools the script runs, apt-get, npm and sudo logging their arguments, id answering
# $FAKE_UID.
for tool in bash basename dirname env; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
printf '#!/bin/sh\n' >"$work/bin/present-tool"
printf '#!/bin/sh\necho "apt-get $*" >>"%s/log"\n' "$work" >"$work/bin/apt-get"
printf '#!/bin/sh\necho "npm $* in $(basename "$PWD")" >>"%s/log"\n' "$work" >"$work/bin/npm"
printf '#!/bin/sh\necho "id $*" >/dev/null; echo "$FAKE_UID"\n' >"$work/bin/id"
printf '#!/bin/sh\n[ "$1" = -n ] || exit 1; shift; [ "$1" = true ] && exit "$SUDO_FAILS"; echo "sudo" >>"%s/log"; "$@"\n' \
    "$work" >"$work/bin/sudo"
chmod +x "$work/bin/"*

# run NAME EXPECTED_STATUS EXPECTED_STDERR EXPECTED_LOG [ENV=VALUE...] -- ARGS...
run() {
    local name=$1 status=$2 stderr=$3 log=$4
    shift 4
    local envs=()
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    rm -f "$work/log" && : >"$work/log"
    env -i PATH="$work/bin" FAKE_UID=0 SUDO_FAILS=0 MOHAWK_PACKAGE_LIST="$work/packages.txt" \
        MOHAWK_NPM_DIR="$work/npm-installed" "${envs[@]}" \
        "$work/bin/bash" "$source_dir/dev/setup" "$@" >"$work/stdout" 2>"$work/stderr"
    local got=$?
    local out
    out=$(cat "$work/stdout")
    if [ "$got" != "$status" ] || [ "$(cat "$work/stderr")" != "$stderr" ] || [ "$(cat "$work/log")" != "$log" ]; then
        echo "FAILED: $name"
        echo "  status $got (expected $status)"
        echo "  stdout: $out"
        echo "  stderr: $(cat "$work/stderr")"
        echo "  expected stderr: $stderr"
        echo "  apt-get log: $(cat "$work/log")"
        echo "  expected log: $log"
        failed=1
    fi
}

run "root installs what is missing, without questions" 0 "" \
    "apt-get update -qq
apt-get install -y -qq --no-install-recommends json-pkg dot-pkg" --
run "ci adds the CI-only package" 0 "" \
    "apt-get update -qq
apt-get install -y -qq --no-install-recommends json-pkg dot-pkg lint-pkg" -- ci
run "sudo without a password is used" 0 "" \
    "sudo
apt-get update -qq
sudo
apt-get install -y -qq --no-install-recommends json-pkg dot-pkg" FAKE_UID=1000 --
run "no root and no usable sudo: the line to type, nothing run" 1 \
    "Missing packages; install them with:
  sudo apt-get install json-pkg dot-pkg" "" FAKE_UID=1000 SUDO_FAILS=1 --
rm "$work/bin/apt-get"
run "no apt-get: the names and what each is for" 1 \
    "These packages are needed (Debian names; install them with this system's package manager):
  json-pkg             a header that is not
  dot-pkg              a tool that is not" "" --
: >"$work/no-such-header"
printf '#!/bin/sh\n' >"$work/bin/no-such-tool" && chmod +x "$work/bin/no-such-tool"
run "everything there: nothing run, nothing printed" 0 "" "" --
run "npm packages missing: npm ci in their folder" 0 "" "npm ci --no-audit --no-fund in npm-missing" \
    MOHAWK_NPM_DIR="$work/npm-missing" --
run "a wrong scope is refused" 2 "usage: dev/setup [test|ci]" "" -- everything

rm -rf "$work"
exit $failed
