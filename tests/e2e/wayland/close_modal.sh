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
tmp=$(mktemp -d)
fake_pid=
kelx_pid=
trap '[ -z "$kelx_pid" ] || kill "$kelx_pid" 2>/dev/null; exec 7>&- 2>/dev/null || true;
      [ -z "$fake_pid" ] || kill "$fake_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL (close_modal): $*"
    cat "$tmp/kelx.err" "$tmp/fake.err" 2>/dev/null || true
    exit 1
}
export XDG_RUNTIME_DIR=$tmp/runtime WAYLAND_DISPLAY=kelx-fake-$$
mkdir -m 700 "$XDG_RUNTIME_DIR"
seq 1 100 >"$tmp/doc.txt"
mkfifo "$tmp/commands"
"$fake" <"$tmp/commands" >"$tmp/fake.out" 2>"$tmp/fake.err" &
fake_pid=$!
exec 7>"$tmp/commands"

# wait_for LINE: waits (5 s at most) for the compositor to print LINE.
wait_for() {
    local _
    for _ in $(seq 100); do
        grep -qxF "$1" "$tmp/fake.out" && return
        sleep 0.05
    done
    fail "the compositor never printed '$1': $(tr '\n' ' ' <"$tmp/fake.out")"
}
# send COMMAND [LINE]: gives the compositor a command and waits for LINE, the picture it brings.
send() {
    echo "$1" >&7
    if [ -n "${2:-}" ]; then wait_for "$2"; fi
}
alive_after() { # alive_after SECONDS: whether the program still runs after them
    local _
    for _ in $(seq $(($1 * 20))); do
        kill -0 "$kelx_pid" 2>/dev/null || return 1
        sleep 0.05
    done
}

wait_for ready
LANG=C.UTF-8 "$kelx" --wayland "$tmp/doc.txt" >"$tmp/kelx.out" 2>"$tmp/kelx.err" &
kelx_pid=$!
wait_for mapped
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
send close
alive_after 5 && fail "the close request did not end the program once the box was gone"
status=0
wait "$kelx_pid" || status=$?
kelx_pid=
[ "$status" = 0 ] || fail "exit status $status"
[ ! -s "$tmp/kelx.err" ] || fail "stderr: $(cat "$tmp/kelx.err")"
echo "ok: close_modal"
