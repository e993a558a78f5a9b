#!/usr/bin/env bash
# kelx_x11_e2e.sh: the whole program in an X window under a private Xvfb.
#
#   kelx_x11_e2e.sh CASE KELX PROBE [DPI [WM]]
#
# CASE: window scroll repaint about look sysmenu close metrics density nodisplay thumb drag
# modal font frame. KELX is the program; PROBE the X11 display's test probe, used to send
# WM_DELETE_WINDOW and to read the display's font and frame metrics (it opens the display with
# the same options as the program). Exits 77 (skipped) when Xvfb or a tool is missing, and for
# `about` while the program has no menu bar yet. The server runs at DPI dots per inch (default
# 96); WM `openbox` runs that window manager on it (default `none`).
set -euo pipefail
name=$1
kelx=$2
probe=$3
dpi=${4:-96}
wm=${5:-none}

tmp=$(mktemp -d)
trap 'stop_all; rm -rf "$tmp"' EXIT
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# The document: 150 numbered lines, wider than the window, each visibly different.
for i in $(seq 0 149); do
    printf '%03d %s|' "$i" "$(printf 'The quick brown fox %d jumps over the lazy dog. ' \
        "$i" "$((i * 7))" "$((i * 13))" "$((i * 31))")"
    printf '\n'
done >"$tmp/doc.txt"
lines=150

# probe_metrics: the fixed font's cell and the frame's parts as the display reports them,
# into cell_h, menu_h, hscroll_h, vscroll_w, caption_h, button_w and border_w; from then on
# pictures, sizes and positions are those inside the caption and the sizing border.
probe_metrics() {
    "$probe" run >"$tmp/probe.out" 2>&1 &
    local pid=$! _
    for _ in $(seq 200); do
        grep -q '^painted' "$tmp/probe.out" && break
        sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    local font frame
    font=$(awk '$1 == "font" && $2 == "fixed"' "$tmp/probe.out")
    frame=$(awk '$1 == "frame"' "$tmp/probe.out")
    [ -n "$font" ] && [ -n "$frame" ] || fail "no metrics from the probe: $(cat "$tmp/probe.out")"
    word() { awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' <<<"$1"; }
    cell_h=$(($(word "$font" height) + $(word "$font" external)))
    cell_w=$(word "$font" ave)
    local system
    system=$(awk '$1 == "font" && $2 == "system"' "$tmp/probe.out")
    system_h=$(word "$system" height)
    system_ave=$(word "$system" ave)
    menu_h=$(word "$frame" menu)
    hscroll_h=$(word "$frame" hscroll)
    vscroll_w=$(word "$frame" vscroll)
    caption_h=$(word "$frame" caption)
    button_w=$(word "$frame" button)
    border_w=$(word "$frame" border)
    frame_inset "$border_w" $((border_w + caption_h)) "$border_w" "$border_w"
}

# open_sized HEIGHT [LINE]: the viewer on the document in a window 640 x HEIGHT pixels.
open_sized() {
    local height=$1
    shift
    start_kelx "$tmp/doc.txt" "$@"
    cp "$tmp/settled.rgb" "$tmp/old.rgb"
    resize_inner 640 "$height"
    settle "$tmp/old.rgb"
}

# The scroll bars' troughs, from the window's size and the frame's metrics: vtrack_top and
# vtrack_bottom (exclusive) down the vertical bar, htrack_left and htrack_right across the
# horizontal one; arrows and thumb are as long as the other bar is thick.
troughs() { # troughs WIDTH HEIGHT
    vtrack_top=$((menu_h + hscroll_h))
    vtrack_bottom=$(($2 - 2 * hscroll_h))
    htrack_left=$vscroll_w
    htrack_right=$(($1 - 2 * vscroll_w))
}

# thumb_at FILE WIDTH HEIGHT v|h: where the thumb starts and ends (exclusive), in pixels down
# (or across) the window: the black of its outline, down a column (along a row) of the trough,
# which holds no other black.
thumb_at() {
    local geometry
    troughs "$2" "$3"
    if [ "$4" = v ]; then
        geometry="1x$((vtrack_bottom - vtrack_top))+$(($2 - vscroll_w + vscroll_w / 6))+$vtrack_top"
        start=$vtrack_top
    else
        geometry="$((htrack_right - htrack_left))x1+$htrack_left+$(($3 - hscroll_h + hscroll_h / 6))"
        start=$htrack_left
    fi
    convert -size "$2x$3" -depth 8 rgb:"$1" -crop "$geometry" +repage txt:- |
        awk -F'[,: ]+' -v s="$start" 'NR > 1 && /#000000/ { i = $1 + $2; if (first == "") first = i; last = i }
            END { if (first == "") print "none"; else print s + first, s + last + 1 }'
}

# windows_place START LENGTH POS MAX: where the thumb starts in a trough from START, LENGTH
# long: the thumb's travel (the trough less the thumb) times POS / MAX, rounded to the nearest.
windows_place() {
    echo $(($1 + (2 * ($2 - hscroll_h) * $3 + $4) / (2 * $4)))
}

# The ranges of the bars for the document in a window of WIDTH x HEIGHT, into vmax and hmax.
ranges() { # ranges WIDTH HEIGHT
    vmax=$((lines + 2 - ($2 - menu_h - hscroll_h) / cell_h))
    hmax=$((widest + 2 - ($1 - vscroll_w) / cell_w))
}
widest=$(awk '{ if (length($0) > n) n = length($0) } END { print n }' "$tmp/doc.txt")

# check_thumb WHAT FILE WIDTH HEIGHT v|h POS MAX: the thumb stands where the platform's formula
# puts it for POS of 0..MAX; at MAX it touches the far arrow.
check_thumb() {
    local span want
    span=$(thumb_at "$2" "$3" "$4" "$5")
    troughs "$3" "$4"
    if [ "$5" = v ]; then
        want="$(windows_place "$vtrack_top" $((vtrack_bottom - vtrack_top)) "$6" "$7")"
    else
        want="$(windows_place "$htrack_left" $((htrack_right - htrack_left)) "$6" "$7")"
    fi
    want="$want $((want + hscroll_h))"
    check "$1: the $5 thumb at $6 of $7" "$span" "$want"
    if [ "$6" = "$7" ]; then
        check "$1: the $5 thumb at the end touches the far arrow" "${span#* }" \
            "$([ "$5" = v ] && echo "$vtrack_bottom" || echo "$htrack_right")"
    fi
}

# drag_thumb v|h FROM TO...: presses the left button at FROM (a pixel along the bar, in the
# middle of its breadth), moves it to each TO and releases it there.
drag_thumb() {
    local bar=$1 from=$2 at
    shift 2
    read -r w h < <(window_size)
    local across=$((h - hscroll_h / 2))
    if [ "$bar" = v ]; then across=$((w - vscroll_w / 2)); fi
    point() { if [ "$bar" = v ]; then echo "$across $1"; else echo "$1 $across"; fi; }
    # shellcheck disable=SC2046
    xdotool mousemove --window "$win" $(at $(point "$from")) sleep 0.1 mousedown 1 sleep 0.1
    for at in "$@"; do
        # shellcheck disable=SC2046
        xdotool mousemove --window "$win" $(at $(point "$at")) sleep 0.1
    done
    xdotool mouseup 1 sleep 0.1 mousemove --window "$win" 30 30
}

# ink IMAGE...: text on a plain background, from convert's arguments IMAGE...: the inked width
# (columns with a pixel at least half way from the background to the ink) and the ink's mass
# (each pixel's share of the way from the background, the top left pixel's grey, to the ink,
# the grey farthest from it), and the first and last inked row.
ink() {
    convert "$@" -colorspace gray -depth 8 txt:- |
        awk -F'[,: ()]+' 'NR > 1 { g[$1, $2] = $3; if ($1 > mx) mx = $1; if ($2 > my) my = $2 }
            END {
                bg = g[0, 0]; far = 0
                for (k in g) { d = g[k] - bg; if (d * d > far * far) far = d }
                if (far == 0) { print 0, 0, -1, -1; exit }
                left = -1; top = -1
                for (y = 0; y <= my; y++) for (x = 0; x <= mx; x++) {
                    d = (g[x, y] - bg) / far; if (d < 0) d = 0
                    mass += d
                    if (d >= 0.5) {
                        if (left < 0 || x < left) left = x; if (x > right) right = x
                        if (top < 0) top = y; bottom = y
                    }
                }
                printf "%d %d %d %d\n", right - left + 1, mass + 0.5, top, bottom
            }'
}

# font_of WHAT TEXT WIDTH MASS: which DejaVu face (Sans-Bold, Sans or SansMono) at the display's
# pixel size draws TEXT with an ink of WIDTH and MASS most like the one measured: the face
# whose own rendering is nearest in both, each in proportion to its own.
font_of() {
    local face best= best_error=
    local size=$((16 * dpi / 96))
    for face in DejaVuSans-Bold DejaVuSans DejaVuSansMono; do
        read -r fw fm _ < <(ink -background white -fill black \
            -font "/usr/share/fonts/truetype/dejavu/$face.ttf" -pointsize "$size" -density 72 \
            label:"$2" -bordercolor white -border 4)
        local error=$(((1000 * ($3 - fw) / fw) ** 2 + (1000 * ($4 - fm) / fm) ** 2))
        if [ -z "$best" ] || ((error < best_error)); then
            best=$face
            best_error=$error
        fi
        echo "$1: $face width $fw mass $fm (measured $3 $4)" >>"$tmp/fonts.log"
    done
    echo "$best"
}

# No display to reach: one line on stderr and status 2, and no server needed for that.
if [ "$name" = nodisplay ]; then
    n=900
    while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    status=0
    DISPLAY=":$n" "$kelx" --x11 "$tmp/doc.txt" >"$tmp/out" 2>"$tmp/err" || status=$?
    check "exit status" "$status" 2
    check "stdout" "$(cat "$tmp/out")" ""
    check "stderr lines" "$(wc -l <"$tmp/err")" 1
    grep -q "^kelx: cannot open X display \":$n\"" "$tmp/err" || fail "stderr: $(cat "$tmp/err")"
    echo "ok: $name"
    exit 0
fi

# Room for a window at twice the density.
if [ "$name" = density ]; then start_xvfb 1760x1200x24; else start_xvfb; fi
case "$wm" in
none) ;;
openbox) start_wm ;;
*) fail "unknown window manager $wm" ;;
esac

case "$name" in
window)
    start_kelx "$tmp/doc.txt"
    props=$(xprop -id "$win")
    grep -qxF '_NET_WM_NAME(UTF8_STRING) = "Kelvane Viewer"' <<<"$props" || fail "_NET_WM_NAME: $props"
    grep -qxF 'WM_NAME(STRING) = "Kelvane Viewer"' <<<"$props" || fail "WM_NAME: $props"
    grep -qxF 'WM_CLASS(STRING) = "kelx", "KELXView"' <<<"$props" || fail "WM_CLASS: $props"
    grep -q '^WM_PROTOCOLS(ATOM): protocols .*WM_DELETE_WINDOW' <<<"$props" ||
        fail "WM_PROTOCOLS: $props"
    # The class's icon, 32 x 32, as _NET_WM_ICON: width, height, then one ARGB value a pixel,
    # and a picture rather than a single colour.
    icon=$(xprop -id "$win" -notype -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON | tr -d ' ')
    icon=${icon#*=}
    check "icon size" "$(cut -d, -f1-2 <<<"$icon")" "32,32"
    check "icon values" "$(tr ',' '\n' <<<"$icon" | wc -l)" 1026
    (($(tr ',' '\n' <<<"$icon" | tail -n +3 | sort -u | wc -l) > 2)) || fail "icon of one colour"
    # The client area shows the document: black text on white at the top left.
    read -r w h < <(window_size)
    shot "$tmp/first.rgb"
    colours=$(crop_colours "$tmp/first.rgb" "$w" "$h" "200x100+0+$((h / 4))")
    grep -qx '#FFFFFF' <<<"$colours" || fail "no white background in the client area: $colours"
    grep -qx '#000000' <<<"$colours" || fail "no black text in the client area: $colours"
    stop_kelx
    check "exit status" "$kelx_status" 0
    ;;
scroll)
    # Each key must bring exactly the picture of the viewer started at the line it moves to:
    # Down one line, PageDown one page of whole rows. The window is given a height that leaves
    # a partial row at the bottom, which is no row.
    probe_metrics
    rows=20
    h=$((menu_h + hscroll_h + rows * cell_h + cell_h / 2))
    open_sized "$h"
    cp "$tmp/settled.rgb" "$tmp/top.rgb"
    press "$tmp/down.rgb" Down
    press "$tmp/page.rgb" Next
    stop_kelx
    cmp -s "$tmp/top.rgb" "$tmp/down.rgb" && fail "Down changed nothing"
    for step in "down 1" "page $((1 + rows))"; do
        open_sized "$h" "${step#* }"
        stop_kelx
        cmp -s "$tmp/settled.rgb" "$tmp/${step% *}.rgb" ||
            fail "after ${step% *} the window differs from the viewer started at line ${step#* }"
    done
    ;;
repaint)
    # A partial repaint equals a full repaint. After the keys, every picture was made of moved
    # pixels and the strips they uncovered. Two ways make the program paint everything again:
    # unmapping and mapping the window (the whole window exposed: the platform invalidates all
    # of it and the viewer repaints it), and a resize to a small size and back (the display's
    # backing pixmap keeps only the small corner, the rest is black until the viewer, whose
    # class redraws on any size change, has painted it again).
    probe_metrics
    start_kelx "$tmp/doc.txt"
    read -r w h < <(window_size)
    # After every scroll, by key and by a click on the down arrow (drawn pressed while held).
    for step in Down Next Right click End Up; do
        if [ "$step" = click ]; then
            cp "$tmp/settled.rgb" "$tmp/press.rgb"
            xdotool mousemove --window "$win" $(at $((w - vscroll_w / 2)) $((h - hscroll_h - hscroll_h / 2))) \
                click 1 mousemove --window "$win" 30 30
            settle "$tmp/press.rgb"
            cp "$tmp/settled.rgb" "$tmp/partial.rgb"
        else
            press "$tmp/partial.rgb" "$step"
        fi
        xdotool windowunmap --sync "$win" windowmap --sync "$win"
        sleep 0.3
        settle
        cmp "$tmp/partial.rgb" "$tmp/settled.rgb" || fail "partial repaint differs after $step"
    done
    resize_inner 120 90
    settle "$tmp/partial.rgb"
    resize_inner "$w" "$h"
    settle
    check "size after the resize back" "$(window_size)" "$w $h"
    cmp "$tmp/partial.rgb" "$tmp/settled.rgb" || fail "partial repaint differs from a full repaint"
    stop_kelx
    check "exit status" "$kelx_status" 0
    ;;
about)
    probe_metrics
    start_kelx "$tmp/doc.txt"
    read -r w h < <(window_size)
    cp "$tmp/settled.rgb" "$tmp/before.rgb"
    # A program built without its menus draws an empty bar: nothing to open yet.
    if [ "$(crop_colours "$tmp/before.rgb" "$w" "$h" "${w}x${menu_h}+0+0" | wc -l)" -lt 2 ]; then
        echo "skipped: the menu bar shows no menu in this build"
        exit 77
    fi
    press "$tmp/menu.rgb" alt+h
    press "$tmp/box.rgb" Return
    press "$tmp/after.rgb" Return
    cmp "$tmp/before.rgb" "$tmp/after.rgb" || fail "the window is not whole again after the About box"
    stop_kelx
    check "exit status" "$kelx_status" 0
    ;;
look)
    # The window parts as Windows 3.0 draws them, checked by their pixels.
    probe_metrics
    start_kelx "$tmp/doc.txt"
    read -r w h < <(window_size)
    shot="$tmp/settled.rgb"
    raised="#000000 #FFFFFF #C0C0C0 #808080 #000000"
    # The vertical bar's up-arrow button, down a column left of the arrow: the black outline,
    # the white light, the face, the dark grey shadow, the outline; across its middle, the
    # solid black arrow on the face.
    bar_x=$((w - vscroll_w))
    arrow=$hscroll_h
    column=$((bar_x + vscroll_w / 6))
    check "up arrow, down" "$(colours_of "$(runs "$shot" "$w" "$h" "1x${arrow}+${column}+${menu_h}")")" "$raised"
    check "up arrow, across" \
        "$(colours_of "$(runs "$shot" "$w" "$h" "${vscroll_w}x1+${bar_x}+$((menu_h + arrow / 2))")")" \
        "#000000 #FFFFFF #C0C0C0 #000000 #C0C0C0 #808080 #000000"
    # The thumb, at the top of the trough, is a raised button of its own; the trough is plain
    # face colour.
    check "thumb" "$(colours_of "$(runs "$shot" "$w" "$h" "1x${arrow}+${column}+$((menu_h + arrow))")")" "$raised"
    check "trough" "$(colours_of "$(runs "$shot" "$w" "$h" "1x${arrow}+${column}+$((h / 2))")")" "#C0C0C0"
    # The menu bar is white with a black line under it, all the way across.
    check "line under the menu bar" "$(crop_colours "$shot" "$w" "$h" "${bar_x}x1+0+$((menu_h - 1))")" "#000000"
    crop_colours "$shot" "$w" "$h" "${bar_x}x$((menu_h / 2))+0+0" | grep -qx '#FFFFFF' ||
        fail "the menu bar is not white"
    cp "$shot" "$tmp/before.rgb"

    # The Help menu: a black frame, the first item highlighted navy with white text.
    press "$tmp/menu.rgb" alt+h
    read -r pw ph px py < <(changed "$tmp/before.rgb" "$tmp/menu.rgb" "$w" "$h")
    menu=$(crop_colours "$tmp/menu.rgb" "$w" "$h" "${pw}x${ph}+${px}+${py}")
    for colour in '#000080' '#FFFFFF' '#000000'; do
        grep -qx "$colour" <<<"$menu" || fail "the open menu has no $colour: $menu"
    done

    # The About box: the modal frame (an outer black line, the thick navy band, an inner black
    # line) down the middle of the box, from its top.
    press "$tmp/box.rgb" Return
    read -r bw bh bx by < <(changed "$tmp/before.rgb" "$tmp/box.rgb" "$w" "$h")
    ((bw > 8 * vscroll_w && bh > 3 * hscroll_h)) || fail "no About box: changed ${bw}x${bh}"
    down=$(colours_of "$(runs "$tmp/box.rgb" "$w" "$h" "1x$((bh / 4))+$((bx + bw / 2))+${by}")")
    [[ "$down" == "#000000 #000080 #000000 #FFFFFF"* ]] || fail "the box's frame: $down"
    # The icon in its colours: more than black and white left of the texts.
    (($(crop_colours "$tmp/box.rgb" "$w" "$h" "$((bw / 4))x$((bh / 2))+${bx}+${by}" | wc -l) > 4)) ||
        fail "no icon in the box"
    # The push button in the box's lowest third, under the texts (whose smoothed edges may
    # hold the face colour): its silver face, a rounded black outline heavier than a line (the
    # default button), a white light inside it, and the focus, a dotted line, on the face.
    top=$((bh * 65 / 100))
    read -r fw fh fx fy < <(convert -size "${w}x${h}" -depth 8 rgb:"$tmp/box.rgb" \
        -crop "${bw}x$((bh - top))+${bx}+$((by + top))" +repage -fill black +opaque '#C0C0C0' \
        -trim -format '%w %h %X %Y\n' info:- | tr -d '+')
    fx=$((bx + fx))
    fy=$((by + top + fy))
    ((fw > 2 * vscroll_w / 2 && fh > hscroll_h / 2)) || fail "no button face: ${fw}x${fh}"
    left=$(runs "$tmp/box.rgb" "$w" "$h" "12x1+$((fx - 12))+$((fy + fh / 2))")
    [[ "$left" =~ \#FFFFFF\*[0-9]+\ \#000000\*([0-9]+)\ \#FFFFFF\*[0-9]+$ ]] ||
        fail "left of the button's face: $left"
    border=${BASH_REMATCH[1]}
    ((border >= 2)) || fail "the default button's border is $border pixel(s) wide"
    up=$(runs "$tmp/box.rgb" "$w" "$h" "1x12+$((fx + fw / 2))+$((fy - 12))")
    [[ "$up" =~ \#000000\*([0-9]+)\ \#FFFFFF\*[0-9]+$ ]] || fail "above the button's face: $up"
    # The outline's corner is cut: its outermost corner pixel is the box's white.
    outer_left=$((fx - ($(sed 's/.*#000000\*\([0-9]*\) #FFFFFF\*\([0-9]*\)$/\1 + \2/' <<<"$left"))))
    outer_top=$((fy - ($(sed 's/.*#000000\*\([0-9]*\) #FFFFFF\*\([0-9]*\)$/\1 + \2/' <<<"$up"))))
    check "the outline next to its corner" \
        "$(crop_colours "$tmp/box.rgb" "$w" "$h" "1x1+$((outer_left + border))+${outer_top}")" "#000000"
    # The focus's top and bottom are the first and last dotted rows of the face, its sides the
    # first and last dots of the top two rows (every other pixel is a dot, so a corner may be
    # face); the label's ink lies inside with at least a pixel of face all round it.
    dotted=()
    for ((y = fy; y < fy + fh; y++)); do
        line=$(runs "$tmp/box.rgb" "$w" "$h" "${fw}x1+${fx}+${y}")
        if grep -q '#000000\*1 #C0C0C0\*1 #000000\*1 #C0C0C0\*1 #000000\*1' <<<"$line"; then
            dotted+=("$y")
        fi
    done
    ((${#dotted[@]} >= 2)) || fail "no dotted focus rectangle on the button"
    focus_top=${dotted[0]}
    focus_bottom=${dotted[-1]}
    read -r focus_left focus_right < <(convert -size "${w}x${h}" -depth 8 rgb:"$tmp/box.rgb" \
        -crop "${fw}x2+${fx}+${focus_top}" +repage txt:- |
        awk -F'[,: ]+' -v x0="$fx" 'NR > 1 && /#000000/ { if (first == "" || $1 < first) first = $1
                                                             if ($1 > last) last = $1 }
            END { print x0 + first, x0 + last }')
    inside_w=$((focus_right - focus_left - 1))
    inside_h=$((focus_bottom - focus_top - 1))
    read -r iw ih ix iy < <(convert -size "${w}x${h}" -depth 8 rgb:"$tmp/box.rgb" \
        -crop "${inside_w}x${inside_h}+$((focus_left + 1))+$((focus_top + 1))" +repage \
        -fill white -opaque '#C0C0C0' -trim -format '%w %h %X %Y\n' info:- | tr -d '+')
    ((ix >= 1 && iy >= 1 && ix + iw <= inside_w - 1 && iy + ih <= inside_h - 1)) ||
        fail "the label's ink (${iw}x${ih} at $ix,$iy) touches the focus (inside ${inside_w}x${inside_h})"
    press "$tmp/after.rgb" Return
    cmp "$tmp/before.rgb" "$tmp/after.rgb" || fail "the window is not whole again after the About box"
    stop_kelx
    check "exit status" "$kelx_status" 0
    ;;
sysmenu)
    # Alt+Space opens the system menu under its box at the top left of the window's inside,
    # its first item highlighted; Escape closes it and the window is whole again; Alt+Space
    # and C (Close) close the window.
    probe_metrics
    start_kelx "$tmp/doc.txt"
    read -r w h < <(window_size)
    cp "$tmp/settled.rgb" "$tmp/before.rgb"
    press "$tmp/menu.rgb" alt+space
    read -r pw ph px py < <(changed "$tmp/before.rgb" "$tmp/menu.rgb" "$w" "$h")
    check "the menu's top left" "$px $py" "0 0"
    grep -qx '#000080' <<<"$(crop_colours "$tmp/menu.rgb" "$w" "$h" "${pw}x${ph}+0+0")" ||
        fail "the system menu shows no highlighted item"
    press "$tmp/after.rgb" Escape
    cmp "$tmp/before.rgb" "$tmp/after.rgb" || fail "the window is not whole again after the menu"
    press "$tmp/menu.rgb" alt+space
    xdotool key c
    wait_kelx "Close on the system menu"
    check "exit status" "$kelx_status" 0
    ;;
density)
    # The font, and with it the window, follows the density: the server's, or the Xft.dpi
    # resource when there is one. With Xft.dpi at twice (or half) the server's, the window
    # opens twice (or half) as wide and as high.
    start_kelx "$tmp/doc.txt"
    read -r w1 h1 < <(window_size)
    stop_kelx
    other=$((dpi == 96 ? 192 : 96))
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi: $other"
    start_kelx "$tmp/doc.txt"
    read -r w2 h2 < <(window_size)
    stop_kelx
    # Within 8%: a glyph's advance is whole pixels (10 at 16 pixels, 19 at 32).
    for pair in "$w1 $w2" "$h1 $h2"; do
        read -r a b <<<"$pair"
        ((b * dpi * 100 >= a * other * 92 && b * dpi * 100 <= a * other * 108)) ||
            fail "at Xft.dpi $other the window is $w2 x $h2, at $dpi dpi $w1 x $h1"
    done
    if ((dpi == 96)); then check "size at 96 dpi" "$w1 $h1" "827 547"; fi
    ;;
close)
    # Without --x11: output that is not a terminal and a DISPLAY choose the X window.
    kelx_options=
    start_kelx "$tmp/doc.txt" 40
    stop_kelx
    check "exit status after WM_DELETE_WINDOW" "$kelx_status" 0
    check "stdout" "$(cat "$tmp/kelx.out")" ""
    check "stderr" "$(cat "$tmp/kelx.err")" ""
    ;;
metrics)
    # Rows are whole cells of the real font: at the end of the document the last line sits in
    # the last whole row, and the partial row under it stays blank. Each height leaves a
    # partial row of a different size.
    probe_metrics
    start_kelx "$tmp/doc.txt"
    read -r w _ < <(window_size)
    text_w=$((w - vscroll_w))
    for extra in 1 $((cell_h / 2)) $((cell_h - 1)); do
        for want_rows in 12 7; do
            h=$((menu_h + hscroll_h + want_rows * cell_h + extra))
            cp "$tmp/settled.rgb" "$tmp/old.rgb"
            resize_inner "$w" "$h"
            settle "$tmp/old.rgb"
            # The rows alternate, so End always moves the view.
            press "$tmp/end.rgb" End
            last_top=$((menu_h + (want_rows - 1) * cell_h))
            partial_top=$((menu_h + want_rows * cell_h))
            colours=$(crop_colours "$tmp/end.rgb" "$w" "$h" "${text_w}x${cell_h}+0+${last_top}")
            grep -qx '#000000' <<<"$colours" ||
                fail "height $h: the last whole row holds no text: $colours"
            check "height $h: colours of the partial row" \
                "$(crop_colours "$tmp/end.rgb" "$w" "$h" "${text_w}x${extra}+0+${partial_top}")" \
                "#FFFFFF"
        done
    done
    stop_kelx
    check "exit status" "$kelx_status" 0
    ;;
thumb)
    # The thumb's place is the position's share of the range, of the thumb's travel in pixels:
    # at 0, a quarter, half, three quarters and the end of the range, for both bars; at the
    # end it touches the far arrow, at every window size.
    probe_metrics
    for quarter in 1 2 3; do
        start_kelx "$tmp/doc.txt" 0
        read -r w h < <(window_size)
        ranges "$w" "$h"
        stop_kelx
        start_kelx "$tmp/doc.txt" $((vmax * quarter / 4))
        check_thumb "start at $((vmax * quarter / 4))" "$tmp/settled.rgb" "$w" "$h" v \
            $((vmax * quarter / 4)) "$vmax"
        stop_kelx
    done
    start_kelx "$tmp/doc.txt"
    check_thumb "first" "$tmp/settled.rgb" "$w" "$h" v 0 "$vmax"
    check_thumb "first" "$tmp/settled.rgb" "$w" "$h" h 0 "$hmax"
    press "$tmp/end.rgb" End
    check_thumb "End" "$tmp/end.rgb" "$w" "$h" v "$vmax" "$vmax"
    # Right moves eight columns at a time, through the quarters to the end.
    for ((pos = 8; pos < hmax + 8; pos += 8)); do
        press "$tmp/right.rgb" Right
        check_thumb "Right" "$tmp/right.rgb" "$w" "$h" h $((pos < hmax ? pos : hmax)) "$hmax"
    done
    # Other sizes: 14 pixels taller (a trough of no whole number of cells), and others that
    # leave other remainders. End, and a drag of the horizontal thumb past the right end,
    # bring both to the end of their ranges.
    for size in "0 14" "7 5" "-61 -33" "113 41"; do
        read -r dw dh <<<"$size"
        cp "$tmp/settled.rgb" "$tmp/old.rgb"
        resize_inner $((w + dw)) $((h + dh))
        settle "$tmp/old.rgb"
        read -r sw sh < <(window_size)
        check "size" "$sw $sh" "$((w + dw)) $((h + dh))"
        ranges "$sw" "$sh"
        press "$tmp/end.rgb" Home End
        check_thumb "${sw}x$sh, End" "$tmp/end.rgb" "$sw" "$sh" v "$vmax" "$vmax"
        # The horizontal position is past its start after the step before: a drag past the start
        # first, then one past the end.
        read -r first _ < <(thumb_at "$tmp/end.rgb" "$sw" "$sh" h)
        cp "$tmp/settled.rgb" "$tmp/old.rgb"
        drag_thumb h $((first + hscroll_h / 2)) $((first - 7)) 1
        settle "$tmp/old.rgb"
        check_thumb "${sw}x$sh, dragged past the start" "$tmp/settled.rgb" "$sw" "$sh" h 0 "$hmax"
        cp "$tmp/settled.rgb" "$tmp/old.rgb"
        drag_thumb h $((htrack_left + hscroll_h / 2)) $((htrack_left + 7)) $((sw - 2))
        settle "$tmp/old.rgb"
        check_thumb "${sw}x$sh, dragged past the end" "$tmp/settled.rgb" "$sw" "$sh" h "$hmax" "$hmax"
    done
    stop_kelx
    check "exit status" "$kelx_status" 0
    ;;
drag)
    # A drag keeps the point where the thumb was grabbed: 2 pixels down from its top edge, or
    # up from its bottom edge, move the view at most the lines 2 pixels stand for, and only
    # the pointer's way. Down after the drag (which the program reads after it) shows when the
    # drag has been handled; the view is then found among the pictures of the viewer started
    # one line below each line the drag may have reached.
    probe_metrics
    start=88
    for edge in top bottom; do
        start_kelx "$tmp/doc.txt" "$start"
        read -r w h < <(window_size)
        ranges "$w" "$h"
        troughs "$w" "$h"
        read -r first end < <(thumb_at "$tmp/settled.rgb" "$w" "$h" v)
        travel=$((vtrack_bottom - vtrack_top - hscroll_h))
        most=$(((2 * vmax + travel - 1) / travel))
        if [ "$edge" = top ]; then
            drag_thumb v "$first" $((first + 1)) $((first + 2))
            candidates=$(seq "$start" $((start + most)))
        else
            drag_thumb v $((end - 1)) $((end - 2)) $((end - 3))
            candidates=$(seq $((start - most)) "$start")
        fi
        press "$tmp/dragged.rgb" Down
        stop_kelx
        found=
        for line in $candidates; do
            start_kelx "$tmp/doc.txt" $((line + 1))
            stop_kelx
            if cmp -s "$tmp/settled.rgb" "$tmp/dragged.rgb"; then found=$line; fi
        done
        [ -n "$found" ] || fail "2 px from the $edge edge moved the view beyond lines $(echo $candidates)"
        echo "from the $edge edge: line $start to $found"
    done
    ;;
modal)
    # The window system's close with the About box up does nothing to the box: the window's
    # pixels stay exactly as they were, and Enter then gives the window back exactly. A signal
    # still ends the program with the box up.
    probe_metrics
    start_kelx "$tmp/doc.txt" 20
    cp "$tmp/settled.rgb" "$tmp/before.rgb"
    press "$tmp/menu.rgb" alt+h
    press "$tmp/box.rgb" Return
    for _ in 1 2; do
        if [ "$wm" = none ]; then
            "$probe" delete "$win" || fail "could not send WM_DELETE_WINDOW"
        else
            xdotool key alt+F4  # the manager's binding: it sends WM_DELETE_WINDOW
        fi
        sleep 0.5
        kill -0 "$kelx_pid" 2>/dev/null || fail "the window's close ended the program with the box up"
    done
    settle
    cmp "$tmp/box.rgb" "$tmp/settled.rgb" || fail "the window's close changed the picture"
    press "$tmp/after.rgb" Return
    cmp "$tmp/before.rgb" "$tmp/after.rgb" || fail "the window is not whole again after the box"
    press "$tmp/box.rgb" alt+h Return
    kill -TERM "$kelx_pid"
    wait_kelx "SIGTERM with the box up"
    ;;
font)
    # Menus and the About box's texts are drawn in the proportional bold system font: the ink
    # of each text, measured from the pixels, is most like DejaVu Sans Bold's at the display's
    # size, not the fixed font's or the regular weight's.
    probe_metrics
    start_kelx "$tmp/doc.txt"
    read -r w h < <(window_size)
    cp "$tmp/settled.rgb" "$tmp/before.rgb"
    press "$tmp/menu.rgb" alt+h
    # The popup's highlighted item, under the menu bar (whose entry is highlighted too): white
    # on navy, the mnemonic's underline its lowest inked row, left out ("About ..." has no
    # descender).
    read -r pw ph px py < <(changed "$tmp/before.rgb" "$tmp/menu.rgb" "$w" "$h")
    ph=$((ph - (menu_h - py)))
    py=$menu_h
    read -r nw nh nx ny < <(convert -size "${w}x${h}" -depth 8 rgb:"$tmp/menu.rgb" \
        -crop "${pw}x${ph}+${px}+${py}" +repage -fill white +opaque '#000080' -trim \
        -format '%w %h %X %Y\n' info:- | tr -d '+')
    item="-size ${w}x${h} -depth 8 rgb:$tmp/menu.rgb -crop ${nw}x${nh}+$((px + nx))+$((py + ny)) +repage"
    # shellcheck disable=SC2086
    read -r _ _ _ underline < <(ink $item)
    # shellcheck disable=SC2086
    read -r iw im _ _ < <(ink $item -crop "${nw}x${underline}+0+0" +repage)
    check "the menu item's font" "$(font_of item "About Kelvane Viewer..." "$iw" "$im")" DejaVuSans-Bold
    # The About box's two texts, right of the icon (the last column of the box's left part
    # with a colour that is not a grey: the texts are grey where they are smoothed) and above
    # the button: two bands of rows.
    press "$tmp/box.rgb" Return
    read -r bw bh bx by < <(changed "$tmp/before.rgb" "$tmp/box.rgb" "$w" "$h")
    # Its size, 119 x 49 dialog units, from the system font's average width and height, and
    # its modal frame on each side.
    u=$(((16 * dpi / 96 + 8) / 16))
    check "the About box's size" "$bw $bh" \
        "$((119 * system_ave / 4 + 2 * (4 * u + 1))) $((49 * system_h / 8 + 2 * (4 * u + 1)))"
    ty=$((by + bh / 10))
    icon_right=$(convert -size "${w}x${h}" -depth 8 rgb:"$tmp/box.rgb" \
        -crop "$((bw * 4 / 10))x$((bh * 6 / 10))+${bx}+${ty}" +repage txt:- |
        awk -F'[,: ()]+' 'NR > 1 && !($3 == $4 && $4 == $5) && $1 > n { n = $1 } END { print n + 0 }')
    tx=$((bx + icon_right + 2))
    tw_all=$((bx + bw * 94 / 100 - tx))
    area="-size ${w}x${h} -depth 8 rgb:$tmp/box.rgb -crop ${tw_all}x$((bh * 55 / 100))+$tx+$ty +repage"
    # shellcheck disable=SC2086
    rows=$(convert $area -colorspace gray -depth 8 txt:- |
        awk -F'[,: ()]+' 'NR > 1 && $3 < 128 { inked[$2] = 1; if ($2 > n) n = $2 }
            END { for (y = 0; y <= n + 1; y++) {
                      if (inked[y] && !on) { first = y; on = 1 }
                      if (!inked[y] && on) { print first, y; on = 0 } } }')
    check "bands of text in the box" "$(wc -l <<<"$rows")" 2
    texts=("Kelvane Viewer" "A small, faithful viewer")
    i=0
    while read -r top bottom; do
        # shellcheck disable=SC2086
        read -r tw tm _ _ < <(ink $area -crop "${tw_all}x$((bottom - top + 2))+0+$((top - 1))" +repage)
        check "the font of \"${texts[$i]}\"" "$(font_of box "${texts[$i]}" "$tw" "$tm")" DejaVuSans-Bold
        i=$((i + 1))
    done <<<"$rows"
    press "$tmp/after.rgb" Return
    stop_kelx
    cat "$tmp/fonts.log"
    ;;
frame)
    # The frame the program draws, against the window the server has: a caption drag moves
    # the window, a drag of the sizing border sizes it, the caption's buttons and a
    # double-click on it maximize and restore it, and (with a manager to keep the icon)
    # minimize it; the program's picture follows each new size and state; the system menu
    # does the same by keys; the caption's colour follows the activation. With a manager the
    # requests go to it (openbox); with none the display does them itself.
    probe_metrics
    frame_inset 0 0 0 0
    start_kelx "$tmp/doc.txt"
    b=$border_w
    mid_caption=$((b + caption_h / 2))
    # placed WANT: the window stands at WANT ("X Y WIDTH HEIGHT"), and its picture has settled.
    placed() {
        wait_geom "$1"
        settle
    }
    # whole WHAT: the picture is the program's whole repaint of the window (a window over the
    # whole screen for a moment exposes all of it, which the program then paints again).
    whole() {
        cp "$tmp/settled.rgb" "$tmp/shown.rgb"
        "$probe" cover
        sleep 0.3
        settle
        cmp -s "$tmp/shown.rgb" "$tmp/settled.rgb" || fail "$1: the picture is not a whole repaint's"
    }
    # click_button N: a click on the caption's Nth button from the right (1 maximize or
    # restore, 2 minimize), which lie inside the sizing border, if there is one.
    click_button() {
        read -r _ _ cw _ < <(geom)
        xdotool mousemove --window "$win" $((cw - b - (2 * $1 - 1) * button_w / 2)) "$mid_caption" \
            click 1 sleep 0.2
    }
    # painted_strip X: the colours in the window's pixel columns from X to its right edge
    # (the program's bars and client, not the black a new size leaves before it paints).
    painted_strip() {
        read -r _ _ cw ch < <(geom)
        crop_colours "$tmp/settled.rgb" "$cw" "$ch" "$((cw - $1))x$((ch / 2))+$1+$((ch / 4))"
    }
    read -r x0 y0 w0 h0 < <(geom)
    read -r sw sh < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')

    # The active caption is navy, its title white.
    grep -qx '#000080' <<<"$(crop_colours "$tmp/settled.rgb" "$w0" "$h0" "$((w0 / 3))x1+$((w0 / 3))+$mid_caption")" ||
        fail "the caption is not navy"
    # A caption drag moves the window by the pointer's way, its size kept.
    drag $((w0 / 2)) "$mid_caption" 60 40
    placed "$((x0 + 60)) $((y0 + 40)) $w0 $h0"
    # The right side of the border moves that side only; the top left corner both of its own.
    drag $((w0 - b / 2 - 1)) $((h0 / 2)) 48 0
    placed "$((x0 + 60)) $((y0 + 40)) $((w0 + 48)) $h0"
    drag $((b / 2)) $((b / 2)) -20 -16
    placed "$((x0 + 40)) $((y0 + 24)) $((w0 + 68)) $((h0 + 16))"
    read -r x1 y1 w1 h1 < <(geom)
    # Maximize: the whole screen, and the program paints it (the bars at the new right edge).
    click_button 1
    placed "0 0 $sw $sh"
    grep -qx '#C0C0C0' <<<"$(painted_strip $((w1 + 1)))" || fail "nothing painted past the old width"
    whole "maximized"
    # Restore gives the window its place and size back.
    click_button 1
    placed "$x1 $y1 $w1 $h1"
    whole "restored"
    # A double-click on the caption maximizes the window, another restores it.
    xdotool mousemove --window "$win" $((w1 / 2)) "$mid_caption" click --repeat 2 --delay 80 1
    placed "0 0 $sw $sh"
    xdotool mousemove --window "$win" $((sw / 2)) "$mid_caption" click --repeat 2 --delay 80 1
    placed "$x1 $y1 $w1 $h1"
    cp "$tmp/settled.rgb" "$tmp/normal.rgb"

    if [ "$wm" = none ]; then
        # Nobody keeps an icon: minimize does nothing, the window stays as it is.
        click_button 2
        sleep 0.3
        settle
        xwininfo -id "$win" | grep -q 'IsViewable' || fail "the window went away on minimize"
        check "the window after minimize" "$(geom)" "$x1 $y1 $w1 $h1"
        # The system menu by Alt+Space.
        open_menu() { xdotool mousemove --window "$win" $((w1 / 2)) $((h1 / 2)) key alt+space sleep 0.2; }
    else
        # The manager keeps the icon: minimize makes the window iconic; activating it gives
        # it back as it was.
        click_button 2
        wait_iconic "the minimize button"
        xdotool windowactivate "$win"
        placed "$x1 $y1 $w1 $h1"
        cmp "$tmp/normal.rgb" "$tmp/settled.rgb" || fail "the window is not whole again after its icon"
        # Another window active: the caption is not navy; back to the viewer, it is again.
        xlogo -geometry 60x60+600+600 &
        logo_pid=$!
        for _ in $(seq 100); do
            logo=$(xdotool search --onlyvisible --class xlogo 2>/dev/null | head -n 1) && [ -n "$logo" ] && break
            sleep 0.05
        done
        xdotool windowactivate "$logo"
        settle "$tmp/normal.rgb"
        grep -qx '#000080' <<<"$(crop_colours "$tmp/settled.rgb" "$w1" "$h1" "$((w1 / 3))x1+$((w1 / 3))+$mid_caption")" &&
            fail "the caption stays navy with another window active"
        xdotool windowactivate "$win"
        settle
        cmp "$tmp/normal.rgb" "$tmp/settled.rgb" || fail "the active caption is not as it was"
        kill "$logo_pid"
        # Under a manager Alt+Space is its own: the system menu opens by a click on its box.
        open_menu() { xdotool mousemove --window "$win" $((b + button_w / 2)) "$mid_caption" click 1 sleep 0.2; }
    fi
    # Its items by their letters: Maximize, Restore, Move two steps right and one down, Size
    # the right side outward.
    open_menu
    xdotool key x
    placed "0 0 $sw $sh"
    open_menu
    xdotool key r
    placed "$x1 $y1 $w1 $h1"
    open_menu
    xdotool key m sleep 0.1 key Right sleep 0.1 key Right sleep 0.1 key Down sleep 0.1 key Return
    sleep 0.3
    read -r x2 y2 w2 h2 < <(geom)
    ((x2 > x1 && y2 > y1)) || fail "keyboard Move: from $x1,$y1 to $x2,$y2"
    check "size after a move" "$w2 $h2" "$w1 $h1"
    open_menu
    xdotool key s sleep 0.1 key Right sleep 0.1 key Right sleep 0.1 key Return
    sleep 0.3
    read -r x3 y3 w3 h3 < <(geom)
    ((w3 > w2)) || fail "keyboard Size: width $w2 to $w3"
    check "the place and height after sizing the right side" "$x3 $y3 $h3" "$x2 $y2 $h2"
    settle
    # Minimize: with a manager the window becomes its icon, and comes back as it was; with
    # none the item is grey, N leaves the menu open and Escape closes it.
    cp "$tmp/settled.rgb" "$tmp/sized.rgb"
    open_menu
    xdotool key n
    if [ "$wm" = none ]; then
        sleep 0.3
        settle
        cmp -s "$tmp/sized.rgb" "$tmp/settled.rgb" && fail "N on a grey Minimize closed the menu"
        xdotool key Escape
        settle
        cmp "$tmp/sized.rgb" "$tmp/settled.rgb" || fail "the window is not whole again after the menu"
    else
        wait_iconic "Minimize on the menu"
        xdotool windowactivate "$win"
        placed "$x3 $y3 $w3 $h3"
    fi
    stop_kelx
    check "exit status" "$kelx_status" 0
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok: $name"
