#!/usr/bin/env bash
# kelx_wayland_e2e.sh: the whole program in a Wayland window under weston, itself an X client
# of a private Xvfb that the keys and clicks are sent to.
#
#   kelx_wayland_e2e.sh CASE KELX PROBE X11_PROBE [SCALE [WM]]
#
# CASE: same keys repeat german thumb frame sysmenu sizes cursors desktop killed nosocket. KELX is the program; PROBE the Wayland
# display's test probe (it prints the display's metrics), X11_PROBE the X11 display's. weston's
# output has the scale SCALE (default 1); the X server's density is 96 dpi times it. WM
# `openbox` runs that window manager on the X server for the X11 side of `same` (default
# `none`). Exits 77 (skipped) when weston, Xvfb or a tool is missing.
set -euo pipefail
name=$1
kelx=$2
probe=$3
x11_probe=$4
scale=${5:-1}
wm=${6:-none}
dpi=$((96 * scale))

tmp=$(mktemp -d)
# KELX_TEST_KEEP=DIR keeps the scratch directory's pictures there, for a look at a failure.
trap 'stop_weston; stop_all; [ -z "${KELX_TEST_KEEP:-}" ] || cp -r "$tmp" "$KELX_TEST_KEEP"; rm -rf "$tmp"' EXIT
here=$(dirname "$0")
# shellcheck source=../x11/lib.sh
source "$here/../x11/lib.sh"
# shellcheck source=lib.sh
source "$here/lib.sh"

# The document: 150 numbered lines, wider than the window, each visibly different.
for i in $(seq 0 149); do
    printf '%03d The quick brown fox %d jumps over the lazy dog %d times; %d ducks watch it.|\n' \
        "$i" "$i" "$((i * 7))" "$((i * 13))"
done >"$tmp/doc.txt"

# probe_metrics: the fixed font's cell and the frame's parts, as the Wayland display reports
# them: cell_h, caption_h, menu_h, hscroll_h, vscroll_w, border.
probe_metrics() {
    "$probe" >"$tmp/probe.out" 2>&1 || fail "no metrics from the probe: $(cat "$tmp/probe.out")"
    local font frame
    font=$(awk '$1 == "font" && $2 == "fixed"' "$tmp/probe.out")
    frame=$(awk '$1 == "frame"' "$tmp/probe.out")
    word() { awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' <<<"$1"; }
    cell_h=$(($(word "$font" height) + $(word "$font" external)))
    caption_h=$(word "$frame" caption)
    menu_h=$(word "$frame" menu)
    hscroll_h=$(word "$frame" hscroll)
    vscroll_w=$(word "$frame" vscroll)
    border=$(word "$frame" border)
}

# The client area's top and its rows of text in a window HEIGHT pixels high.
client_top() { echo $((border + caption_h + menu_h)); }
text_rows() { echo $((($1 - 2 * border - caption_h - menu_h - hscroll_h) / cell_h)); }

# text_row FILE N: the pixels of the Nth text row of the Wayland window's shot FILE, as a
# checksum (the scroll bar left out).
text_row() {
    read -r w h _ _ <<<"$wl_geometry"
    convert -size "${w}x${h}" -depth 8 rgb:"$1" \
        -crop "$((w - 2 * border - vscroll_w))x${cell_h}+${border}+$(($(client_top) + $2 * cell_h))" \
        +repage rgb:- | md5sum
}

# text_area FILE: the pixels of the Wayland window's shot FILE left of the vertical scroll bar,
# as a checksum.
text_area() {
    read -r w h _ _ <<<"$wl_geometry"
    convert -size "${w}x${h}" -depth 8 rgb:"$1" -crop "$((w - border - vscroll_w))x${h}+0+0" \
        +repage rgb:- | md5sum
}

# last_page_is FILE WHAT: fails with WHAT unless the viewer started at the last page of
# $tmp/doc.txt ($rows rows high) shows the text of the shot FILE.
last_page_is() {
    start_wl_kelx "$tmp/doc.txt" $((150 - rows))
    stop_wl_kelx
    [ "$(text_area "$tmp/settled.rgb")" = "$(text_area "$1")" ] || fail "$2"
}

# No compositor to reach: one line on stderr and status 2, and no server needed for that.
if [ "$name" = nosocket ]; then
    export XDG_RUNTIME_DIR="$tmp"
    status=0
    WAYLAND_DISPLAY=kelx-none "$kelx" --wayland "$tmp/doc.txt" >"$tmp/out" 2>"$tmp/err" || status=$?
    check "exit status" "$status" 2
    check "stdout" "$(cat "$tmp/out")" ""
    check "stderr lines" "$(wc -l <"$tmp/err")" 1
    grep -q '^kelx: cannot connect to the Wayland compositor "kelx-none"' "$tmp/err" ||
        fail "stderr: $(cat "$tmp/err")"
    # By default a compositor that does not answer is passed over: with no X display either,
    # its reason is the one given.
    status=0
    WAYLAND_DISPLAY=kelx-none DISPLAY= "$kelx" "$tmp/doc.txt" </dev/null >"$tmp/out" 2>"$tmp/err" ||
        status=$?
    check "default: exit status" "$status" 2
    grep -q '^kelx: cannot connect to the Wayland compositor "kelx-none"' "$tmp/err" ||
        fail "default: stderr: $(cat "$tmp/err")"
    echo "ok: $name"
    exit 0
fi

# sizes: outputs of 4000 x 3000 and 1 x 1 pixels, which the kiosk shell gives the window whole.
# At scale 1 alone: weston's X backend cannot make the output of 8000 x 6000 pixels the first
# would be at scale 2, nor one of a pixel, which the headless backend (no input: the program
# is ended by SIGTERM) makes instead.
if [ "$name" = sizes ]; then
    start_xvfb 4000x3000x24
    start_weston kiosk 4000 3000
    LANG=C.UTF-8 "$kelx" --wayland "$tmp/doc.txt" >"$tmp/kelx.out" 2>"$tmp/kelx.err" &
    kelx_pid=$!
    # The caption's navy at the top, the client area's white right of the document.
    got=
    for _ in $(seq 60); do
        sleep 0.2
        kill -0 "$kelx_pid" 2>/dev/null || fail "kelx ended on a 4000x3000 output"
        xwd -id "$weston_win" -silent >"$tmp/output.xwd" || fail "no picture of weston's window"
        got=$(convert xwd:"$tmp/output.xwd" -format "%[hex:p{2000,5}] %[hex:p{3000,1000}]" info:-)
        [ "$got" = "000080 FFFFFF" ] && break
    done
    check "the 4000x3000 window's caption and client area" "$got" "000080 FFFFFF"
    park_pointer
    stop_wl_kelx
    check "exit status on a 4000x3000 output" "$kelx_status" 0
    check "stderr on a 4000x3000 output" "$(cat "$tmp/kelx.err")" ""
    stop_weston
    rm -rf "$XDG_RUNTIME_DIR"
    backend=headless start_weston kiosk 1 1
    LANG=C.UTF-8 "$kelx" --wayland "$tmp/doc.txt" >"$tmp/kelx.out" 2>"$tmp/kelx.err" &
    kelx_pid=$!
    sleep 2
    kill -0 "$kelx_pid" 2>/dev/null || fail "kelx ended on a 1x1 output: $(cat "$tmp/kelx.err")"
    kill -TERM "$kelx_pid"
    wait_kelx SIGTERM
    check "exit status on a 1x1 output, after SIGTERM" "$kelx_status" 143
    check "stderr on a 1x1 output" "$(cat "$tmp/kelx.err")" ""
    echo "ok: $name"
    exit 0
fi

start_xvfb 1280x1024x24
if [ "$name" = german ]; then
    # weston's X backend takes its keymap from the X server's keyboard.
    command -v setxkbmap >/dev/null || {
        echo "skipped: setxkbmap is not installed"
        exit 77
    }
    setxkbmap de
    setxkbmap -query | grep -q '^layout: *de$' || fail "the X server's layout is not German"
fi
start_weston
probe_metrics

case "$name" in
same)
    # The window, drawn by the Wayland display, is the X11 display's picture at the same
    # density, pixel for pixel; once the X11 display draws its own frame (without, the
    # pictures cannot match).
    x11_probe_report
    if grep -q '^frame caption 0 ' "$tmp/x11_probe.out"; then
        echo "skipped: the X11 display of this build leaves its caption to the window manager"
        exit 77
    fi
    # The protocol's log (on standard error) shows the buffers made for the first picture:
    # one, as weston activates the window as it maps it, which leaves the caption as drawn;
    # a second one now would mean the first picture was drawn again.
    WAYLAND_DEBUG=client start_wl_kelx "$tmp/doc.txt" 40
    check "buffers made for the first picture" "$(grep -c 'wl_shm_pool@[0-9]*\.create_buffer' "$tmp/kelx.err")" 1
    cp "$tmp/settled.rgb" "$tmp/wayland.rgb"
    read -r w h _ _ <<<"$wl_geometry"
    stop_wl_kelx
    check "exit status" "$kelx_status" 0
    stop_weston
    if [ "$wm" = openbox ]; then start_wm; fi
    shooting=x11
    kelx_options=--x11 start_kelx "$tmp/doc.txt" 40
    check "size of the X window and the Wayland one" "$(window_size)" "$w $h"
    same_picture "$tmp/settled.rgb" "$tmp/wayland.rgb" "$w" "$h" \
        "the Wayland picture differs from the X11 one"
    probe=$x11_probe stop_kelx
    ;;
keys | german)
    # Each key brings the picture of the viewer started at the line it moves to; with a German
    # keyboard too, whose letters lie elsewhere: the eight keys and Alt+H are the same keys.
    start_wl_kelx "$tmp/doc.txt"
    read -r w h _ _ <<<"$wl_geometry"
    rows=$(text_rows "$h")
    press "$tmp/down.rgb" Down Down Down Up
    press "$tmp/page.rgb" Next
    press "$tmp/right.rgb" Right Left
    press "$tmp/end.rgb" End
    press "$tmp/home.rgb" Prior Home
    # Alt+H opens the Help menu, Enter its About box, Enter closes it: the window is whole.
    cp "$tmp/settled.rgb" "$tmp/before.rgb"
    press "$tmp/menu.rgb" alt+h
    press "$tmp/box.rgb" Return
    press "$tmp/after.rgb" Return
    cmp -s "$tmp/before.rgb" "$tmp/menu.rgb" && fail "Alt+H opened nothing"
    cmp -s "$tmp/before.rgb" "$tmp/after.rgb" || fail "the window is not whole after the About box"
    stop_wl_kelx
    check "exit status" "$kelx_status" 0
    for step in "down 2" "page $((2 + rows))" "right $((2 + rows))" "home 0"; do
        start_wl_kelx "$tmp/doc.txt" "${step#* }"
        stop_wl_kelx
        cmp -s "$tmp/settled.rgb" "$tmp/${step% *}.rgb" ||
            fail "after ${step% *} the window differs from the viewer started at line ${step#* }"
    done
    # End's thumb stands at the end of the range, a fresh start's at its line: the text alone.
    last_page_is "$tmp/end.rgb" "End does not show the last page"
    ;;
repeat)
    # A held Down repeats at the compositor's rate (20 a second after 200 ms, weston.ini):
    # held 1.2 s it moves 1 + (1200 - 200) / 50 = 21 lines, give or take the timing of the
    # keys' sending. The line reached is found among the rows of the first picture.
    start_wl_kelx "$tmp/doc.txt"
    cp "$tmp/settled.rgb" "$tmp/first.rgb"
    read -r w h _ _ <<<"$wl_geometry"
    rows=$(text_rows "$h")
    xdotool keydown Down
    sleep 1.2
    xdotool keyup Down
    settle "$tmp/first.rgb"
    top=$(text_row "$tmp/settled.rgb" 0)
    reached=
    for ((row = 0; row < rows; row++)); do
        if [ "$(text_row "$tmp/first.rgb" "$row")" = "$top" ]; then reached=$row; fi
    done
    [ -n "$reached" ] || fail "the held Down went past the first page (more than $rows lines)"
    ((reached >= 15 && reached <= 23)) || fail "a held Down reached $reached lines, not about 21"
    stop_wl_kelx
    ;;
thumb)
    # A drag of the vertical thumb past the trough's end brings the last page (its text: the
    # thumb itself stands where the drag left it), and one back past its start the first
    # picture again.
    start_wl_kelx "$tmp/doc.txt"
    cp "$tmp/settled.rgb" "$tmp/first.rgb"
    read -r w h _ _ <<<"$wl_geometry"
    rows=$(text_rows "$h")
    bar_x=$((w - border - vscroll_w / 2))
    thumb_y=$(($(client_top) + hscroll_h + hscroll_h / 2))
    bottom_y=$((h - border - hscroll_h - vscroll_w / 2))
    wl_point "$bar_x" "$thumb_y"
    xdotool mousedown 1
    wl_point "$bar_x" $((thumb_y + 20 * scale))
    wl_point "$bar_x" "$bottom_y"
    xdotool mouseup 1
    park_pointer
    settle "$tmp/first.rgb"
    cp "$tmp/settled.rgb" "$tmp/end.rgb"
    wl_point "$bar_x" $((bottom_y - hscroll_h))
    xdotool mousedown 1
    wl_point "$bar_x" $((bottom_y - hscroll_h - 20 * scale))
    wl_point "$bar_x" $(($(client_top) + 2))
    xdotool mouseup 1
    park_pointer
    settle "$tmp/end.rgb"
    cmp -s "$tmp/settled.rgb" "$tmp/first.rgb" || fail "the drag back is not the first picture"
    stop_wl_kelx
    last_page_is "$tmp/end.rgb" "the drag to the end does not show the last page"
    ;;
frame)
    # The frame works the window through the compositor: a caption drag moves it, a drag of the
    # sizing border's corner sizes it and the viewer lays itself out anew (its bar follows the
    # right edge), the maximize button fills the output and the same button, now restore, gives
    # the size back; the minimize button takes the window off the desktop.
    start_wl_kelx "$tmp/doc.txt"
    read -r w h x y <<<"$wl_geometry"
    step=$((20 * scale))
    # drag FROM_X FROM_Y DX DY: a press at (FROM_X, FROM_Y) of the window, moved by steps. The
    # compositor moves or sizes the window only while the button is down: the first step is
    # given time for the program to ask for that before the rest comes.
    drag() {
        wl_point "$1" "$2"
        xdotool mousedown 1
        wl_point $(($1 + $3 / 3)) $(($2 + $4 / 3))
        sleep 0.5
        local i
        for i in 2 3; do wl_point $(($1 + $3 * i / 3)) $(($2 + $4 * i / 3)); done
        sleep 0.2
        xdotool mouseup 1
        park_pointer
    }
    # Toward the side with room, so that the window stays whole on the output.
    read -r ow oh <<<"$(convert "$tmp/output.png" -format '%w %h' info:-)"
    dx=$((x > ow - x - w ? -3 * step : 3 * step))
    dy=$((y > oh - y - h ? -2 * step : 2 * step))
    drag $((w / 2)) $((border + caption_h / 2)) "$dx" "$dy"
    moved
    check "after a caption drag" "$wl_geometry" "$w $h $((x + dx)) $((y + dy))"
    read -r w h x y <<<"$wl_geometry"
    dw=$((ow - x - w > 5 * step ? 5 * step : -5 * step))
    dh=$((oh - y - h > 3 * step ? 3 * step : -3 * step))
    drag $((w - border / 2 - 1)) $((h - border / 2 - 1)) "$dw" "$dh"
    moved
    check "after a drag of the corner" "$wl_geometry" "$((w + dw)) $((h + dh)) $x $y"
    read -r w h x y <<<"$wl_geometry"
    settle
    bar=$(crop_colours "$tmp/settled.rgb" "$w" "$h" "1x$((h / 3))+$((w - border - vscroll_w / 2))+$((h / 3))")
    check "the vertical bar at the new right edge" "$bar" "#C0C0C0"
    button_x=$((w - border - caption_h / 2))
    button_y=$((border + caption_h / 2))
    wl_point "$button_x" "$button_y"
    xdotool click 1
    park_pointer
    moved
    check "maximized" "$wl_geometry" "$ow $oh 0 0"
    settle
    bar=$(crop_colours "$tmp/settled.rgb" "$ow" "$oh" "1x$((oh / 3))+$((ow - border - vscroll_w / 2))+$((oh / 3))")
    check "the vertical bar of the maximized window" "$bar" "#C0C0C0"
    read -r mw mh _ _ <<<"$wl_geometry"
    wl_point $((mw - border - caption_h / 2)) "$button_y"
    xdotool click 1
    park_pointer
    moved
    check "restored" "${wl_geometry% * *}" "$w $h"
    read -r w h x y <<<"$wl_geometry"
    wl_point $((w - border - caption_h - caption_h / 2)) "$button_y"
    xdotool click 1
    park_pointer
    moved
    check "minimized: nothing but the background" "$wl_geometry" none
    ;;
sysmenu)
    # Every item of the system menu by its mnemonic: Maximize, Restore, Size (the first arrow
    # picks the right side, the next moves it, one across takes the bottom right corner, one
    # more moves it down; Escape gives the size back, Enter keeps it), Move (greyed),
    # Minimize; then Close on a new window,
    # and by the mouse the box opening the menu and its double-click closing the window.
    start_wl_kelx "$tmp/doc.txt"
    read -r w h x y <<<"$wl_geometry"
    read -r ow oh <<<"$(convert "$tmp/output.png" -format '%w %h' info:-)"
    relocate() { # relocate WANT WHAT: waits for the window to be WANT (W H X Y, or none)
        moved "$1"
        check "$2" "$wl_geometry" "$1"
    }
    xdotool key alt+space x
    relocate "$ow $oh 0 0" "maximized"
    xdotool key alt+space r
    relocate "$w $h $x $y" "restored"
    xdotool key alt+space s Right Right Right Escape
    sleep 0.5
    relocate "$w $h $x $y" "a keyboard Size taken back"
    xdotool key alt+space s Right Right Down Down Return
    moved
    read -r sw sh sx sy <<<"$wl_geometry"
    ((sw > w && sh > h)) || fail "a keyboard Size to the right and down left $wl_geometry from $w $h"
    check "a keyboard Size keeps the place" "$sx $sy" "$x $y"
    settle
    cp "$tmp/settled.rgb" "$tmp/sized.rgb"
    # Move is greyed (a compositor moves a window only with the pointer): its mnemonic leaves
    # the menu as it is, and Escape closes it on the window as it was.
    xdotool key alt+space
    settle "$tmp/sized.rgb"
    cp "$tmp/settled.rgb" "$tmp/sysmenu.rgb"
    xdotool key m
    sleep 0.5
    settle
    cmp -s "$tmp/settled.rgb" "$tmp/sysmenu.rgb" || fail "the greyed Move acted"
    xdotool key Escape
    settle "$tmp/sysmenu.rgb"
    cmp -s "$tmp/settled.rgb" "$tmp/sized.rgb" || fail "Escape left the window other than sized"
    xdotool key alt+space n
    relocate none "minimized"
    kill "$kelx_pid"
    wait "$kelx_pid" 2>/dev/null || true
    start_wl_kelx "$tmp/doc.txt"
    xdotool key alt+space c
    wait_kelx "Close"
    check "exit status after Close" "$kelx_status" 0
    start_wl_kelx "$tmp/doc.txt"
    cp "$tmp/settled.rgb" "$tmp/before.rgb"
    wl_point $((border + caption_h / 2)) $((border + caption_h / 2))
    xdotool click 1
    park_pointer
    settle "$tmp/before.rgb"
    cp "$tmp/settled.rgb" "$tmp/menu.rgb"
    xdotool key Escape
    settle "$tmp/menu.rgb"
    cmp -s "$tmp/settled.rgb" "$tmp/before.rgb" || fail "Escape left the window other than before"
    wl_point $((border + caption_h / 2)) $((border + caption_h / 2))
    xdotool click --repeat 2 --delay 80 1
    wait_kelx "a double-click on the system-menu box"
    check "exit status after the box's double-click" "$kelx_status" 0
    ;;
cursors)
    # The pointer's shapes come from the cursor theme, each file read as the shape is first
    # shown: a theme of the tests' own, each shape a square of one colour with its hot spot at
    # the top left, so that the colour under the pointer says which shape shows.
    le32() {
        printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
            $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
    }
    # xcursor NAME ARGB: the theme's shape NAME, a 16 x 16 square of the colour ARGB.
    xcursor() {
        local v _
        mkdir -p "$tmp/icons/kelx-test/cursors"
        {
            for v in 0x72756358 16 1 1 0xfffd0002 16 28 36 0xfffd0002 16 1 16 16 0 0 0; do
                le32 "$v"
            done
            for _ in $(seq 256); do le32 "$2"; done
        } >"$tmp/icons/kelx-test/cursors/$1"
    }
    xcursor left_ptr 0xffff0000
    xcursor sb_h_double_arrow 0xff00ff00
    xcursor bottom_right_corner 0xff0000ff
    export XCURSOR_PATH=$tmp/icons XCURSOR_THEME=kelx-test XCURSOR_SIZE=16
    start_wl_kelx "$tmp/doc.txt"
    read -r w h x y <<<"$wl_geometry"
    # shape_at X Y: the colour a little right of and below the pointer at (X, Y) of the window.
    shape_at() {
        wl_point "$1" "$2"
        sleep 0.3
        output_shot "$tmp/output.png"
        convert "$tmp/output.png" -format "%[hex:p{$((x + $1 + 3 * scale)),$((y + $2 + 3 * scale))}]" info:-
    }
    check "the shape over the text" "$(shape_at $((w / 2)) $((h / 2)))" FF0000
    check "the shape over the right side" "$(shape_at $((w - border / 2 - 1)) $((h / 2)))" 00FF00
    check "the shape over the bottom right corner" "$(shape_at $((w - 2)) $((h - 2)))" 0000FF
    check "the shape over the text again" "$(shape_at $((w / 2)) $((h / 2)))" FF0000
    stop_wl_kelx
    check "exit status" "$kelx_status" 0
    ;;
desktop)
    # The desktop entry's Exec line, run as a desktop runs it (no terminal) where a compositor
    # answers and an X display is set too: the window is a Wayland one, and no X window opens.
    exec_line=$(sed -n 's/^Exec=//p' "$here/../../../packaging/kelx.desktop")
    read -r -a words <<<"$exec_line"
    [ "${words[0]}" = kelx ] || fail "Exec runs '${words[0]}', not kelx"
    args=()
    for word in "${words[@]:1}"; do
        case $word in
        %f) args+=("$tmp/doc.txt") ;;
        *) args+=("$word") ;;
        esac
    done
    park_pointer
    LANG=C.UTF-8 "$kelx" "${args[@]}" >"$tmp/kelx.out" 2>"$tmp/kelx.err" </dev/null &
    kelx_pid=$!
    shooting=wayland
    for _ in $(seq 200); do
        output_shot "$tmp/output.png"
        [ "$(locate)" != none ] && break
        kill -0 "$kelx_pid" 2>/dev/null || fail "kelx ended: $(cat "$tmp/kelx.err")"
        sleep 0.05
    done
    [ "$(locate)" != none ] || fail "no Wayland window from Exec=$exec_line"
    xdotool search --onlyvisible --pid "$kelx_pid" >/dev/null 2>&1 && fail "an X window opened"
    stop_wl_kelx
    check "exit status" "$kelx_status" 0
    ;;
killed)
    # The compositor gone: the program ends at once with one line and status 1, as a lost X
    # server ends an X client.
    start_wl_kelx "$tmp/doc.txt"
    kill -KILL "$weston_pid"
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=
    wait_kelx "weston's end"
    check "exit status" "$kelx_status" 1
    check "stderr lines" "$(wc -l <"$tmp/kelx.err")" 1
    grep -q "^kelx: lost the connection to the Wayland compositor" "$tmp/kelx.err" ||
        fail "stderr: $(cat "$tmp/kelx.err")"
    ;;
*)
    fail "unknown case $name"
    ;;
esac
echo "ok: $name"
