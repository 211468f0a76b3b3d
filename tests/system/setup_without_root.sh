#!/usr/bin/env bash
# scripts/setup for an ordinary user with a package missing: with sudo usable
# it installs through sudo; without sudo, or where sudo wants a password and
# no terminal can answer, it prints the root command and stops. Everything it
# calls is a fake on a PATH of its own, so nothing is really installed.
set -u
setup=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
bin=$fake/bin
mkdir "$bin"
for t in bash grep env; do ln -s "$(command -v $t)" "$bin/$t"; done
printf '#!/bin/sh\necho 1000\n' >"$bin/id"
# Every package is installed but xvfb (unless $fake/all exists).
printf '#!/bin/sh\n[ "$3" = xvfb ] && [ ! -e %s/all ] && exit 1\nprintf "install ok installed"\n' "$fake" >"$bin/dpkg-query"
printf '#!/bin/sh\necho "$*" >>%s/apt-get.log\n' "$fake" >"$bin/apt-get"
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get"
fail() { echo "FAIL: $*"; exit 1; }

# Without a controlling terminal, as under CI or an IDE.
setsid=$(command -v setsid) script=$(command -v script) sh_bash=$(command -v bash)
run() { out=$(PATH=$bin "$setsid" -w "$sh_bash" "$setup" 2>&1); rc=$?; }
wants_root() {
    [ $rc -ne 0 ] || fail "$1: exit status 0"
    [ ! -e "$fake/apt-get.log" ] || fail "$1: apt-get ran: $(cat "$fake/apt-get.log")"
    case $out in
    *"$2"*"Run this as root"*"  apt-get update && apt-get install -y --no-install-recommends xvfb"*) ;;
    *) fail "$1: unclear message: $out" ;;
    esac
}

run
wants_root "no sudo" "sudo is not installed"

printf '#!/bin/sh\n[ "$1" = -n ] && { echo "sudo: a password is required" >&2; exit 1; }\necho "$*" >>%s/sudo.log\n' "$fake" >"$bin/sudo"
chmod +x "$bin/sudo"
run
wants_root "sudo wants a password" "no terminal to type it in"
[ ! -e "$fake/sudo.log" ] || fail "sudo was asked to install: $(cat "$fake/sudo.log")"

# A terminal can answer the prompt: sudo is used.
out=$(PATH=$bin "$script" -qec "$sh_bash $setup" /dev/null 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "with a terminal: exit status $rc: $out"
grep -q 'apt-get install -y -qq --no-install-recommends xvfb' "$fake/sudo.log" 2>/dev/null ||
    fail "with a terminal: sudo did not install xvfb: $out"
rm -f "$fake/sudo.log"

# sudo without a password needs no terminal.
printf '#!/bin/sh\n[ "$1" = -n ] && shift\n[ "$*" = true ] && exit 0\nexec "$@"\n' >"$bin/sudo"
run
[ $rc -eq 0 ] || fail "passwordless sudo: exit status $rc: $out"
grep -q 'install -y -qq --no-install-recommends xvfb' "$fake/apt-get.log" 2>/dev/null ||
    fail "passwordless sudo: xvfb not installed: $out"

# Nothing missing: nothing to do, even without sudo.
rm -f "$bin/sudo" "$fake/apt-get.log"
touch "$fake/all"
run
[ $rc -eq 0 ] && [ -z "$out" ] && [ ! -e "$fake/apt-get.log" ] || fail "all installed: status $rc: $out"
echo ok
