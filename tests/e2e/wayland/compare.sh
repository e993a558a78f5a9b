#!/usr/bin/env bash
# compare.sh: the X11 and the Wayland displays side by side in one run, on the same file at the
# same density: the instructions to the first full picture (under callgrind, counted up to
# when the picture stands: callgrind_control dumps the counts then) and the peak resident
# memory (VmHWM, without callgrind, once the first picture stands). Fails when Wayland needs
# more instructions or more memory than X11. The Wayland figure holds what X11's does not: its
# picture, which an X client keeps in the server (a pixmap) and a Wayland client in shared
# memory of its own (w x h x 4 bytes, printed), one buffer until the first change after the
# first picture (weston's renderer reads the buffer it shows until the next one replaces it).
#
#   compare.sh KELX
#
# Prints one line per display and measure. Exits 77 when weston, valgrind or a tool is missing.
set -euo pipefail
name=compare
kelx=$1
scale=1
tmp=$(mktemp -d)
trap 'stop_weston; stop_all; rm -rf "$tmp"' EXIT
here=$(dirname "$0")
# shellcheck source=../x11/lib.sh
source "$here/../x11/lib.sh"
# shellcheck source=lib.sh
source "$here/lib.sh"
command -v valgrind >/dev/null || {
    echo "skipped: valgrind is not installed"
    exit 77
}

for i in $(seq 0 4999); do
    printf '%04d The quick brown fox jumps over the lazy dog, line %d of the measured file.\n' "$i" "$i"
done >"$tmp/doc.txt"

start_xvfb 1280x1024x24
start_weston

# first_picture KIND: waits for the first full picture: the first time, until the picture
# settles (kept as KIND's); under callgrind, until it is that picture (an X window shows before
# its first paint, and stays blank while the file is read, which a settled picture would not
# tell from the end).
first_picture() {
    if [ ! -e "$tmp/$1.first" ]; then
        settle
        cp "$tmp/settled.rgb" "$tmp/$1.first"
        return
    fi
    local _
    for _ in $(seq 1200); do
        shot "$tmp/now.rgb"
        cmp -s "$tmp/now.rgb" "$tmp/$1.first" && return
        sleep 0.1
    done
    fail "no first picture from $1 under callgrind"
}

# run KIND [WRAPPER...]: the viewer on the file in a window of KIND (x11 or wayland), under
# WRAPPER; waits for its first picture, leaves its peak memory in $peak_kb, closes it.
run() {
    local kind=$1
    shift
    park_pointer
    LANG=C.UTF-8 "$@" "$kelx" --"$kind" "$tmp/doc.txt" >"$tmp/kelx.out" 2>"$tmp/kelx.err" &
    kelx_pid=$!
    if [ "$kind" = x11 ]; then
        shooting=x11
        # The X window is the viewer's, the wrapper's child: found by its name.
        local _
        win=
        for _ in $(seq 600); do
            win=$(xdotool search --onlyvisible --name '^Kelvane Viewer$' 2>/dev/null | head -n 1) || true
            [ -n "$win" ] && break
            sleep 0.05
        done
        [ -n "$win" ] || fail "no X window appeared"
        xdotool mousemove --window "$win" 30 30
        first_picture "$kind"
    else
        shooting=wayland
        local _ geometry
        for _ in $(seq 600); do
            output_shot "$tmp/output.png"
            geometry=$(locate)
            [ "$geometry" != none ] && break
            sleep 0.05
        done
        wl_geometry=$geometry
        [ "$wl_geometry" != none ] || fail "no Wayland window appeared"
        sleep 0.3
        output_shot "$tmp/output.png"
        wl_geometry=$(locate)
        # The pointer over the window, as over the X one: a Wayland client draws its cursor
        # itself, from the theme's file (an X client's is the server's).
        wl_point 30 30
        first_picture "$kind"
    fi
    local pid
    pid=$(pgrep -n -f -- "--$kind $tmp/doc.txt" || echo "$kelx_pid")
    peak_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    if [ "$#" -gt 0 ]; then
        callgrind_control -d "$pid" >"$tmp/dump.log" 2>&1 || fail "callgrind_control: $(cat "$tmp/dump.log")"
    fi
    xdotool key alt+F4
    wait_kelx "Alt+F4"
    check "$kind exit status" "$kelx_status" 0
    # Back in the corner, where the next run finds it: the pointer's picture elsewhere on the
    # output would pass for the next window.
    park_pointer
}

declare -A instructions peak
for kind in x11 wayland; do
    run "$kind"
    peak[$kind]=$peak_kb
    if [ "$kind" = wayland ]; then picture_kb=$(($(stat -c %s "$tmp/settled.rgb") * 4 / 3 / 1024)); fi
    run "$kind" valgrind --tool=callgrind --callgrind-out-file="$tmp/$kind.callgrind"
    # The dump taken at the first picture (the file's first part, .1).
    instructions[$kind]=$(awk '/^summary:/ { print $2 }' "$tmp/$kind.callgrind".*1)
    echo "$kind: instructions to the first picture ${instructions[$kind]}, peak RSS ${peak[$kind]} KB"
done
echo "wayland: its picture's buffer $picture_kb KB"
((instructions[wayland] <= instructions[x11])) ||
    fail "Wayland took ${instructions[wayland]} instructions, X11 ${instructions[x11]}"
((peak[wayland] <= peak[x11])) ||
    fail "Wayland's peak RSS ${peak[wayland]} KB, X11's ${peak[x11]} KB"
echo "ok: $name"
