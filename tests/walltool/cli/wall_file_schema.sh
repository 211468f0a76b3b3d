#!/usr/bin/env bash
# The wall files tessellan writes, and the example in docs/wall-file.md,
# checked against docs/wall-file.schema.json; and the schema refusing what
# a reader refuses, so that it cannot pass everything.
#   wall_file_schema.sh TST_TESSELLAN DOCS_DIR
set -euo pipefail
tst=$1
docs=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
TESSELLAN_KEEP_WALL_FILES=$dir QT_QPA_PLATFORM=offscreen \
    "$tst" backupFactoryResetRestore mapRestoresOntoAnotherController >"$dir/log" 2>&1 ||
    { cat "$dir/log" >&2; echo "wall_file_schema: the tests that write the files failed" >&2; exit 1; }
sed -n '/^```json$/,/^```$/p' "$docs/wall-file.md" | sed '1d;$d' >"$dir/example.json"
python3 - "$docs/wall-file.schema.json" "$dir" <<'PY'
import glob, json, sys
import jsonschema

schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
check = jsonschema.Draft202012Validator(schema)
files = sorted(glob.glob(sys.argv[2] + "/*.json"))
if len(files) < 3:
    sys.exit("wall_file_schema: expected the written files and the example, found %s" % files)
for f in files:
    errors = list(check.iter_errors(json.load(open(f))))
    for e in errors:
        print("%s: %s: %s" % (f, "/".join(map(str, e.absolute_path)), e.message))
    if errors:
        sys.exit(1)
    print("valid:", f.split("/")[-1])

good = json.load(open(sys.argv[2] + "/example.json"))
def broken(change):
    doc = json.loads(json.dumps(good))
    change(doc)
    return doc
bad = {
    "value outside its range": broken(lambda d: d["controllers"][0]["image"].update(brightness_a=140)),
    "lower-case MAC": broken(lambda d: d["controllers"][0].update(mac="00:1c:5a:00:00:02")),
    "newer version": broken(lambda d: d.update(version=2)),
    "power": broken(lambda d: d["controllers"][0].update(power={"on": 1})),
    "part of a section": broken(lambda d: d["controllers"][0]["io"].pop("mute")),
    "address not dotted": broken(lambda d: d["controllers"][0].update(address="192.168.001.021")),
}
for name, doc in bad.items():
    if check.is_valid(doc):
        sys.exit("wall_file_schema: the schema lets through: " + name)
    print("refused:", name)
PY
