#!/usr/bin/env bash
# x11_test.sh: the X11 display under a private Xvfb, driven by x11_probe, xdotool and xprop.
#
#   x11_test.sh CASE PROBE [DPI [WM]]   CASE: window manager_frame keys mouse resize repaint
#                                       timeout close nodisplay manage
#
# Each case starts its own Xvfb the way the end-to-end scripts do (start_xvfb of
# tests/e2e/x11/lib.sh), at DPI dots per inch (default 96), and stops it at the end. Exits 77
# (skipped) when Xvfb or one of the tools is missing. WM `openbox` runs that window manager
# (default `none`).
set -euo pipefail
name=$1
probe=$2
dpi=${3:-96}
wm=${4:-none}

tmp=$(mktemp -d)
# shellcheck source=SCRIPTDIR/../e2e/x11/lib.sh
source "$(dirname "$0")/../e2e/x11/lib.sh"
probe_pid=
cleanup() {
    if [ -n "$probe_pid" ]; then kill "$probe_pid" 2>/dev/null || true; fi
    stop_all
    rm -rf "$tmp"
}
trap cleanup EXIT
# What went wrong shows in the probe's output, not in a viewer's.
fail() {
    echo "FAIL ($name): $*"
    [ -f "$tmp/out" ] && { echo "--- probe output:"; cat "$tmp/out"; }
    exit 1
}

# No display reachable: a one-line reason and status 2, no server needed.
if [ "$name" = nodisplay ]; then
    n=900
    while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    rc=0
    DISPLAY=":$n" "$probe" run >"$tmp/stdout" 2>"$tmp/stderr" || rc=$?
    check "exit status" "$rc" 2
    check "error lines" "$(wc -l <"$tmp/stderr")" 1
    grep -q "cannot open X display \":$n\"" "$tmp/stderr" || fail "error: $(cat "$tmp/stderr")"
    rc=0
    env -u DISPLAY "$probe" run >"$tmp/stdout" 2>"$tmp/stderr" || rc=$?
    check "exit status without DISPLAY" "$rc" 2
    grep -q "DISPLAY is not set" "$tmp/stderr" || fail "error: $(cat "$tmp/stderr")"
    echo "ok: nodisplay"
    exit 0
fi

# Room to move and size the window in.
if [ "$name" = manage ]; then start_xvfb 1600x1200x24; else start_xvfb 1024x768x24; fi
if [ "$wm" = openbox ]; then start_wm; fi
# The X resource that keeps the window manager's frame: the display then draws none.
if [ "$name" = manager_frame ]; then
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "kelx.frame: manager"
fi

mode=run
[ "$name" = timeout ] && mode=wait
# Keys go to the window under the pointer. The window opens at the screen's top left; for the
# timing the pointer is there before it opens, so that no motion comes during the waits.
xdotool mousemove 5 5
# The output file exists before the probe starts: the background job's redirection may come
# after the first look at it, which would otherwise fail and end the script.
: >"$tmp/out"
LANG=C.UTF-8 "$probe" "$mode" >"$tmp/out" 2>&1 &
probe_pid=$!

# wait_for REGEX: waits for a line matching REGEX after the last line matched so far; the line
# lands in $matched.
seen=0
matched=
wait_for() {
    local n
    for _ in $(seq 200); do
        n=$(awk -v from="$seen" -v pat="$1" 'NR > from && $0 ~ pat { print NR; exit }' "$tmp/out")
        if [ -n "$n" ]; then
            seen=$n
            matched=$(sed -n "${n}p" "$tmp/out")
            return 0
        fi
        kill -0 "$probe_pid" 2>/dev/null || fail "probe ended while waiting for '$1'"
        sleep 0.05
    done
    fail "timed out waiting for '$1'"
}
value() {  # value KEY FIELD...: a field of the probe's first line starting with KEY
    awk -v key="$1" -v field="$2" '$1 == key && (NF < 3 || $2 == field || field == "") { print; exit }' "$tmp/out"
}
field() {  # field LINE NAME: the word after NAME in LINE
    awk -v name="$2" '{ for (i = 1; i < NF; i++) if ($i == name) { print $(i + 1); exit } }' <<<"$1"
}

if [ "$mode" = run ]; then
    # The first frame, then the repaint the window's first expose asks for.
    wait_for '^damage '
    wait_for '^painted '
else
    wait_for '^window '
fi
win=$(awk '$1 == "window" { print $2; exit }' "$tmp/out")
[ -n "$win" ] || fail "no window id"
[ "$mode" = run ] && xdotool mousemove --window "$win" 5 5

case "$name" in
window)
    props=$(xprop -id "$win")
    grep -qxF '_NET_WM_NAME(UTF8_STRING) = "Kelx Probe Ünïcøde"' <<<"$props" || fail "_NET_WM_NAME: $props"
    grep -qxF 'WM_NAME(STRING) = "Kelx Probe Ünïcøde"' <<<"$props" || fail "WM_NAME: $props"
    grep -qxF 'WM_CLASS(STRING) = "kelx", "KELXView"' <<<"$props" || fail "WM_CLASS: $props"
    grep -q '^WM_PROTOCOLS(ATOM): protocols .*WM_DELETE_WINDOW' <<<"$props" || fail "WM_PROTOCOLS: $props"
    # The icon: 8 x 8, pixel (0,0) transparent, (1,0) opaque maroon, (2,0) opaque green.
    icon=$(xprop -id "$win" -notype -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON)
    check "_NET_WM_ICON" "$(cut -d, -f1-5 <<<"${icon#*=}" | tr -d ' ')" "8,8,0,4286578688,4278222848"

    # Metrics: a cell is the fixed font's height plus external leading; the window opens at
    # 80 x 25 cells plus the frame the platform draws (the caption, the menu bar and the bars
    # inside the sizing border); the window really has that size.
    fixed=$(awk '$1 == "font" && $2 == "fixed"' "$tmp/out")
    height=$(field "$fixed" height)
    check "height = ascent + descent" "$height" $(($(field "$fixed" ascent) + $(field "$fixed" descent)))
    check "fixed pitch" "$(field "$fixed" ave)" "$(field "$fixed" max)"
    cell_h=$((height + $(field "$fixed" external)))
    cell_w=$(field "$fixed" ave)
    frame=$(awk '$1 == "frame"' "$tmp/out")
    read -r _ sw sh < <(awk '$1 == "screen"' "$tmp/out")
    caption=$(field "$frame" caption)
    border=$(field "$frame" border)
    check "rows" $(((sh - caption - 2 * border - $(field "$frame" menu) - $(field "$frame" hscroll)) / cell_h)) 25
    check "columns" $(((sw - 2 * border - $(field "$frame" vscroll)) / cell_w)) 80
    # The caption is a line wider than the menu bar, its buttons square, the border four
    # lines: all of them grow with the density.
    unit=$((dpi / 96))
    check "caption" "$caption" $(($(field "$frame" menu) + unit))
    check "caption buttons" "$(field "$frame" button)" "$caption"
    check "border" "$border" $((4 * unit))
    # The manager is asked for no decoration of its own.
    check "Motif hints" "$(xprop -id "$win" _MOTIF_WM_HINTS)" \
        "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0"
    info=$(xwininfo -id "$win")
    check "window width" "$(awk '/Width:/ { print $2 }' <<<"$info")" "$sw"
    check "window height" "$(awk '/Height:/ { print $2 }' <<<"$info")" "$sh"

    # The glyphs fit their cells: row 1 holds line 1 in the OEM font, black on white, with a
    # full block at column 7; the block's middle column of pixels is black over the whole cell.
    x=$((7 * cell_w + cell_w / 2))
    colours=$(xwd -id "$win" -silent -nobdrs |
        convert xwd:- -crop "1x${cell_h}+${x}+${cell_h}" +repage -unique-colors txt:- | grep -c '^[0-9]')
    check "colours in a full block's column" "$colours" 1
    black=$(xwd -id "$win" -silent -nobdrs |
        convert xwd:- -crop "1x1+${x}+$((2 * cell_h - 1))" +repage txt:- | grep -c '#000000')
    check "block reaches the cell's last pixel row" "$black" 1
    # Columns 47 to 50 of that row hold control codes: blank cells, background only; the '|'
    # after them is ink.
    cells() {  # cells FIRST COUNT: unique colours in row 1's cells FIRST to FIRST+COUNT-1
        xwd -id "$win" -silent -nobdrs |
            convert xwd:- -crop "$(($2 * cell_w))x${cell_h}+$(($1 * cell_w))+${cell_h}" +repage \
                -unique-colors txt:- | grep -c '^[0-9]'
    }
    check "colours of the control codes' cells" "$(cells 47 4)" 1
    # Line 0 is navy on silver with its first glyph underlined: one pixel row below the
    # baseline, all navy under that glyph and none under the next.
    baseline=$(field "$fixed" ascent)
    under() {  # under COLUMN: the colours of the pixel row below the baseline in row 0's cell
        xwd -id "$win" -silent -nobdrs |
            convert xwd:- -crop "${cell_w}x1+$(($1 * cell_w))+$((baseline + 1))" +repage \
                -unique-colors txt:- | grep -o '#[0-9A-F]\{6\}' | tr '\n' ' '
    }
    check "underline under the mnemonic" "$(under 0)" "#000080 "
    check "no underline under the next glyph" "$(under 1)" "#C0C0C0 "
    (($(cells 51 1) > 1)) || fail "the '|' after the control codes left no ink"
    ;;
manager_frame)
    # The manager's frame kept: no caption and no border of the display's own, no hints that
    # would take the manager's away, and the window is 80 x 25 cells plus the menu and bars.
    frame=$(awk '$1 == "frame"' "$tmp/out")
    check "caption" "$(field "$frame" caption)" 0
    check "border" "$(field "$frame" border)" 0
    check "Motif hints" "$(xprop -id "$win" _MOTIF_WM_HINTS)" "_MOTIF_WM_HINTS:  not found."
    ;;
keys)
    xdotool key Down Prior Next Home End Tab Return Escape F1 F10 F12 a shift+a ctrl+Home \
        alt+h shift+Tab KP_Down shift+1 alt+F4
    for want in "0x28 mods=0 ch=0" "0x21 mods=0 ch=0" "0x22 mods=0 ch=0" "0x24 mods=0 ch=0" \
        "0x23 mods=0 ch=0" "0x09 mods=0 ch=0" "0x0d mods=0 ch=0" "0x1b mods=0 ch=0" \
        "0x70 mods=0 ch=0" "0x79 mods=0 ch=0" "0x7b mods=0 ch=0" "0x41 mods=0 ch=97" \
        "0x41 mods=1 ch=65" "0x24 mods=2 ch=0" "0x48 mods=4 ch=104" "0x09 mods=1 ch=0" \
        "0x28 mods=0 ch=0" "0x31 mods=1 ch=33" "0x73 mods=4 ch=0"; do
        wait_for '^key '
        check "key" "$matched" "key vk=$want"
    done
    ;;
mouse)
    xdotool mousemove --window "$win" 100 50 mousedown 1 mousemove --window "$win" 150 80 \
        mouseup 1 click 4 click 5 click 3
    # In this order; the pointer's moves with no button held come too, and are passed over.
    for want in "press 1 100 50" "move 1 150 80" "release 1 150 80" "wheelup" "wheeldown" \
        "press 3 150 80" "release 3 150 80"; do
        wait_for '^mouse (press|release|wheel|move 1 150 80)'
        [[ "$matched" == "mouse $want"* ]] || fail "mouse: got '$matched', want 'mouse $want'"
    done
    ;;
resize)
    for size in "600 400" "300 200" "900 700"; do
        xdotool windowsize "$win" ${size% *} ${size#* }
        wait_for '^resize '
        check "resize" "$matched" "resize $size"
        wait_for '^painted '
        shot "$tmp/s.rgb"
        check "screenshot size" "$(stat -c %s "$tmp/s.rgb")" $((${size% *} * ${size#* } * 3))
    done
    ;;
repaint)
    # Scroll by lines and columns (copy, then the uncovered strip), then repaint everything:
    # the two pictures must be identical, pixel for pixel.
    shot "$tmp/first.rgb"
    for key in Down Down Right Down Right Right Up Left Down Down Up Right; do
        xdotool key "$key"
        wait_for '^key '
        wait_for '^painted '
    done
    check "view moved" "$(field "$matched" top) $(field "$matched" left)" "3 3"
    shot "$tmp/scrolled.rgb"
    cmp -s "$tmp/first.rgb" "$tmp/scrolled.rgb" && fail "scrolling changed nothing on screen"
    xdotool key F5
    wait_for '^key vk=0x74'
    wait_for '^painted '
    shot "$tmp/full.rgb"
    cmp "$tmp/scrolled.rgb" "$tmp/full.rgb" || fail "partial repaint differs from a full repaint"
    # Unmapping and mapping again exposes the whole window: shown again from the backing
    # pixmap and reported as damage, the picture stays the same.
    xdotool windowunmap --sync "$win" windowmap --sync "$win"
    wait_for '^damage 0 0 '
    wait_for '^painted '
    shot "$tmp/exposed.rgb"
    cmp "$tmp/full.rgb" "$tmp/exposed.rgb" || fail "picture changed after an expose"
    ;;
timeout)
    # Nothing to read: nullopt after the 300 ms asked for, not much later. A key during a
    # 20 s wait ends it at once.
    wait_for '^timeout '
    read -r _ got ms <<<"$matched"
    check "result of an idle wait" "$got" none
    ((ms >= 300 && ms < 1500)) || fail "idle wait took $ms ms, want 300 ms"
    wait_for '^waiting'
    sleep 0.2
    xdotool key Down
    wait_for '^woken '
    read -r _ got ms <<<"$matched"
    check "event that ends the wait" "$got" key
    ((ms < 5000)) || fail "a key took $ms ms to end the wait"
    ;;
close)
    "$probe" delete "$win"
    for _ in $(seq 100); do kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.05; done
    rc=0
    wait "$probe_pid" || rc=$?
    probe_pid=
    check "exit status after WM_DELETE_WINDOW" "$rc" 0
    check "last report" "$(tail -n 1 "$tmp/out")" close
    ;;
manage)
    # The window moved, sized, maximized, restored and minimized through the display, as the
    # platform's frame asks: through the manager where one runs, by the display itself where
    # none does (and then nothing can minimize it).
    managed=0
    [ "$wm" = openbox ] && managed=1
    check "abilities" "$(awk '$1 == "abilities"' "$tmp/out")" \
        "abilities move 1 size 1 minimize $managed maximize 1 state 0"
    read -r x0 y0 w0 h0 < <(geom)
    read -r sw sh < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
    # A click where a drag would begin stays a click: the probe gets its press and release,
    # and the window stays where it is.
    xdotool mousemove --window "$win" 100 10 click 1
    wait_for '^mouse press 1 100 10'
    wait_for '^mouse release 1 100 10'
    check "after a click" "$(geom)" "$x0 $y0 $w0 $h0"
    # Moves and sizes by the pointer, each by the pointer's way.
    drag 100 10 60 40
    wait_geom "$((x0 + 60)) $((y0 + 40)) $w0 $h0"
    drag $((w0 - 3)) $((h0 / 2)) 48 0
    wait_geom "$((x0 + 60)) $((y0 + 40)) $((w0 + 48)) $h0"
    wait_for "^resize $((w0 + 48)) $h0"
    drag 3 $((h0 - 3)) -20 16
    wait_geom "$((x0 + 40)) $((y0 + 40)) $((w0 + 68)) $((h0 + 16))"
    # By key steps, the pointer inside the window (with no manager the keys go where it is).
    xdotool mousemove --window "$win" 200 200 key F9
    wait_geom "$((x0 + 50)) $((y0 + 45)) $((w0 + 68)) $((h0 + 16))"
    xdotool key F11
    wait_geom "$((x0 + 50)) $((y0 + 45)) $((w0 + 68)) $((h0 + 28))"
    read -r x1 y1 w1 h1 < <(geom)
    # Maximize takes the screen and says so; restore gives the place back.
    xdotool key F6
    wait_for '^state 1 '
    wait_geom "0 0 $sw $sh"
    wait_for "^resize $sw $sh"
    xdotool key F8
    wait_for '^state 0 '
    wait_geom "$x1 $y1 $w1 $h1"
    xdotool key F7
    if [ "$wm" = none ]; then
        sleep 0.5
        xwininfo -id "$win" | grep -q IsViewable || fail "the window went away on minimize"
        check "after minimize" "$(geom)" "$x1 $y1 $w1 $h1"
    else
        wait_for '^state 2 '
        wait_iconic "F7"
        xdotool windowactivate "$win"
        wait_for '^state 0 active 1'
        wait_geom "$x1 $y1 $w1 $h1"
        # Another window active, and back.
        xlogo -geometry 60x60+600+600 &
        logo_pid=$!
        logo=
        for _ in $(seq 100); do
            logo=$(xdotool search --onlyvisible --class xlogo 2>/dev/null | head -n 1) || true
            [ -n "$logo" ] && break
            sleep 0.05
        done
        xdotool windowactivate "$logo"
        wait_for '^state 0 active 0'
        xdotool windowactivate "$win"
        wait_for '^state 0 active 1'
        kill "$logo_pid"
    fi
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok: $name"
