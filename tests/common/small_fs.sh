#!/usr/bin/env bash
# Runs one test function with TESSELLAN_SMALL_FS naming a 64 KiB tmpfs,
# mounted in a user and mount namespace of its own (so as an ordinary user,
# and gone with the test).
#   small_fs.sh TEST_PROGRAM FUNCTION
# Exit 77 (a skip) where no such namespace or mount is allowed; under CI
# (CI set and non-empty) 125 instead, so CI never skips.
set -u
unavailable() {
    echo "small_fs.sh: cannot mount a small file system here: $1" >&2
    if [ -n "${CI:-}" ]; then
        echo "small_fs.sh: CI is set: failing, because CI must run every test" >&2
        exit 125
    fi
    exit 77
}
command -v unshare >/dev/null || unavailable "no unshare"
why=$(unshare -rm sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs "$d" && umount "$d" && rmdir "$d"' 2>&1) \
    || unavailable "$why"
exec unshare -rm sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs "$d" || exit 125
TESSELLAN_SMALL_FS=$d "$0" "$@"; rc=$?; umount "$d"; rmdir "$d"; exit $rc' "$1" "$2"
