# fake.sh: shared by the scripts that run the viewer under the tests' small compositor
# (tests/wayland/fake_compositor), alone or after ../x11/lib.sh: defines functions only.
# The caller sets `tmp` (a scratch directory it removes), `name`, `kelx` and `fake`, and runs
# stop_fake from its EXIT trap. The compositor's output lands in $tmp/fake.out.

fake_pid=
kelx_pid=${kelx_pid:-}

# fail MESSAGE: ../x11/lib.sh's where it is sourced; else the message, then what the viewer
# and the compositor said.
if ! declare -F fail >/dev/null; then
    fail() {
        echo "FAIL ($name): $*"
        cat "$tmp/kelx.err" "$tmp/fake.err" 2>/dev/null || true
        exit 1
    }
fi

# start_fake [OPTION...]: the compositor with OPTIONs on a socket of its own (WAYLAND_DISPLAY
# and XDG_RUNTIME_DIR are exported for the viewer), reading its commands from fd 7; waits
# until it is ready.
start_fake() {
    export XDG_RUNTIME_DIR=$tmp/runtime WAYLAND_DISPLAY=kelx-fake-$$
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    mkfifo "$tmp/commands"
    "$fake" "$@" <"$tmp/commands" >"$tmp/fake.out" 2>"$tmp/fake.err" &
    fake_pid=$!
    exec 7>"$tmp/commands"
    wait_for ready
}

# stop_fake: ends the viewer and the compositor, if they still run.
stop_fake() {
    if [ -n "$kelx_pid" ]; then
        kill "$kelx_pid" 2>/dev/null || true
        wait "$kelx_pid" 2>/dev/null || true
    fi
    kelx_pid=
    exec 7>&- 2>/dev/null || true
    if [ -n "$fake_pid" ]; then
        kill "$fake_pid" 2>/dev/null || true
        wait "$fake_pid" 2>/dev/null || true
    fi
    fake_pid=
}

# wait_for LINE: waits (10 s at most) for the compositor to print LINE.
wait_for() {
    local _
    for _ in $(seq 200); do
        grep -qxF "$1" "$tmp/fake.out" && return
        kill -0 "$fake_pid" 2>/dev/null || fail "the compositor ended: $(cat "$tmp/fake.err")"
        sleep 0.05
    done
    fail "the compositor never printed '$1': $(tail -5 "$tmp/fake.out" | tr '\n' ' ')"
}

# send COMMAND [LINE]: gives the compositor a command and waits for LINE (the picture it
# brings, say).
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

# start_fake_kelx FILE: the viewer on FILE in a window of the compositor's; waits for it.
start_fake_kelx() {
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
