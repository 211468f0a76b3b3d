#!/usr/bin/env bash
# One system case of ZARN: the real program, copied into a folder of its own,
# beside zarn-sim on the real ports, inside the private network.
#   scripts/netns --devices N -- zarn_case.sh CASE BINDIR
# Cases: count-N (N controllers), duplicate, foreign, stale, busy-port, send-failure.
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

# zarn-sim with the given arguments; returns once it is listening.
start_sim() {
    "$bin/zarn-sim" --record "$work/record.jsonl" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    pids+=($!)
    for _ in $(seq 200); do
        grep -q '^zarn-sim: ready' "$work/sim.out" 2>/dev/null && return 0
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.05
    done
    cat "$work/sim.err" >&2
    fail "zarn-sim did not come up"
}

# A fresh folder holding a copy of ZARN.
new_folder() {
    mkdir -p "$work/$1"
    cp "$bin/ZARN" "$work/$1/ZARN"
    echo "$work/$1"
}

# Runs ZARN in folder $1 to its end; checks it ends by itself about one
# second after start with exit code 0.
run_zarn() {
    local dir=$1 start end ms rc=0
    start=$(date +%s%N)
    timeout 10 "$dir/ZARN" >"$dir/out" 2>&1 || rc=$?
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    [ "$rc" = 0 ] || { cat "$dir/out" >&2; fail "ZARN exit code $rc after $ms ms"; }
    [ "$ms" -ge 990 ] || fail "ZARN ended after $ms ms, before its one second"
    [ "$ms" -le 3000 ] || fail "ZARN took $ms ms to end by itself"
    echo "ZARN ran $ms ms"
}

# Expected files for controllers 0..N-1 of zarn-sim's defaults, leaving out
# the indexes given after N.
expect() {
    local n=$1; shift
    local skip=" $* " a=$(( (10 << 24) | (77 << 16) | 10 )) i=0 ip=""
    : >"$work/MAC.want"
    : >"$work/IP.want"
    while [ "$i" -lt "$n" ]; do
        case $(( a & 255 )) in 0|255) a=$((a + 1)); continue ;; esac
        if [[ $skip != *" $i "* ]]; then
            local k=$((i + 1))
            printf '00:1C:5A:%02X:%02X:%02X\r\n' $((k >> 16 & 255)) $((k >> 8 & 255)) $((k & 255)) >>"$work/MAC.want"
            ip+=$(printf '%03d.%03d.%03d.%03d' $((a >> 24 & 255)) $((a >> 16 & 255)) $((a >> 8 & 255)) $((a & 255)))
        fi
        a=$((a + 1)); i=$((i + 1))
    done
    [ -z "$ip" ] || printf '%s\r\n' "$ip" >"$work/IP.want"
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

# Runs ZARN in folder $1 that must stop in its message box: still running
# 1.5 s on, and (where a private X server can be had) showing a window
# titled "Zarn". Ends it afterwards.
boxed() {
    local dir=$1
    if command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null; then
        QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
            "$1/ZARN" >"$1/out" 2>&1 & zarn=$!
            for _ in $(seq 100); do xwininfo -root -tree | grep -q "\"Zarn\"" && break; sleep 0.05; done
            xwininfo -root -tree | grep "\"Zarn\"" >"$1/box" || true
            sleep 1.5
            if kill -0 $zarn 2>/dev/null; then echo alive >"$1/state"; kill $zarn; else echo gone >"$1/state"; fi
            wait $zarn 2>/dev/null || true' bash "$dir"
        [ -s "$dir/box" ] || { echo "no message box titled Zarn" >&2; return 1; }
        echo "ZARN in $(basename "$dir") shows:$(cat "$dir/box")"
    else
        "$dir/ZARN" >"$dir/out" 2>&1 &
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
    # A second ZARN while the first holds the reply port: it must not bind
    # silently, search or write; it waits in its message box.
    start_sim --devices 3
    first=$(new_folder first)
    second=$(new_folder second)
    "$first/ZARN" >"$first/out" 2>&1 &
    first_pid=$!
    pids+=("$first_pid")
    for _ in $(seq 100); do
        ss -Huln 'sport = :31002' | grep -q . && break
        sleep 0.02
    done
    ss -Huln 'sport = :31002' | grep -q . || fail "the first ZARN never bound port 31002"
    boxed "$second" &
    box_pid=$!
    wait "$first_pid" || fail "the first ZARN failed"
    wait "$box_pid" || fail "the second ZARN did not wait in a message box"
    [ ! -e "$second/MAC.txt" ] && [ ! -e "$second/IP.txt" ] || fail "the second ZARN wrote hand-off files"
    expect 3
    check_files "$first"
    # Three controllers heard the two copies of one search only.
    [ "$(searches_heard)" = 6 ] || fail "controllers heard $(searches_heard) searches, want 6"
    ;;
send-failure)
    # No route for the broadcast copy: the search fails, the box says why,
    # the program stays open and writes nothing.
    ip route del default
    ip route add 224.0.0.0/4 dev veth0
    start_sim --devices 1
    dir=$(new_folder run)
    boxed "$dir" || fail "ZARN did not wait in a message box"
    [ ! -e "$dir/MAC.txt" ] && [ ! -e "$dir/IP.txt" ] || fail "ZARN wrote hand-off files"
    # The multicast copy never went out either.
    [ "$(searches_heard)" = 0 ] || fail "controllers heard $(searches_heard) searches, want 0"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS [$case_name]"
