#!/usr/bin/env bash
# One system case of ZARN: the real program, copied into a folder of its own,
# beside zarn-sim on the real ports, inside the private network.
#   scripts/netns --devices N -- zarn_case.sh CASE BINDIR
# Cases: count-N (N controllers), duplicate, foreign, stale, busy-port, send-failure;
# with scripts/netns --second-network: second-only, both-networks, one-adapter,
# no-address.
set -euo pipefail

case_name=$1
bin=$2
# Outside the private network: a skip (77) for a developer, a failure under CI.
if [ "${TESSELLAN_NETNS:-0}" != 1 ]; then
    echo "zarn_case.sh: needs scripts/netns (run me inside it)" >&2
    [ -n "${CI:-}" ] && exit 2
    exit 77
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen

fail() { echo "FAIL [$case_name]: $*" >&2; exit 1; }

# Runs the command after LIMIT until it succeeds, for at most LIMIT seconds.
# Bounded by time, not by rounds: a loaded machine gets as long as a quiet one.
wait_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# True once helper PID has said "NAME: ready" in FILE, or has ended.
ready_or_gone() {   # file name pid
    grep -q "^$2: ready" "$1" 2>/dev/null || ! kill -0 "$3" 2>/dev/null
}

# zarn-sim with the given arguments; returns once it is listening.
start_sim() {
    "$bin/zarn-sim" --record "$work/record.jsonl" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    local sim=$!
    pids+=("$sim")
    wait_until 60 ready_or_gone "$work/sim.out" zarn-sim "$sim"
    grep -q '^zarn-sim: ready' "$work/sim.out" && return 0
    cat "$work/sim.err" >&2
    fail "zarn-sim did not come up"
}

# Holds UDP port $1 on every address with a socket of the test's own
# (hold_pid), until the case ends or kills it: unlike a first ZARN, it does
# not go away after a second.
hold_port() {
    "$bin/udp-hold" 0.0.0.0 "$1" >"$work/hold.out" 2>&1 &
    hold_pid=$!
    pids+=("$hold_pid")
    wait_until 60 ready_or_gone "$work/hold.out" udp-hold "$hold_pid"
    grep -q '^udp-hold: ready' "$work/hold.out" || { cat "$work/hold.out" >&2; fail "could not hold port $1"; }
}

# A fresh folder holding a copy of ZARN.
new_folder() {
    mkdir -p "$work/$1"
    cp "$bin/ZARN" "$work/$1/ZARN"
    echo "$work/$1"
}

# Runs ZARN in folder $1 (arguments after it) to its end; checks it ends
# by itself, not before its one second, with exit code 0. The upper bound
# only tells a ZARN that never ends from one a loaded machine slowed down.
run_zarn() {
    local dir=$1 start end ms rc=0
    shift
    start=$(date +%s%N)
    timeout 30 "$dir/ZARN" "$@" >"$dir/out" 2>&1 || rc=$?
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    [ "$rc" = 0 ] || { cat "$dir/out" >&2; fail "ZARN exit code $rc after $ms ms"; }
    [ "$ms" -ge 990 ] || fail "ZARN ended after $ms ms, before its one second"
    [ "$ms" -le 20000 ] || fail "ZARN took $ms ms to end by itself"
    echo "ZARN ran $ms ms"
}

# Expected files for controllers 0..N-1 of zarn-sim's defaults, leaving out
# the indexes given after N.
expect() {
    local n=$1; shift
    : >"$work/MAC.want"
    want_ip=
    expect_more 77 0 0 "$n" "$@"
}

# Appends controllers BASE.. BASE+N-1 (zarn-sim's indexes, which give the
# MAC) at 10.NET.0.10 + FROM upward, leaving out the indexes given after N.
expect_more() {
    local net=$1 base=$2 from=$3 n=$4; shift 4
    local skip=" $* " a=$(( (10 << 24) | (net << 16) | 10 )) i=0 j=0
    while [ "$j" -lt "$from" ]; do
        case $(( a & 255 )) in 0|255) ;; *) j=$((j + 1)) ;; esac
        a=$((a + 1))
    done
    while [ "$i" -lt "$n" ]; do
        case $(( a & 255 )) in 0|255) a=$((a + 1)); continue ;; esac
        if [[ $skip != *" $i "* ]]; then
            local k=$((base + i + 1))
            printf '00:1C:5A:%02X:%02X:%02X\r\n' $((k >> 16 & 255)) $((k >> 8 & 255)) $((k & 255)) >>"$work/MAC.want"
            want_ip+=$(printf '%03d.%03d.%03d.%03d' $((a >> 24 & 255)) $((a >> 16 & 255)) $((a >> 8 & 255)) $((a & 255)))
        fi
        a=$((a + 1)); i=$((i + 1))
    done
    : >"$work/IP.want"
    [ -z "$want_ip" ] || printf '%s\r\n' "$want_ip" >"$work/IP.want"
}

# A controllers file: N1 on the first network, then N2 on the second.
two_networks_file() {
    local n1=$1 n2=$2 i entries=()
    for (( i = 0; i < n2; i++ )); do
        entries+=("{ \"index\": $((n1 + i)), \"ip\": \"10.78.0.$((10 + i))\" }")
    done
    local IFS=,
    printf '{ "count": %d, "first": "10.77.0.10", "controllers": [ %s ] }\n' $((n1 + n2)) "${entries[*]}" >"$work/sim.json"
}

needs_second() {
    [ -n "${TESSELLAN_NETNS_SECOND_HOST:-}" ] || fail "run me in scripts/netns --second-network"
}

# Which controllers heard the searches recorded after line $1, as
# "controller:count ..." (-1: arrived where no controller listens).
heard_by() {
    tail -n +$(( $1 + 1 )) "$work/record.jsonl" | grep '"hex":"0100ffff"' |
        sed -n 's/.*"controller":\(-\{0,1\}[0-9]*\).*/\1/p' | sort -n | uniq -c |
        awk '{ printf "%s%s:%s", sep, $2, $1; sep = " " }'
}
record_lines() { wc -l <"$work/record.jsonl"; }
# heard_by for controllers FROM..TO each hearing COUNT copies.
each_heard() {   # from to count
    seq "$1" "$2" | awk -v n="$3" '{ printf "%s%s:%s", sep, $1, n; sep = " " }'
}

check_files() {
    local dir=$1
    for f in MAC IP; do
        [ -f "$dir/$f.txt" ] || fail "$f.txt missing"
        cmp -s "$dir/$f.txt" "$work/$f.want" || {
            echo "want:"; od -c "$work/$f.want" | head -20; echo "got:"; od -c "$dir/$f.txt" | head -20
            fail "$f.txt differs"
        } >&2
    done
    echo "files: MAC.txt $(stat -c %s "$dir/MAC.txt") bytes, IP.txt $(stat -c %s "$dir/IP.txt") bytes"
}

# Runs ZARN in folder $1 (arguments after it) that must stop in its
# message box: still running 1.5 s on, and (where a private X server can be
# had) showing a window titled "Zarn". Ends it afterwards.
boxed() {
    local dir=$1
    shift
    if command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null; then
        QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
            dir=$1; shift
            "$dir/ZARN" "$@" >"$dir/out" 2>&1 & zarn=$!
            # Bounded by time: on a loaded machine the X server and ZARN take longer to come up.
            end=$((SECONDS + 60))
            until xwininfo -root -tree 2>/dev/null | grep -q "\"Zarn\""; do
                [ $SECONDS -lt $end ] && kill -0 $zarn 2>/dev/null || break
                sleep 0.05
            done
            xwininfo -root -tree | grep "\"Zarn\"" >"$dir/box" || true
            sleep 1.5
            if kill -0 $zarn 2>/dev/null; then echo alive >"$dir/state"; kill $zarn; else echo gone >"$dir/state"; fi
            wait $zarn 2>/dev/null || true' bash "$dir" "$@"
        [ -s "$dir/box" ] || { echo "no message box titled Zarn" >&2; return 1; }
        echo "ZARN in $(basename "$dir") shows:$(cat "$dir/box")"
    else
        "$dir/ZARN" "$@" >"$dir/out" 2>&1 &
        local zarn=$!
        sleep 1.5
        kill -0 "$zarn" 2>/dev/null && echo alive >"$dir/state" || echo gone >"$dir/state"
        kill "$zarn" 2>/dev/null || true
        wait "$zarn" 2>/dev/null || true
    fi
    [ "$(cat "$dir/state")" = alive ] || { echo "ZARN ended instead of waiting" >&2; return 1; }
}

searches_heard() { grep -c '"hex":"0100ffff"' "$work/record.jsonl" || true; }

faults_file() {   # index fault
    printf '{ "count": 3, "controllers": [ { "index": %d, "faults": { "%s": true } } ] }\n' "$1" "$2" >"$work/sim.json"
}

case $case_name in
count-*)
    n=${case_name#count-}
    [ "$n" = 0 ] || start_sim --devices "$n"
    dir=$(new_folder run)
    run_zarn "$dir"
    expect "$n"
    check_files "$dir"
    # One adapter, two copies: each controller heard the search twice, no more.
    [ "$n" = 0 ] || [ "$(heard_by 0)" = "$(each_heard 0 $((n - 1)) 2)" ] ||
        fail "the searches reached: $(heard_by 0)"
    ;;
duplicate)
    # Controller 1 answers both copies of the search: listed once.
    faults_file 1 answerBothSearchCopies
    start_sim --config "$work/sim.json"
    dir=$(new_folder run)
    run_zarn "$dir"
    expect 3
    check_files "$dir"
    ;;
foreign)
    faults_file 1 foreignProductName
    start_sim --config "$work/sim.json"
    dir=$(new_folder run)
    run_zarn "$dir"
    expect 3 1
    check_files "$dir"
    ;;
stale)
    # Files of an earlier run with five devices are replaced whole.
    dir=$(new_folder run)
    for i in 1 2 3 4 5; do printf 'AA:BB:CC:DD:EE:0%d\r\n' "$i"; done >"$dir/MAC.txt"
    printf '%s\r\n' "$(printf '010.077.000.%03d' 11 12 13 14 15)" >"$dir/IP.txt"
    start_sim --devices 2
    run_zarn "$dir"
    expect 2
    check_files "$dir"
    ;;
busy-port)
    # ZARN while another program holds the reply port (as a ZARN that TV
    # started a moment ago would): it must not bind silently, search or
    # write; it waits in its message box. The test's own socket holds the
    # port for as long as that takes, however slowly ZARN comes up.
    start_sim --devices 3
    hold_port 31002
    dir=$(new_folder run)
    boxed "$dir" || fail "ZARN did not wait in a message box"
    [ ! -e "$dir/MAC.txt" ] && [ ! -e "$dir/IP.txt" ] || fail "ZARN wrote hand-off files"
    [ "$(searches_heard)" = 0 ] || fail "ZARN searched without its reply port: $(heard_by 0)"
    # The port free again, the same ZARN searches once: every controller
    # heard the two copies (broadcast, multicast) of that one search.
    kill "$hold_pid"
    wait "$hold_pid" 2>/dev/null || true
    run_zarn "$dir"
    expect 3
    check_files "$dir"
    [ "$(heard_by 0)" = "$(each_heard 0 2 2)" ] || fail "the searches reached: $(heard_by 0)"
    ;;
send-failure)
    # The only adapter loses its address: nothing can be sent, the search
    # fails, the box says why, the program stays open and writes nothing.
    start_sim --devices 1
    ip addr flush dev veth0
    dir=$(new_folder run)
    boxed "$dir" || fail "ZARN did not wait in a message box"
    [ ! -e "$dir/MAC.txt" ] && [ ! -e "$dir/IP.txt" ] || fail "ZARN wrote hand-off files"
    # The multicast copy never went out either.
    [ "$(searches_heard)" = 0 ] || fail "controllers heard $(searches_heard) searches, want 0"
    ;;
second-only)
    # Controllers on the second network only, where the default route does
    # not go; the reply group is joined there too.
    needs_second
    start_sim --first 10.78.0.10 --devices 3
    dir=$(new_folder run)
    run_zarn "$dir"
    : >"$work/MAC.want"; want_ip=; expect_more 78 0 0 3
    check_files "$dir"
    # Where MAC.txt cannot be written, ZARN stays in its message box after
    # its second, the group still joined: the check has as long as it needs.
    held=$(new_folder held)
    mkdir "$held/MAC.txt"
    "$held/ZARN" >"$held/out" 2>&1 &
    zarn=$!
    pids+=("$zarn")
    joined() { ip maddr show dev veth2 | grep -q '225.12.13.14 users 2'; }
    gone() { ! kill -0 "$zarn" 2>/dev/null; }
    wait_until 60 eval 'joined || gone'
    joined || fail "ZARN never joined 225.12.13.14 on veth2"
    ;;
both-networks)
    # Three controllers on the first network, two on the second; controller
    # 1 answers every copy. Every one is listed once, in arrival order: the
    # first network's adapter is searched first.
    needs_second
    two_networks_file 3 2
    sed -i 's/"controllers": \[ /"controllers": [ { "index": 1, "faults": { "answerBothSearchCopies": true } }, /' "$work/sim.json"
    start_sim --config "$work/sim.json"
    dir=$(new_folder run)
    run_zarn "$dir"
    expect 3
    expect_more 78 3 0 2
    check_files "$dir"
    ;;
one-adapter)
    # --adapter keeps the other adapters quiet: by name, then by address.
    needs_second
    two_networks_file 2 2
    start_sim --config "$work/sim.json"
    dir=$(new_folder run)
    # Without the option both networks are searched.
    run_zarn "$dir"
    expect 2
    expect_more 78 2 0 2
    check_files "$dir"
    [ "$(heard_by 0)" = "0:2 1:2 2:2 3:2" ] || fail "without --adapter the searches reached: $(heard_by 0)"
    from=$(record_lines)
    run_zarn "$dir" --adapter veth2
    : >"$work/MAC.want"; want_ip=; expect_more 78 2 0 2
    check_files "$dir"
    # Nothing arrived on the first network, not even where no controller listens.
    [ "$(heard_by "$from")" = "2:2 3:2" ] || fail "with --adapter veth2 the searches reached: $(heard_by "$from")"
    from=$(record_lines)
    run_zarn "$dir" --adapter 10.77.0.1
    expect 2
    check_files "$dir"
    [ "$(heard_by "$from")" = "0:2 1:2" ] || fail "with --adapter 10.77.0.1 the searches reached: $(heard_by "$from")"
    # An adapter that is not there: a message, no search, no files.
    from=$(record_lines)
    other=$(new_folder other)
    boxed "$other" --adapter eth7 || fail "ZARN did not stop in a message box for an unknown adapter"
    [ ! -e "$other/MAC.txt" ] || fail "ZARN wrote hand-off files for an unknown adapter"
    [ -z "$(heard_by "$from")" ] || fail "an unknown adapter still searched: $(heard_by "$from")"
    ;;
no-address)
    # The second adapter has no address yet: skipped, the first still searched.
    needs_second
    ip addr flush dev veth2
    start_sim --devices 2
    dir=$(new_folder run)
    run_zarn "$dir"
    expect 2
    check_files "$dir"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS [$case_name]"
