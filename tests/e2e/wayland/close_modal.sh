#!/usr/bin/env bash
# close_modal.sh: the compositor's close request (xdg_toplevel.close, a window's close button)
# is the window's close: refused while the About box is up, as in X11, and taken once it is
# gone. weston sends none to a window without its decorations, so a compositor of the least
# kind sends it (tests/wayland/fake_compositor), with the keys that open and close the box; it
# also offers xdg-decoration (weston 10 does not), whose client-side mode the window must ask.
#
#   close_modal.sh KELX FAKE_COMPOSITOR
set -euo pipefail
kelx=$1
fake=$2
name=close_modal
tmp=$(mktemp -d)
# shellcheck source=fake.sh
source "$(dirname "$0")/fake.sh"
trap 'stop_fake; rm -rf "$tmp"' EXIT
start_fake
seq 1 100 >"$tmp/doc.txt"
start_fake_kelx "$tmp/doc.txt"
# The program draws its own frame: it asks for none of the compositor's.
wait_for "decoration 1"
# Alt+H opens the Help menu, Enter its About box: each a new picture.
send "key alt+h" "commit 2"
send "key enter" "commit 3"
send close
alive_after 3 || fail "the close request ended the program while the About box was up"
grep -qx "commit 4" "$tmp/fake.out" && fail "the refused close changed the picture"
# Enter closes the box; the close request now closes the window.
send "key enter" "commit 4"
close_ends
echo "ok: close_modal"
