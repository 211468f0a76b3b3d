#!/usr/bin/env bash
# scripts/netns --as-user: the command keeps the caller's uid and gid (so it
# can reach the caller's session bus), and zarn-sim still listens on port 23.
# Run as root, it also checks an ordinary user (nobody) when setpriv exists.
#   netns_as_user.sh NETNS ZARN_SIM
set -u
netns=$1
sim=$2
fail() { echo "FAIL: $*"; exit 1; }

# check WHO RUNNER: RUNNER runs a command as the user to check.
check() {
    local who=$1 run=$2 want got rc out
    want="$($run id -u) $($run id -g)" || fail "$who: cannot run id outside"
    # The ids outside, seen from inside the private network.
    got=$($run "$netns" --as-user -- sh -c 'echo "$(id -u) $(id -g)"' 2>&1)
    rc=$?
    [ $rc -eq 0 ] || { echo "$who: $got"; exit $rc; }
    [ "$got" = "$want" ] || fail "$who: inside as '$got', wanted '$want'"
    # A simulator on the real ports, then gone with its namespace.
    out=$($run "$netns" --as-user --devices 1 -- sh -c '
        "$1" --devices 1 >"$2" 2>&1 & pid=$!
        for _ in $(seq 200); do
            grep -q "^zarn-sim: ready" "$2" && break
            kill -0 $pid 2>/dev/null || break
            sleep 0.05
        done
        kill $pid 2>/dev/null; wait $pid 2>/dev/null
        cat "$2"; rm -f "$2"' _ "$sim" "$(mktemp -u /tmp/netns-as-user.XXXXXX)" 2>&1)
    case $out in
    *"zarn-sim: ready"*"control=23"*) echo "$who: ok ($want)" ;;
    *) fail "$who: zarn-sim did not listen on port 23: $out" ;;
    esac
}

as_me() { "$@"; }
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
check "$(id -un)" as_me
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    # nobody may not reach the build tree (a checkout in a private folder):
    # it runs copies of the two programs from a folder of its own.
    copies=$(mktemp -d) || fail "no scratch folder"
    trap 'rm -rf "$copies"' EXIT
    cp "$netns" "$copies/netns" && cp "$sim" "$copies/zarn-sim" && chmod 755 "$copies" "$copies"/* \
        || fail "cannot copy the programs for nobody"
    netns=$copies/netns
    sim=$copies/zarn-sim
    check nobody as_nobody
fi
echo ok
