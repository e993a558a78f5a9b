# tmux.sh: what the tests that drive a real terminal share: a private tmux server for every
# pane they start, the pane read back, and waiting by polling rather than sleeping.
#
# Sourced by a test script that has set CASE and defined pane() (how it reads the pane) and
# fail(). Gives D (a temporary directory, removed at the end), S (the tmux command of the
# current server), new_server PREFIX, row N, flag NAME, wait_for WHAT COMMAND..., pane_has TEXT.
export LANG=C.UTF-8
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }

D=$(mktemp -d)
TMUX_SERVERS=0
S="tmux -L kelx-unstarted-$$ -f /dev/null"
cleanup() { $S kill-server 2>/dev/null; rm -rf "$D"; }
trap cleanup EXIT

# Ends the current server and names a new one: a server just killed may still hold its
# socket for a moment, so a socket is never used twice.
new_server() {
    $S kill-server 2>/dev/null
    TMUX_SERVERS=$((TMUX_SERVERS + 1))
    S="tmux -L $1-$CASE-$$-$TMUX_SERVERS -f /dev/null"
}

row() { pane | sed -n "$(($1 + 1))p"; }
flag() { $S display -p -t p "#{$1}"; }
pane_has() { pane | grep -qF -- "$1"; }

# Polls until the command succeeds, for at most 10 s.
wait_for() {
    local what=$1
    shift
    local i=0
    until "$@"; do
        i=$((i + 1))
        [ $i -gt 500 ] && fail "timed out waiting for $what"
        sleep 0.02
    done
}
