#!/usr/bin/env bash
# install_test.sh: the program as it is installed and packaged, away from its build tree.
#
#   install_test.sh CASE BUILD_DIR SOURCE_DIR [PROBE]
#
# CASE: headless x11 desktop icon manpage. BUILD_DIR is a built tree; PROBE the X11 display's
# test probe (given when the X11 display is built). headless and x11 install into a scratch
# DESTDIR and run the installed program from another directory (the Debian packages have a
# test of their own, debian_test.sh). Exits 77 (skipped) when a tool the case needs is
# missing.
set -euo pipefail
name=$1
build=$2
source_dir=$3
probe=${4:-}

tmp=$(mktemp -d)
trap 'stop_all; rm -rf "$tmp"' EXIT
# shellcheck source=../e2e/x11/lib.sh
source "$source_dir/tests/e2e/x11/lib.sh"

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || {
            echo "skipped: $tool is not installed"
            exit 77
        }
    done
}

# A small document whose first screen says where it came from.
printf 'first line of the installed test\nsecond line\n' >"$tmp/doc.txt"
mkdir "$tmp/elsewhere"

# stage: installs the build under /usr in $tmp/stage, as a packager does.
stage=$tmp/stage
install_staged() {
    DESTDIR=$stage cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
        fail "cmake --install failed: $(cat "$tmp/install.log")"
}

# module_in ROOT: the X11 module under ROOT/usr/lib, or nothing.
module_in() { find "$1/usr/lib" -name kelx_x11.so 2>/dev/null | head -n 1; }

# run_headless ROOT: the program under ROOT, run from another directory on the document.
run_headless() {
    local root=$1 out
    (cd "$tmp/elsewhere" && "$root/usr/bin/kelx" --version) >"$tmp/version" ||
        fail "--version failed"
    grep -q '^Kelvane .* [0-9]' "$tmp/version" || fail "--version: $(cat "$tmp/version")"
    out=$(cd "$tmp/elsewhere" && "$root/usr/bin/kelx" --headless 80x25 ../doc.txt) ||
        fail "--headless failed"
    check "rows" "$(wc -l <<<"$out")" 25
    grep -q 'Kelvane Viewer' <<<"$out" || fail "no title in: $out"
    grep -q 'first line of the installed test' <<<"$out" || fail "no text in: $out"
}

case "$name" in
headless)
    install_staged
    for f in usr/bin/kelx usr/share/doc/kelx/LICENSE usr/share/doc/kelx/README.md; do
        [ -f "$stage/$f" ] || fail "not installed: /$f"
    done
    ls "$stage"/usr/share/man/man1/kelx.1* >/dev/null 2>&1 || fail "no manual page installed"
    # The desktop entry and its icons come with the X11 display, and only with it.
    desktop=(usr/share/applications/kelx.desktop)
    for size in 16 22 24 32 48 64 128 256; do
        desktop+=("usr/share/icons/hicolor/${size}x$size/apps/kelx.png")
    done
    for f in "${desktop[@]}"; do
        if [ -n "$probe" ]; then
            [ -f "$stage/$f" ] || fail "not installed: /$f"
        else
            [ ! -e "$stage/$f" ] || fail "installed without the X11 display: /$f"
        fi
    done
    if [ -n "$probe" ]; then
        [ -n "$(module_in "$stage")" ] || fail "no X11 module installed"
    fi
    run_headless "$stage"
    ;;
x11)
    [ -n "$probe" ] || {
        echo "skipped: the X11 display is not built"
        exit 77
    }
    install_staged
    start_xvfb
    cd "$tmp/elsewhere"
    kelx=$stage/usr/bin/kelx
    start_kelx "$tmp/doc.txt"
    # The module mapped must be the installed one, not the build tree's.
    module=$(module_in "$stage")
    grep -qF "$module" "/proc/$kelx_pid/maps" || fail "the installed module $module is not loaded"
    grep -q "$build/kelx_x11.so" "/proc/$kelx_pid/maps" && fail "the build tree's module is loaded"
    props=$(xprop -id "$win")
    grep -qxF '_NET_WM_NAME(UTF8_STRING) = "Kelvane Viewer"' <<<"$props" ||
        fail "_NET_WM_NAME: $props"
    stop_kelx
    check "exit status" "$kelx_status" 0
    ;;
desktop)
    need desktop-file-validate
    desktop-file-validate "$source_dir/packaging/kelx.desktop" || fail "desktop-file-validate"
    grep -qx 'Exec=kelx -- %f' "$source_dir/packaging/kelx.desktop" || fail "Exec line"
    ;;
icon)
    # ImageMagick reads both files on its own. Each size must hold the icon's 32 x 32 pixels
    # exactly, transparency included: from 32 up, each pixel repeated the largest whole number
    # of times that fits, centred in a transparent margin; below 32, every second pixel from
    # the first (the icon has no smaller picture of its own), centred the same way.
    need compare convert identify
    [ -n "$probe" ] || {
        echo "skipped: the icons come with the X11 display, which is not built"
        exit 77
    }
    ico=$source_dir/resources/kelx.ico
    # The halved icon, taken pixel by pixel from ImageMagick's listing of the icon's pixels.
    {
        echo "# ImageMagick pixel enumeration: 16,16,255,srgba"
        convert "$ico" -depth 8 txt:- | awk 'NR > 1 {
            split($1, xy, /[,:]/)
            if (xy[1] % 2 == 0 && xy[2] % 2 == 0) print xy[1] / 2 "," xy[2] / 2 ": " $2 }'
    } >"$tmp/half.txt"
    for size in 16 22 24 32 48 64 128 256; do
        png=$build/packaging/icons/${size}x$size/kelx.png
        check "$size: size" "$(identify -format '%w %h %[channels]' "$png")" "$size $size srgba"
        if ((size >= 32)); then
            picture=("$ico" -sample "$((size / 32 * 32))x$((size / 32 * 32))")
        else
            picture=("txt:$tmp/half.txt")
        fi
        convert "${picture[@]}" -background none -gravity center -extent "${size}x$size" \
            "PNG32:$tmp/expected.png"
        differ=$(compare -metric AE "$tmp/expected.png" "$png" null: 2>&1) || true
        check "$size: pixels that differ" "$differ" 0
    done
    ;;
manpage)
    need groff
    page=$build/packaging/kelx.1
    groff -man -Tutf8 -ww -z "$page" 2>"$tmp/groff.err" || fail "groff failed"
    [ ! -s "$tmp/groff.err" ] || fail "groff warns: $(cat "$tmp/groff.err")"
    # Spaces squeezed: justification widens them, at places that move as the page changes.
    text=$(groff -man -Tutf8 "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' | tr -s ' ')
    for part in Ctrl+C Alt+F4 'system menu' 28,672 256 'code page 437' 'EXIT STATUS' \
        ENVIRONMENT TERM LC_CTYPE LINES COLUMNS DISPLAY Xft.dpi 'SEE ALSO' 'Selects the menu bar'; do
        grep -qF "$part" <<<"$text" || fail "the page does not mention $part"
    done
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok: $name"
