# fake.sh: shared by the test scripts that run the tests' small compositor
# (tests/wayland/fake_compositor). Sourced, not run: the caller sets `tmp` (a scratch
# directory), `fake` (the compositor) and a `fail` function, and runs stop_fake at its exit.

fake_pid=

# start_fake OPTION...: the compositor with OPTIONs on a socket of its own (WAYLAND_DISPLAY and
# XDG_RUNTIME_DIR are exported for the viewer), reading its commands from fd 7; waits until it
# is ready.
start_fake() {
    export XDG_RUNTIME_DIR=$tmp/runtime WAYLAND_DISPLAY=kelx-fake-$$
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    mkfifo "$tmp/commands"
    "$fake" "$@" <"$tmp/commands" >"$tmp/fake.out" 2>"$tmp/fake.err" &
    fake_pid=$!
    exec 7>"$tmp/commands"
    wait_for ready
}

stop_fake() {
    exec 7>&- 2>/dev/null || true
    if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null || true; fi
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
