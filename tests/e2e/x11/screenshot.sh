#!/usr/bin/env bash
# screenshot.sh: a picture of the viewer in its X window, for the README.
#
#   tests/e2e/x11/screenshot.sh [--keys 'KEY...'] [--dpi N] OUT.png [FILE [LINE]]
#
# Runs the program (./kelx from the source tree, which builds it; or $KELX) on FILE (default
# README.md) with LINE in the top row, in a private Xvfb at its default size (at N dots per
# inch, default 96), waits for the picture to settle, presses each KEY (xdotool's names, e.g.
# alt+h Return) waiting for the picture it brings, and writes the window's pixels to OUT.png.
# Needs xvfb, xdotool, x11-utils, x11-apps and imagemagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
keys=
dpi=96
while [ $# -gt 0 ]; do
    case "$1" in
    --keys) keys=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    *) break ;;
    esac
done
out=${1:?usage: screenshot.sh [--keys 'KEY...'] [--dpi N] OUT.png [FILE [LINE]]}
file=${2:-$root/README.md}
line=${3:-0}
name=screenshot
kelx=${KELX:-$root/kelx}

tmp=$(mktemp -d)
trap 'stop_all; rm -rf "$tmp"' EXIT
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# Build first (quietly), so the window does not wait on the compiler.
[ -n "${KELX:-}" ] || "$kelx" --help >/dev/null
mkdir -p "$(dirname "$out")"
start_xvfb
start_kelx "$file" "$line"
# shellcheck disable=SC2086
[ -z "$keys" ] || press "$tmp/keys.rgb" $keys
# Strip the metadata (dates) that would make every run a different file.
convert -size "$(window_size | tr ' ' x)" -depth 8 rgb:"$tmp/settled.rgb" -strip "$out"
echo "wrote $out ($(window_size | tr ' ' x))"
