#!/usr/bin/env bash
# scripts/netns where user namespaces are disabled: a clear message, the
# command never runs, and the exit status is 77 (a skip) for a developer but
# 125 (a failure) under CI.
set -u
netns=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$fake/unshare"
chmod +x "$fake/unshare"
for ci in "" 1; do
    want=77
    [ -n "$ci" ] && want=125
    for opt in "" --as-user; do
        out=$(CI=$ci PATH="$fake:$PATH" "$netns" $opt -- touch "$fake/ran" 2>&1)
        rc=$?
        [ $rc -eq $want ] || { echo "CI='$ci' $opt: exit status $rc, wanted $want: $out"; exit 1; }
        [ ! -e "$fake/ran" ] || { echo "CI='$ci' $opt: the command ran"; exit 1; }
        case $out in
        *"cannot create a private user + network namespace"*"Operation not permitted"*"User namespaces look disabled"*) ;;
        *) echo "CI='$ci' $opt: unclear message: $out"; exit 1 ;;
        esac
    done
done
# --as-user where the nested user namespace is refused: the same skip for an
# ordinary user; real root needs no nested namespace.
printf '#!/bin/sh\ncase "$*" in *--map-user=*) echo "unshare: write failed /proc/self/uid_map: Operation not permitted" >&2; exit 1 ;; esac\nexec %s "$@"\n' "$(command -v unshare)" >"$fake/unshare"
out=$(CI='' PATH="$fake:$PATH" "$netns" --as-user -- touch "$fake/ran" 2>&1)
rc=$?
if [ "$(id -u)" = 0 ]; then
    [ $rc -eq 0 ] && [ -e "$fake/ran" ] || { echo "root --as-user: exit status $rc: $out"; exit 1; }
    rm -f "$fake/ran"
else
    [ $rc -eq 77 ] && [ ! -e "$fake/ran" ] || { echo "nested namespace refused: exit status $rc: $out"; exit 1; }
    case $out in *"uid_map: Operation not permitted"*) ;; *) echo "unclear message: $out"; exit 1 ;; esac
fi
# Only unavailable namespaces give 77: a usage error is 125 whatever CI says.
out=$(CI='' "$netns" --devices 301 -- true 2>&1)
rc=$?
[ $rc -eq 125 ] || { echo "usage error: exit status $rc, wanted 125"; exit 1; }
case $out in *"0..300"*) ;; *) echo "unclear message: $out"; exit 1 ;; esac
# --inside outside the fresh namespace (more links than lo) changes nothing.
rm -f "$fake/unshare"
printf '#!/bin/sh\nif [ "$*" = "-o link show" ]; then\n  echo "1: lo: <LOOPBACK,UP>"\n  echo "2: eth0: <BROADCAST,UP>"\n  exit 0\nfi\ntouch "%s/ip-changed"\n' "$fake" >"$fake/ip"
chmod +x "$fake/ip"
out=$(PATH="$fake:$PATH" "$netns" --inside -- touch "$fake/ran" 2>&1)
rc=$?
[ $rc -eq 125 ] || { echo "--inside: exit status $rc, wanted 125"; exit 1; }
[ ! -e "$fake/ran" ] || { echo "--inside: the command ran"; exit 1; }
[ ! -e "$fake/ip-changed" ] || { echo "--inside: ip changed the links"; exit 1; }
case $out in *"fresh namespace"*) ;; *) echo "unclear message: $out"; exit 1 ;; esac
echo ok
