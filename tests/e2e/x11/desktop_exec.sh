#!/usr/bin/env bash
# desktop_exec.sh: the desktop entry's Exec line, as a desktop runs it on a double click, on a
# file whose name holds a space: the window shows that file, pixel for pixel as it shows the
# same text under a plain name.
#
#   desktop_exec.sh KELX PROBE DESKTOP_FILE
#
# Exits 77 (skipped) when a tool is missing.
set -euo pipefail
name=desktop_exec
kelx=$1
probe=$2
entry=$3

tmp=$(mktemp -d)
trap 'stop_all; rm -rf "$tmp"' EXIT
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

start_xvfb
unset WAYLAND_DISPLAY  # the entry's window is the X one here
for i in $(seq 1 40); do echo "line $i of the notes"; done >"$tmp/my notes.txt"
cp "$tmp/my notes.txt" "$tmp/plain.txt"

# The Exec line's words, the program's name taken for this build's, %f for the one file (as
# one argument, whatever it holds).
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || fail "no Exec line in $entry"
read -r -a words <<<"$exec_line"
[ "${words[0]}" = kelx ] || fail "Exec runs '${words[0]}', not kelx"
args=()
for word in "${words[@]:1}"; do
    case $word in
    %f) args+=("$tmp/my notes.txt") ;;
    *) args+=("$word") ;;
    esac
done

kelx_options=" "
start_kelx "${args[@]}"
cp "$tmp/settled.rgb" "$tmp/spaced.rgb"
stop_kelx
check "exit status" "$kelx_status" 0
check "stderr" "$(cat "$tmp/kelx.err")" ""

start_kelx "$tmp/plain.txt"
cp "$tmp/settled.rgb" "$tmp/plain.rgb"
stop_kelx
cmp -s "$tmp/spaced.rgb" "$tmp/plain.rgb" ||
    fail "the window for 'my notes.txt' differs from the one for the same text as plain.txt"
# And the text is there at all: an empty window would differ from this one too.
: >"$tmp/empty.txt"
start_kelx "$tmp/empty.txt"
cmp -s "$tmp/settled.rgb" "$tmp/plain.rgb" && fail "the notes look like an empty file"
stop_kelx
echo "Exec=$exec_line with 'my notes.txt': the file shown"
