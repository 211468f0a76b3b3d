#!/usr/bin/env bash
# tessellan with a real search: the program beside zarn-sim on the real
# ports (discovery on every adapter, control on port 23) inside the private
# network. Checked on what the simulated controllers received.
#   scripts/netns --devices 4 -- tessellan_case.sh BINDIR
set -euo pipefail
bin=$1
if [ "${TESSELLAN_NETNS:-0}" != 1 ]; then
    echo "tessellan_case.sh: needs scripts/netns (run me inside it)" >&2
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
fail() { echo "FAIL [tessellan]: $*" >&2; exit 1; }

"$bin/zarn-sim" --record "$work/record.jsonl" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 200); do
    grep -q '^zarn-sim: ready' "$work/sim.out" 2>/dev/null && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/sim.err" >&2; fail "zarn-sim did not come up"; }
    sleep 0.05
done
n=$TESSELLAN_NETNS_DEVICES

# What controller INDEX received over TCP, all of it.
received() {
    python3 - "$work/record.jsonl" "$1" <<'PY'
import json, sys
text = ""
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e["kind"] == "tcp" and e["controller"] == int(sys.argv[2]):
        text += bytes.fromhex(e["hex"]).decode("latin-1")
sys.stdout.write(text)
PY
}

"$bin/tessellan" search --json >"$work/search.json" 2>"$work/search.err" || fail "search: $(cat "$work/search.err")"
python3 - "$work/search.json" "$n" <<'PY' || fail "search --json did not list the $n controllers"
import json, sys
found = json.load(open(sys.argv[1]))
n = int(sys.argv[2])
want = [("00:1C:5A:00:00:%02X" % (i + 1), "10.77.0.%d" % (10 + i)) for i in range(n)]
got = sorted((c["mac"], c["address"]) for c in found)
if got != want:
    sys.exit("got %s, want %s" % (got, want))
PY

"$bin/tessellan" backup -o "$work/wall.json" >"$work/backup.out" 2>"$work/backup.err" ||
    fail "backup: $(cat "$work/backup.err")"
grep -q "backed up $n of $n controllers" "$work/backup.out" || fail "backup said: $(cat "$work/backup.out")"

# Controller 3's Out B brightness changed in the file, then that entry
# restored, named by its MAC in lower case: the search finds its address.
python3 - "$work/wall.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["controllers"][2]["image"]["brightness_b"] = 77
json.dump(d, open(sys.argv[1], "w"))
PY
"$bin/tessellan" restore "$work/wall.json" 00:1c:5a:00:00:03 --only image >"$work/restore.out" 2>"$work/restore.err" ||
    fail "restore: $(cat "$work/restore.err")"
received 2 | grep -q $'SBRI 2 77\r' || fail "controller 3 did not receive SBRI 2 77"
for i in $(seq 0 $((n - 1))); do
    received "$i" | grep -q SOSDI && fail "controller $((i + 1)) received SOSDI"
    [ "$i" = 2 ] || ! received "$i" | grep -q '^S' || fail "controller $((i + 1)) was sent a setting"
done

rc=0
"$bin/tessellan" diff "$work/wall.json" >"$work/diff.out" 2>"$work/diff.err" || rc=$?
[ "$rc" = 0 ] || fail "diff after the restore: exit $rc: $(cat "$work/diff.out" "$work/diff.err")"
echo "tessellan: search, backup, restore and diff of $n controllers in the private network"
