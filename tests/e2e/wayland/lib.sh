# lib.sh: shared by the Wayland test scripts: weston as an X client in a private Xvfb, the
# viewer in it, pictures of the viewer's window cut from weston's output.
#
# Sourced after ../x11/lib.sh (start_xvfb, start_wm, fail, check, wait_kelx, settle, press,
# runs), whose `shot` this replaces: a shot is of the Wayland window while $shooting is
# "wayland", of the X window $win otherwise. The caller sets `tmp`, `name` and `scale`.

weston_pid=
weston_win=
shooting=x11
# Where the viewer's window lies in weston's output, in output pixels: W H X Y.
wl_geometry=
# weston's desktop background, which nothing else is drawn in.
background='#204060'

# The X window's shot, as ../x11/lib.sh takes it.
eval "$(declare -f shot | sed '1s/^shot/x11_shot/')"

# output_shot FILE: weston's whole output as PNG.
output_shot() {
    xwd -id "$weston_win" -silent >"$tmp/output.xwd" 2>"$tmp/shot.err" ||
        fail "no picture of weston's window: $(cat "$tmp/shot.err")"
    convert xwd:"$tmp/output.xwd" "$1"
}

shot() {
    if [ "$shooting" = x11 ]; then
        x11_shot "$1"
        return
    fi
    output_shot "$tmp/output.png"
    local gw gh gx gy
    read -r gw gh gx gy <<<"$wl_geometry"
    convert "$tmp/output.png" -crop "${gw}x${gh}+${gx}+${gy}" +repage -depth 8 rgb:"$1"
}

# start_weston [SHELL [WIDTH HEIGHT]]: weston on the Xvfb (with $backend headless: on no
# server, and taking no input) with an output of WIDTH x HEIGHT
# (default 900 x 700) at $scale, a background of one colour and no panel, keys repeating at
# 20 a second after 200 ms (the keymap is the X server's); exports
# WAYLAND_DISPLAY and XDG_RUNTIME_DIR for the viewer. Exits 77 when weston is missing.
start_weston() {
    command -v weston >/dev/null || {
        echo "skipped: weston is not installed"
        exit 77
    }
    local shell=${1:-desktop} width=${2:-900} height=${3:-700}
    export XDG_RUNTIME_DIR="$tmp/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    export WAYLAND_DISPLAY="kelx-e2e-$$"
    cat >"$tmp/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xff204060
panel-position=none
[keyboard]
repeat-rate=20
repeat-delay=200
INI
    weston --config="$tmp/weston.ini" --backend="${backend:-x11}-backend.so" --use-pixman \
        --shell="$shell-shell.so" --width="$width" --height="$height" --scale="$scale" \
        --socket="$WAYLAND_DISPLAY" --debug >"$tmp/weston.log" 2>&1 &
    weston_pid=$!
    local _
    for _ in $(seq 200); do
        if [ "${backend:-x11}" = headless ]; then
            [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && return
            sleep 0.05
            continue
        fi
        weston_win=$(xdotool search --class weston 2>/dev/null | head -n 1) || true
        [ -n "$weston_win" ] && [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
        weston_win=
        kill -0 "$weston_pid" 2>/dev/null || fail "weston ended: $(tail -5 "$tmp/weston.log")"
        sleep 0.05
    done
    [ -n "$weston_win" ] || fail "weston did not start: $(tail -5 "$tmp/weston.log")"
    # The desktop's background is drawn by a client of weston's own: wait for its colour.
    if [ "$shell" = desktop ]; then
        for _ in $(seq 200); do
            output_shot "$tmp/output.png"
            [ "$(convert "$tmp/output.png" -format "%[hex:p{$((width * scale / 2)),$((height * scale - 3))}]" info:-)" = \
                "${background#\#}" ] && return
            sleep 0.05
        done
        fail "weston's desktop shows no background"
    fi
}

stop_weston() {
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    weston_pid=
}

# locate: where the viewer's window lies in the output ($wl_geometry), W H X Y: the box of
# what is not background, the corners left out (the pointer's picture may lie there); "none"
# when there is only background.
locate() {
    local size corner=$((40 * scale)) box
    size=$(convert "$tmp/output.png" -format '%w %h' info:-)
    read -r ow oh <<<"$size"
    box=$(convert "$tmp/output.png" -fill "$background" \
        -draw "rectangle 0,0 $corner,$corner" \
        -draw "rectangle $((ow - corner)),$((oh - corner)) $ow,$oh" \
        -fuzz 0 -trim -format '%w %h %X %Y' info:- 2>/dev/null | tr -d '+')
    case "$box" in
    "1 1 -1 -1" | "") echo none ;;
    *) echo "$box" ;;
    esac
}

# start_wl_kelx FILE [LINE]: runs the viewer in a Wayland window and waits for its first
# picture to settle; its place lands in $wl_geometry.
start_wl_kelx() {
    park_pointer
    LANG=C.UTF-8 "$kelx" --wayland "$@" >"$tmp/kelx.out" 2>"$tmp/kelx.err" &
    kelx_pid=$!
    shooting=wayland
    local _ geometry
    for _ in $(seq 200); do
        output_shot "$tmp/output.png"
        geometry=$(locate)
        [ "$geometry" != none ] && break
        kill -0 "$kelx_pid" 2>/dev/null || fail "kelx ended before its window appeared"
        sleep 0.05
    done
    sleep 0.2
    output_shot "$tmp/output.png"
    wl_geometry=$(locate)
    [ "$wl_geometry" != none ] || fail "no window appeared"
    settle
}

# stop_wl_kelx: closes the window with Alt+F4 and waits for the program to end; its status
# lands in $kelx_status.
stop_wl_kelx() {
    xdotool key alt+F4
    wait_kelx "Alt+F4"
}

# park_pointer: the pointer at the output's bottom right corner, where its picture covers
# nothing of the window, and over weston's X window, which so has the X keyboard. weston's X
# backend moves its pointer by the X pointer's steps, stopping at the output's edges, so the
# two can part; a step to each corner brings them together again.
park_pointer() {
    local size
    size=$(xwininfo -id "$weston_win" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
    read -r ow oh <<<"$size"
    xdotool mousemove --window "$weston_win" $((ow - 1)) $((oh - 1)) \
        mousemove --window "$weston_win" 0 0 mousemove --window "$weston_win" $((ow - 1)) $((oh - 1))
}

# moved [WANT]: waits (5 s at most) for the window's place to change from $wl_geometry, or to
# be WANT (W H X Y, or none) when given, and to stay; the place lands in $wl_geometry.
moved() {
    local _ old=$wl_geometry now
    for _ in $(seq 100); do
        output_shot "$tmp/output.png"
        now=$(locate)
        if [ -n "${1:-}" ]; then
            [ "$now" = "$1" ] && break
        else
            [ "$now" != "$old" ] && break
        fi
        sleep 0.05
    done
    sleep 0.3
    output_shot "$tmp/output.png"
    wl_geometry=$(locate)
}

# wl_point X Y: moves the pointer to (X, Y) of the viewer's window, in output pixels.
wl_point() {
    local gx gy
    read -r _ _ gx gy <<<"$wl_geometry"
    xdotool mousemove --window "$weston_win" $((gx + $1)) $((gy + $2))
}

# x11_probe_report: the X11 display's report of itself (its metrics and frame) from $x11_probe,
# which opens a window on $DISPLAY, in $tmp/x11_probe.out.
x11_probe_report() {
    "$x11_probe" run >"$tmp/x11_probe.out" 2>&1 &
    local probe_pid=$! _
    for _ in $(seq 200); do
        grep -q '^frame' "$tmp/x11_probe.out" && break
        sleep 0.05
    done
    kill "$probe_pid" 2>/dev/null || true
    wait "$probe_pid" 2>/dev/null || true
}

# same_picture A B W H WHAT: fails with WHAT and the box where they differ unless the W x H
# pictures A and B are the same.
same_picture() {
    cmp -s "$1" "$2" && return
    convert -size "$3x$4" -depth 8 rgb:"$1" rgb:"$2" -compose difference -composite \
        -threshold 0 -trim -format '%w %h %X %Y' info:- >"$tmp/box" 2>&1 || true
    fail "$5 in the box $(cat "$tmp/box")"
}
