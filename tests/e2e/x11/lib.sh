# lib.sh: shared by the X11 test scripts: a private Xvfb, the viewer in it, screenshots.
#
# Sourced, not run. The caller sets `tmp` (a scratch directory it removes) and `name` (for
# messages); start_xvfb exits 77 when a tool is missing. Every process started here is stopped
# by stop_all, which the caller's EXIT trap runs.

xvfb_pid=
wm_pid=
kelx_pid=
win=
# The window's frame (the caption and the sizing border the program draws) on each side, in
# pixels. Once set (frame_inset), pictures, sizes and pointer positions are those of the part
# inside the frame: the menu bar, the bars and the client area.
in_left=0
in_top=0
in_right=0
in_bottom=0

stop_all() {
    if [ -n "$kelx_pid" ]; then kill "$kelx_pid" 2>/dev/null || true; fi
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
}

fail() {
    echo "FAIL ($name): $*"
    if [ -s "$tmp/kelx.err" ]; then
        echo "--- kelx stderr:"
        cat "$tmp/kelx.err"
    fi
    exit 1
}

check() { # check WHAT GOT WANT
    [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

# start_xvfb [SCREEN]: starts Xvfb with a screen of SCREEN (WxHxDEPTH, default 1280x1024x24, for
# 96 dpi) at the density $dpi (default 96; the screen grows in proportion to it, so that the
# same windows fit) on a display number it picks itself (-displayfd: no race with tests running at the same time)
# and exports DISPLAY. -noreset: by default the server resets whenever its last client leaves
# and drops any connection still being set up, so a viewer connecting just as xdotool or the
# probe disconnects would fail to open the display.
start_xvfb() {
    local tool
    for tool in Xvfb xdotool xprop xwininfo xwd convert; do
        command -v "$tool" >/dev/null || {
            echo "skipped: $tool is not installed"
            exit 77
        }
    done
    local screen=${1:-1280x1024x24} width height depth
    IFS=x read -r width height depth <<<"$screen"
    screen="$((width * ${dpi:-96} / 96))x$((height * ${dpi:-96} / 96))x$depth"
    Xvfb -displayfd 3 -screen 0 "$screen" -dpi "${dpi:-96}" -nolisten tcp -noreset \
        3>"$tmp/display" 2>"$tmp/xvfb.log" &
    xvfb_pid=$!
    local _
    for _ in $(seq 200); do
        [ -s "$tmp/display" ] && break
        sleep 0.05
    done
    [ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
    export DISPLAY=":$(head -n 1 "$tmp/display")"
}

# start_wm: starts openbox on the display and waits until it manages a first window (an xlogo
# gets its frame: _NET_FRAME_EXTENTS), so that the viewer's window is managed from the start.
# Exits 77 when openbox or xlogo is missing.
start_wm() {
    local tool
    for tool in openbox xlogo; do
        command -v "$tool" >/dev/null || {
            echo "skipped: $tool is not installed"
            exit 77
        }
    done
    openbox --sm-disable >"$tmp/wm.log" 2>&1 &
    wm_pid=$!
    xlogo -geometry 40x40 &
    local logo_pid=$! logo= _
    for _ in $(seq 200); do
        logo=$(xdotool search --onlyvisible --class xlogo 2>/dev/null | head -n 1) || true
        if [ -n "$logo" ] && xprop -id "$logo" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
            break
        fi
        logo=
        sleep 0.05
    done
    kill "$logo_pid" 2>/dev/null || true
    wait "$logo_pid" 2>/dev/null || true
    [ -n "$logo" ] || fail "openbox manages no window: $(cat "$tmp/wm.log")"
}

# wait_window: waits (10 s at most) for the window of the viewer started as $kelx_pid; its id
# lands in $win.
wait_window() {
    win=
    local _
    for _ in $(seq 1000); do
        win=$(xdotool search --onlyvisible --pid "$kelx_pid" 2>/dev/null | head -n 1) || true
        [ -n "$win" ] && break
        kill -0 "$kelx_pid" 2>/dev/null || fail "kelx ended before its window appeared"
        sleep 0.01
    done
    [ -n "$win" ] || fail "no window appeared"
}

# start_kelx FILE [LINE]: runs the viewer in an X window and waits for its first picture to
# settle; the window id lands in $win.
# The options come from $kelx_options (default --x11).
start_kelx() {
    # shellcheck disable=SC2086
    LANG=C.UTF-8 "$kelx" ${kelx_options---x11} "$@" >"$tmp/kelx.out" 2>"$tmp/kelx.err" &
    kelx_pid=$!
    wait_window
    # Keys go to the window under the pointer (no window manager gives focus).
    xdotool mousemove --window "$win" 30 30
    settle
}

# stop_kelx: closes the window as a window manager does (WM_DELETE_WINDOW) and waits for the
# program to end; its exit status lands in $kelx_status.
stop_kelx() {
    "$probe" delete "$win" || fail "could not send WM_DELETE_WINDOW"
    wait_kelx "WM_DELETE_WINDOW"
}

# wait_kelx WHAT: waits for the program to end after WHAT (for the message when it does not);
# its exit status lands in $kelx_status.
wait_kelx() {
    local _
    for _ in $(seq 200); do
        kill -0 "$kelx_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$kelx_pid" 2>/dev/null && fail "kelx still runs 10 s after $1"
    kelx_status=0
    wait "$kelx_pid" || kelx_status=$?
    kelx_pid=
}

# frame_inset LEFT TOP RIGHT BOTTOM: the frame's widths (see in_left above).
frame_inset() {
    in_left=$1
    in_top=$2
    in_right=$3
    in_bottom=$4
}

# at X Y: the point (X, Y) inside the frame as xdotool's position in the window.
at() {
    echo $(($1 + in_left)) $(($2 + in_top))
}

# resize_inner WIDTH HEIGHT: gives the part inside the frame that size.
resize_inner() {
    xdotool windowsize "$win" $(($1 + in_left + in_right)) $(($2 + in_top + in_bottom))
}

# shot FILE: the window's pixels as raw RGB, no X border, inside the frame when frame_inset
# set one. A window manager unmaps the window for a moment as it takes it into its frame, and
# the server refuses the picture of a window that is not shown: such a shot is taken again.
shot() {
    local _ crop=()
    if ((in_left + in_top + in_right + in_bottom > 0)); then
        local w h
        read -r w h < <(window_size)
        crop=(-crop "${w}x${h}+${in_left}+${in_top}" +repage)
    fi
    for _ in $(seq 50); do
        if xwd -id "$win" -silent -nobdrs >"$tmp/shot.xwd" 2>"$tmp/shot.err"; then
            convert xwd:"$tmp/shot.xwd" "${crop[@]}" rgb:"$1"
            return
        fi
        sleep 0.05
    done
    fail "no picture of the window: $(cat "$tmp/shot.err")"
}

# window_size: "WIDTH HEIGHT" of the window as the server has it, less the frame's inset.
window_size() {
    xwininfo -id "$win" | awk -v dw=$((in_left + in_right)) -v dh=$((in_top + in_bottom)) \
        '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w - dw, h - dh }'
}

# settle [OLD]: waits until the picture differs from the shot OLD (when given) and then stays
# the same over three shots 100 ms apart, and leaves it in $tmp/settled.rgb. The program says
# nothing when it has painted, so a picture that stops changing is the sign it is done.
settle() {
    local old=${1:-} same=0 _
    shot "$tmp/settled.rgb"
    for _ in $(seq 150); do
        sleep 0.1
        shot "$tmp/next.rgb"
        if cmp -s "$tmp/next.rgb" "$tmp/settled.rgb"; then
            if [ -z "$old" ] || ! cmp -s "$tmp/settled.rgb" "$old"; then
                same=$((same + 1))
                ((same >= 2)) && return 0
            fi
        else
            same=0
            mv "$tmp/next.rgb" "$tmp/settled.rgb"
        fi
        kill -0 "$kelx_pid" 2>/dev/null || fail "kelx ended while painting"
    done
    if [ -n "$old" ]; then fail "the picture did not change"; fi
    fail "the picture did not settle"
}

# press OUT KEY...: sends each key, waiting each time for the picture it brings, and leaves the
# last picture in OUT.
press() {
    local out=$1 key
    shift
    for key in "$@"; do
        cp "$tmp/settled.rgb" "$tmp/press.rgb"
        xdotool key "$key"
        settle "$tmp/press.rgb"
    done
    cp "$tmp/settled.rgb" "$out"
}

# crop_colours FILE WIDTH HEIGHT GEOMETRY: the distinct colours (#RRGGBB, one a line) in the
# part GEOMETRY (WxH+X+Y) of the raw RGB shot FILE of WIDTH x HEIGHT pixels.
crop_colours() {
    convert -size "$2x$3" -depth 8 rgb:"$1" -crop "$4" +repage -unique-colors txt:- |
        grep -o '#[0-9A-F]\{6\}' | sort -u
}

# runs FILE WIDTH HEIGHT GEOMETRY: the colours met along the one-pixel line GEOMETRY (1xN or
# Nx1, top to bottom or left to right) of the raw RGB shot FILE, each run of one colour as
# COLOUR*LENGTH, separated by spaces.
runs() {
    convert -size "$2x$3" -depth 8 rgb:"$1" -crop "$4" +repage txt:- |
        grep -o '#[0-9A-F]\{6\}' |
        awk 'NR > 1 && $0 != last { printf "%s*%d ", last, n; n = 0 } { last = $0; n++ }
             END { if (n) printf "%s*%d", last, n }'
}

# colours_of RUNS: the colours of runs, without their lengths.
colours_of() {
    sed 's/\*[0-9]*//g' <<<"$1"
}

# changed FILE1 FILE2 WIDTH HEIGHT: the bounding box (W H X Y) of the pixels that differ.
changed() {
    convert -size "$3x$4" -depth 8 rgb:"$1" rgb:"$2" -compose difference -composite \
        -threshold 0 -trim -format '%w %h %X %Y\n' info:- | tr -d '+'
}

# geom: "X Y WIDTH HEIGHT" of the window on the screen, its frame included.
geom() {
    xwininfo -id "$win" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}

# wait_geom WANT: waits (5 s at most) for the window to stand at WANT ("X Y WIDTH HEIGHT").
wait_geom() {
    local _
    for _ in $(seq 100); do
        [ "$(geom)" = "$1" ] && return 0
        sleep 0.05
    done
    fail "the window is at $(geom), want $1"
}

# drag X Y DX DY: the left button pressed at (X, Y) of the window, moved by (DX, DY) in four
# steps, released; on the screen's coordinates, as the window moves under the pointer.
drag() {
    local i gx gy
    read -r gx gy _ _ < <(geom)
    xdotool mousemove $((gx + $1)) $((gy + $2)) sleep 0.1 mousedown 1 sleep 0.1
    for i in 1 2 3 4; do
        xdotool mousemove $((gx + $1 + $3 * i / 4)) $((gy + $2 + $4 * i / 4)) sleep 0.1
    done
    xdotool mouseup 1 sleep 0.2
}

# wait_iconic WHAT: waits (5 s at most) for the window manager to make the window an icon
# after WHAT.
wait_iconic() {
    local _
    for _ in $(seq 100); do
        xprop -id "$win" WM_STATE | grep -q 'window state: Iconic' && return 0
        sleep 0.05
    done
    fail "$1: the window is not iconic: $(xprop -id "$win" WM_STATE)"
}
