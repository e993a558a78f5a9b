# fake.sh: shared by the scripts that run the viewer under the tests' small compositor
# (tests/wayland/fake_compositor): starts it on a socket of its own, with its commands
# through a pipe. Sourced after `name`, `kelx` and `fake` are set; leaves `tmp` (removed at
# the end) and the compositor's output in $tmp/fake.out.
tmp=$(mktemp -d)
fake_pid=
kelx_pid=
trap '[ -z "$kelx_pid" ] || kill "$kelx_pid" 2>/dev/null; exec 7>&- 2>/dev/null || true;
      [ -z "$fake_pid" ] || kill "$fake_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL ($name): $*"
    cat "$tmp/kelx.err" "$tmp/fake.err" 2>/dev/null || true
    exit 1
}
export XDG_RUNTIME_DIR=$tmp/runtime WAYLAND_DISPLAY=kelx-fake-$$
mkdir -m 700 "$XDG_RUNTIME_DIR"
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
# start_kelx FILE: the viewer on FILE, once the compositor listens; waits for its window.
start_kelx() {
    wait_for ready
    LANG=C.UTF-8 "$kelx" --wayland "$1" >"$tmp/kelx.out" 2>"$tmp/kelx.err" &
    kelx_pid=$!
    wait_for mapped
}
# close_ends: the compositor's close request ends the program, with status 0 and nothing on
# standard error.
close_ends() {
    send close
    alive_after 5 && fail "the close request did not end the program"
    local status=0
    wait "$kelx_pid" || status=$?
    kelx_pid=
    [ "$status" = 0 ] || fail "exit status $status"
    [ ! -s "$tmp/kelx.err" ] || fail "stderr: $(cat "$tmp/kelx.err")"
}
