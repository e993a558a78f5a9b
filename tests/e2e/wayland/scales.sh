#!/usr/bin/env bash
# scales.sh: the Wayland window's density and size where weston 10 cannot show them, under the
# tests' small compositor (tests/wayland/fake_compositor), which prints each buffer committed
# with its size, its buffer scale and the viewport's destination.
#
#   scales.sh CASE KELX FAKE_COMPOSITOR PROBE X11_PROBE
#
# fractional: a compositor offering fractional-scale-v1 and viewporter prefers the scale 1.5
#   (180/120). The buffer is the surface's size times 1.5, rounded halfway away from zero; the
#   viewport's destination is the surface's size; the buffer's scale stays 1; the fonts and the
#   frame are the X11 display's at 144 dpi, and so is the whole picture where the sizes allow.
#   A later preferred scale keeps the first density (the compositor scales the picture). Sizing
#   by keys keeps whole units; the pointer's place is the surface's times 1.5.
# large: a 4000 x 3000 configure on an output of scale 2: a buffer of 8000 x 6000 at buffer
#   scale 2, whose picture is a whole window (caption, client area, scroll bar), and a 1 x 1
#   one after it.
#
# PROBE is the Wayland display's metrics probe, X11_PROBE the X11 display's. Exits 77 when Xvfb
# or a tool that the X11 side needs is missing (fractional).
set -euo pipefail
name=$1
kelx=$2
fake=$3
probe=$4
x11_probe=$5
tmp=$(mktemp -d)
here=$(dirname "$0")
# shellcheck source=../x11/lib.sh
source "$here/../x11/lib.sh"
# shellcheck source=lib.sh
source "$here/lib.sh"
# shellcheck source=fake.sh
source "$here/fake.sh"
trap 'stop_fake; stop_all; rm -rf "$tmp"' EXIT

seq 1 200 | sed 's/$/ The quick brown fox jumps over the lazy dog./' >"$tmp/doc.txt"

commits() { grep -c '^\(mapped\|commit \)' "$tmp/fake.out" || true; }
# next_commit COMMAND: sends COMMAND and waits for the commit it brings.
next_commit() {
    local n
    n=$(($(commits) + 1))
    send "$1" "commit $n"
}
# buffer: the last committed buffer as "W H scale S viewport VW VH".
buffer() { grep '^buffer ' "$tmp/fake.out" | tail -n 1 | cut -d' ' -f2-; }
# wait_buffer WHAT WANT: waits (5 s at most) for the last buffer to be WANT.
wait_buffer() {
    local _
    for _ in $(seq 50); do
        [ "$(buffer)" = "$2" ] && return
        sleep 0.1
    done
    check "$1" "$(buffer)" "$2"
}
# pixel X Y: the last buffer's colour at (X, Y).
pixel() {
    local before _
    before=$(grep -c "^pixel $1 $2 " "$tmp/fake.out" || true)
    send "pixel $1 $2"
    for _ in $(seq 100); do
        (($(grep -c "^pixel $1 $2 " "$tmp/fake.out" || true) > before)) && break
        sleep 0.05
    done
    grep "^pixel $1 $2 " "$tmp/fake.out" | tail -n 1 | cut -d' ' -f4
}
# wait_pixel WHAT X Y WANT: waits (5 s at most) for the picture to be WANT at (X, Y): a new
# size's pictures come in several commits.
wait_pixel() {
    local got _
    for _ in $(seq 50); do
        got=$(pixel "$2" "$3")
        [ "$got" = "$4" ] && return
        sleep 0.1
    done
    check "$1" "$got" "$4"
}
# field LINE KEY: the value after KEY in LINE.
field() { awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' <<<"$1"; }
# metrics FILE: the fixed font's and the frame's sizes from a probe's output, in one order.
metrics() {
    local font frame k out=
    font=$(grep '^font fixed ' "$1")
    frame=$(grep '^frame ' "$1")
    for k in height ascent descent external ave; do out+="$k $(field "$font" $k) "; done
    for k in caption menu vscroll hscroll border button; do out+="$k $(field "$frame" $k) "; done
    echo "$out"
}
# close_wl_kelx: the compositor's close, and the program's end with status 0 and nothing said.
close_wl_kelx() {
    send close
    wait_kelx "the compositor's close"
    check "exit status" "$kelx_status" 0
    check "stderr" "$(cat "$tmp/kelx.err")" ""
}

case "$name" in
fractional)
    start_fake --fractional 180
    "$probe" >"$tmp/wayland_probe.out" 2>&1 || fail "probe: $(cat "$tmp/wayland_probe.out")"
    start_fake_kelx "$tmp/doc.txt"
    read -r bw bh _ bscale _ vw vh <<<"$(buffer)"
    check "buffer scale" "$bscale" 1
    ((vw > 0 && vh > 0)) || fail "no viewport destination: $(buffer)"
    check "buffer size for the viewport $vw x $vh" "$bw $bh" \
        "$(((vw * 180 + 60) / 120)) $(((vh * 180 + 60) / 120))"
    # Half a pixel rounds away from zero: 333 x 223 units are 500 x 335 pixels.
    next_commit "configure 333 223"
    check "configured 333 x 223" "$(buffer)" "500 335 scale 1 viewport 333 223"
    # An even size, whose buffer is 1.5 times it exactly, for the picture to compare.
    sw=$((vw - vw % 2)) sh=$((vh - vh % 2))
    pw=$((sw * 3 / 2)) ph=$((sh * 3 / 2))
    next_commit "configure $sw $sh"
    check "configured $sw x $sh" "$(buffer)" "$pw $ph scale 1 viewport $sw $sh"
    sleep 1
    send "shot $tmp/wayland.rgb" "shot $pw $ph"
    # Size by keys, in the cell's steps of pixels, which need not be whole units at 1.5: two
    # steps of the right side taken back by Escape give back the very size; three kept make
    # the window three cells wider, to the pixel (what of a step is less than a unit is carried
    # to the next).
    cell_w=$(field "$(grep '^font fixed ' "$tmp/wayland_probe.out")" ave)
    size_by_keys() { # size_by_keys LAST_KEY N: Alt+Space, Size, the right side, N steps, LAST_KEY
        local before _
        before=$(buffer)
        send "key alt+space"
        send "key s"
        send "key right"
        for _ in $(seq "$2"); do send "key right"; done
        # LAST_KEY once the steps have sized the window.
        for _ in $(seq 50); do
            [ "$(buffer)" != "$before" ] && break
            sleep 0.1
        done
        send "key $1"
    }
    size_by_keys esc 2
    wait_buffer "a keyboard Size taken back" "$pw $ph scale 1 viewport $sw $sh"
    size_by_keys enter 3
    # Three steps of W pixels are 2W units exactly at 1.5.
    wait_buffer "three keyboard steps of $cell_w pixels" \
        "$((pw + 3 * cell_w)) $ph scale 1 viewport $((sw + 2 * cell_w)) $sh"
    next_commit "configure $sw $sh"
    # A later preferred scale (2) keeps the density: the next picture is of the same buffer.
    send "scale 240"
    next_commit "key down"
    check "after a new preferred scale" "$(buffer)" "$pw $ph scale 1 viewport $sw $sh"
    # The pointer's surface units are 1.5 pixels: a click in the middle of the maximize button
    # (the rightmost of the caption) asks the compositor to maximize the window.
    frame=$(grep '^frame ' "$tmp/wayland_probe.out")
    border=$(field "$frame" border)
    button=$(field "$frame" button)
    caption=$(field "$frame" caption)
    send "click $(awk -v x=$((pw - border - button / 2)) -v y=$((border + caption / 2)) \
        'BEGIN { printf "%.2f %.2f", x / 1.5, y / 1.5 }')" maximize
    close_wl_kelx

    # The X11 display at 144 dpi: the same fonts and frame, and the same picture at the same
    # size (its first size may be one no surface of whole units has at 1.5: 3n + 1 pixels).
    dpi=144
    start_xvfb
    x11_probe_report
    check "fonts and frame at 1.5 against X11 at 144 dpi" \
        "$(metrics "$tmp/wayland_probe.out")" "$(metrics "$tmp/x11_probe.out")"
    if grep -q '^frame caption 0 ' "$tmp/x11_probe.out"; then
        echo "ok: $name (the picture not compared: this build's X11 display leaves its frame to the manager)"
        exit 0
    fi
    start_kelx "$tmp/doc.txt"
    cp "$tmp/settled.rgb" "$tmp/first.rgb"
    xdotool windowsize "$win" "$pw" "$ph"
    settle "$tmp/first.rgb"
    check "the X window's size" "$(window_size)" "$pw $ph"
    same_picture "$tmp/settled.rgb" "$tmp/wayland.rgb" "$pw" "$ph" \
        "the picture at 1.5 differs from the X11 one at 144 dpi"
    probe=$x11_probe stop_kelx
    ;;
large)
    start_fake --scale 2
    "$probe" >"$tmp/wayland_probe.out" 2>&1 || fail "probe: $(cat "$tmp/wayland_probe.out")"
    frame=$(grep '^frame ' "$tmp/wayland_probe.out")
    border=$(field "$frame" border)
    caption=$(field "$frame" caption)
    vscroll=$(field "$frame" vscroll)
    start_fake_kelx "$tmp/doc.txt"
    read -r bw bh _ bscale _ vw vh <<<"$(buffer)"
    check "buffer scale and no viewport" "$bscale $vw $vh" "2 -1 -1"
    ((bw % 2 == 0 && bh % 2 == 0)) || fail "a buffer of $bw x $bh at scale 2"
    next_commit "configure 4000 3000"
    check "configured 4000 x 3000" "$(buffer)" "8000 6000 scale 2 viewport -1 -1"
    # A whole window: the caption's navy across the top, the client area's white right of the
    # text, the bars' grey at the right and bottom edges, inside the sizing border.
    wait_pixel "the caption" 2000 $((border + caption / 2)) 000080
    wait_pixel "the client area" 6000 3000 FFFFFF
    wait_pixel "the vertical bar's trough at the right" \
        $((8000 - border - vscroll / 2)) 3000 C0C0C0
    next_commit "key down"
    check "a key at 8000 x 6000" "$(buffer)" "8000 6000 scale 2 viewport -1 -1"
    next_commit "configure 1 1"
    check "configured 1 x 1" "$(buffer)" "2 2 scale 2 viewport -1 -1"
    next_commit "configure $((bw / 2)) $((bh / 2))"
    check "back to the first size" "$(buffer)" "$bw $bh scale 2 viewport -1 -1"
    close_wl_kelx
    ;;
*)
    fail "no case $name"
    ;;
esac
echo "ok: $name"
