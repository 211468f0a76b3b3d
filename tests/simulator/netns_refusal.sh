#!/usr/bin/env bash
# scripts/netns where user namespaces are disabled: a clear message, exit 125,
# and the command never runs.
set -u
netns=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$fake/unshare"
chmod +x "$fake/unshare"
out=$(PATH="$fake:$PATH" "$netns" -- touch "$fake/ran" 2>&1)
rc=$?
[ $rc -eq 125 ] || { echo "exit status $rc, wanted 125"; exit 1; }
[ ! -e "$fake/ran" ] || { echo "the command ran"; exit 1; }
case $out in
*"cannot create a private user + network namespace"*"Operation not permitted"*"User namespaces look disabled"*) ;;
*) echo "unclear message: $out"; exit 1 ;;
esac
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
out=$("$netns" --devices 301 -- true 2>&1) && { echo "301 devices accepted"; exit 1; }
case $out in *"0..300"*) ;; *) echo "unclear message: $out"; exit 1 ;; esac
echo ok
