#!/usr/bin/env bash
# kelx_x11_e2e.sh: the whole program in an X window under a private Xvfb.
#
#   kelx_x11_e2e.sh CASE KELX PROBE [DPI]
#
# CASE: window scroll repaint about close metrics nodisplay. KELX is the program; PROBE the X11 display's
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

start_xvfb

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
    start_kelx "$tmp/doc.txt"
    read -r w h < <(window_size)
    press "$tmp/partial.rgb" Down Next Right End Up
    xdotool windowunmap --sync "$win" windowmap --sync "$win"
    sleep 0.3
    settle
    cmp "$tmp/partial.rgb" "$tmp/settled.rgb" || fail "partial repaint differs after an expose"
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
