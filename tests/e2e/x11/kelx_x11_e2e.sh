#!/usr/bin/env bash
# kelx_x11_e2e.sh: the whole program in an X window under a private Xvfb.
#
#   kelx_x11_e2e.sh CASE KELX PROBE [DPI]
#
# CASE: window scroll repaint about look sysmenu close metrics density nodisplay. KELX is the program; PROBE the X11 display's
# test probe, used to send WM_DELETE_WINDOW and to read the display's font and frame metrics
# (it opens the display with the same options as the program). Exits 77 (skipped) when Xvfb or
# a tool is missing, and for `about` while the program has no menu bar yet. The server runs at
# DPI dots per inch (default 96).
set -euo pipefail
name=$1
kelx=$2
probe=$3
dpi=${4:-96}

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
# into cell_h, menu_h, hscroll_h, vscroll_w.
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
    menu_h=$(word "$frame" menu)
    hscroll_h=$(word "$frame" hscroll)
    vscroll_w=$(word "$frame" vscroll)
}

# open_sized HEIGHT [LINE]: the viewer on the document in a window 640 x HEIGHT pixels.
open_sized() {
    local height=$1
    shift
    start_kelx "$tmp/doc.txt" "$@"
    cp "$tmp/settled.rgb" "$tmp/old.rgb"
    xdotool windowsize "$win" 640 "$height"
    settle "$tmp/old.rgb"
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
            xdotool mousemove --window "$win" $((w - vscroll_w / 2)) $((h - hscroll_h - hscroll_h / 2)) \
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
    xdotool windowsize "$win" 120 90
    settle "$tmp/partial.rgb"
    xdotool windowsize "$win" "$w" "$h"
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
    dotted=0
    for ((y = fy; y < fy + fh; y++)); do
        if grep -q '#000000\*1 #C0C0C0\*1 #000000\*1 #C0C0C0\*1 #000000\*1' \
            <<<"$(runs "$tmp/box.rgb" "$w" "$h" "${fw}x1+${fx}+${y}")"; then
            dotted=1
            break
        fi
    done
    ((dotted)) || fail "no dotted focus line on the button"
    press "$tmp/after.rgb" Return
    cmp "$tmp/before.rgb" "$tmp/after.rgb" || fail "the window is not whole again after the About box"
    stop_kelx
    check "exit status" "$kelx_status" 0
    ;;
sysmenu)
    # Alt+Space opens the system menu at the window's top left, its one item highlighted;
    # Escape closes it and the window is whole again; Alt+Space and Enter close the window.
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
    xdotool key Return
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
    if ((dpi == 96)); then check "size at 96 dpi" "$w1 $h1" "819 516"; fi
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
            xdotool windowsize "$win" "$w" "$h"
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
*)
    fail "unknown case"
    ;;
esac
echo "ok: $name"
