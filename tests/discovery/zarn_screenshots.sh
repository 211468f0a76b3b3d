#!/usr/bin/env bash
# Screenshots of ZARN's main and detail windows with three devices on two
# adapters, under Xvfb inside scripts/netns with a second network, into
# docs/zarn-main.png and docs/zarn-detail.png.
#   tests/discovery/zarn_screenshots.sh [BINDIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/default/bin}
out=$PWD/docs
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=xcb scripts/netns --devices 2 --second-network 1 -- \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -e
    coproc shots { "$1/zarn-screens"; }
    read -r line <&"${shots[0]}"
    [ "$line" = ready ]
    import -window root "$2/screen.png"
    exec {shots[1]}>&-
    wait' bash "$bin" "$work"
convert "$work/screen.png" -crop 689x571+0+0 +repage "$out/zarn-main.png"
convert "$work/screen.png" -crop 409x505+720+0 +repage "$out/zarn-detail.png"
echo "wrote $out/zarn-main.png $out/zarn-detail.png"
