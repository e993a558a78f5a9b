#!/usr/bin/env bash
# terminal_e2e.sh: the terminal display in a real terminal (a tmux pane): the picture, its
# colours, keys, mouse, resizes, output cost of a scroll, and the terminal given back on every
# way out.
#
#   terminal_e2e.sh PROBE CASE      exit 0 passed, 1 failed, 77 skipped (no tmux)
set -u
PROBE=$1
CASE=$2

pane() { $S capture-pane -p -t p; }

fail() {
    echo "FAIL [$CASE]: $*"
    echo "--- pane:"; pane 2>/dev/null
    echo "--- log:"; cat "$D/log" 2>/dev/null
    echo "--- stderr:"; cat "$D/err" 2>/dev/null
    exit 1
}

. "$(dirname "$0")/../tmux.sh"

log_longer_than() { [ "$(wc -l <"$D/log")" -gt "$1" ]; }
log_has() { grep -qxE -- "$1" "$D/log" 2>/dev/null; }
wait_log() { wait_for "log line /$1/" log_has "$1"; }
wait_rc() { wait_for "the probe to end" test -s "$D/rc"; }

# Starts a W x H pane whose shell notes the tty modes, prints a marker, waits for go(), runs
# the probe with the given environment (and PROBE_LIMIT, a ulimit, if set), then notes its
# status and the tty modes again.
start() {
    local w=$1 h=$2; shift 2
    new_server kelx-e2e
    rm -f "$D"/log "$D"/rc "$D"/err "$D"/go "$D"/stty.*
    cat >"$D/run.sh" <<EOS
stty -g > $D/stty.before
echo before-probe
until [ -e $D/go ]; do sleep 0.01; done
(${PROBE_LIMIT:+ulimit $PROBE_LIMIT && exec }env $* "$PROBE" $D/log) 2> $D/err
echo \$? > $D/rc
stty -g > $D/stty.after
exec sleep 600
EOS
    $S new-session -d -s p -x "$w" -y "$h" "sh $D/run.sh"
    wait_for "the pane's shell" pane_has before-probe
}
go() { touch "$D/go"; }
start_probe() { start "$@"; go; wait_log "ready [0-9]+x[0-9]+"; }

# The terminal as it was before the probe: normal screen, cursor shown, mouse reporting off,
# the same tty modes, the title untouched and the shell's output back in view.
check_restored() {
    [ "$(flag alternate_on)" = 0 ] || fail "still on the alternate screen"
    [ "$(flag cursor_flag)" = 1 ] || fail "cursor left hidden"
    [ "$(flag mouse_any_flag)" = 0 ] || fail "mouse reporting left on"
    [ "$(flag mouse_sgr_flag)" = 0 ] || fail "SGR mouse mode left on"
    cmp -s "$D/stty.before" "$D/stty.after" || fail "tty modes differ: $(cat "$D"/stty.*)"
    [ "$(flag pane_title)" != pwned ] || fail "a control sequence reached the terminal"
    pane_has before-probe || fail "the shell's screen is not back"
    ! pane_has "Probe caption" || fail "the probe's picture is left on the normal screen"
}
expect_rc() {
    wait_rc
    [ "$(cat "$D/rc")" = "$1" ] || fail "exit status $(cat "$D/rc"), expected $1"
}

# The SGR foreground and background codes in force where TEXT first appears on the pane.
# capture-pane -e states a colour only where it changes, so the whole capture up to TEXT is
# read, in order.
colours_at() {
    local all prefix fg bg code
    all=$($S capture-pane -p -e -t p)
    prefix=${all%%"$1"*}
    fg=39 bg=49
    # A 256-colour code (38;5;N, 48;5;N) comes out as 38:N or 48:N.
    for code in $(printf %s "$prefix" | grep -oE $'\e\\[[0-9;]*m' | tr -d $'\e[m' |
        sed -E 's/(^|;)([34]8);5;([0-9]+)/\1\2:\3/g' | tr ';' ' '); do
        case $code in
        0) fg=39 bg=49 ;;
        3[0-9] | 9[0-7] | 38:*) fg=$code ;;
        4[0-9] | 10[0-7] | 48:*) bg=$code ;;
        esac
    done
    echo "$fg $bg"
}

# Sends keys (tmux send-keys arguments) and checks the next line of the log.
expect_event() {
    local want=$1; shift
    local before
    before=$(wc -l <"$D/log")
    $S send-keys -t p "$@"
    wait_for "an event for $*" log_longer_than "$before"
    local got
    got=$(sed -n "$((before + 1))p" "$D/log")
    [ "$got" = "$want" ] || fail "after send-keys $*: got '$got', expected '$want'"
}

# Bytes the probe writes to the terminal while running CMD, through tmux's pipe-pane.
bytes_of() {
    local out=$D/bytes.$RANDOM
    $S pipe-pane -t p -O "cat > $out"
    "$@"
    local last=-1 size=0
    # Settled: the same size over 0.2 s.
    while :; do
        sleep 0.2
        size=$(stat -c %s "$out" 2>/dev/null || echo 0)
        [ "$size" = "$last" ] && break
        last=$size
    done
    $S pipe-pane -t p
    echo "$size"
}

case $CASE in
screen)
    start_probe 80 25 LANG=C.UTF-8 TERM=xterm-256color
    [ "$(row 0)" = "Probe caption" ] || fail "caption row: '$(row 0)'"
    [ "$(row 1)" = "Help" ] || fail "menu row: '$(row 1)'"
    [[ "$(row 2)" =~ ^"line 00 ♪░ text"\ {64}"▲"$ ]] || fail "first text row: '$(row 2)'"
    # The thumb, a blank cell, ends row 3.
    [ "$(row 3)" = "line 01 ♪░ text     ctl: [2J  1m ]0;pwned :end" ] ||
        fail "control code points not shown as blanks: '$(row 3)'"
    [[ "$(row 23)" =~ ^"line 21 ♪░ text".*"▼"$ ]] || fail "last text row: '$(row 23)'"
    [[ "$(row 24)" =~ ^"◄"\ {77}"►┘"$ ]] || fail "horizontal bar: '$(row 24)'"
    # Colours: the caption white (15) on navy (4), the client area black on white (15), the
    # scroll bar on light grey from the grey ramp (250).
    [ "$(colours_at "Probe caption")" = "97 44" ] || fail "caption: $(colours_at "Probe caption")"
    [ "$(colours_at "line 00")" = "30 107" ] || fail "client area: $(colours_at "line 00")"
    [ "$(colours_at "▲")" = "30 48:250" ] || fail "scroll bar: $(colours_at "▲")"
    menu=$($S capture-pane -p -e -t p | sed -n 2p)
    [[ "$menu" == *$'\e[4m'* ]] || fail "mnemonic not underlined: $(printf %q "$menu")"
    [ "$(flag alternate_on)" = 1 ] || fail "not on the alternate screen"
    [ "$(flag cursor_flag)" = 0 ] || fail "cursor shown while running"
    [ "$(flag mouse_sgr_flag)" = 1 ] || fail "SGR mouse coordinates off"
    [ "$(flag mouse_button_flag)" = 1 ] || fail "button-motion reporting off"
    $S send-keys -t p C-c
    expect_rc 0
    log_has close || fail "Ctrl+C did not ask to close"
    check_restored
    ;;
keys)
    start_probe 80 25 LANG=C.UTF-8 TERM=xterm-256color
    expect_event "key vk=0x28 mods=0 ch=0x0" Down
    expect_event "key vk=0x26 mods=0 ch=0x0" Up
    expect_event "key vk=0x25 mods=0 ch=0x0" Left
    expect_event "key vk=0x27 mods=0 ch=0x0" Right
    expect_event "key vk=0x22 mods=0 ch=0x0" NPage
    expect_event "key vk=0x21 mods=0 ch=0x0" PPage
    expect_event "key vk=0x24 mods=0 ch=0x0" Home
    expect_event "key vk=0x23 mods=0 ch=0x0" End
    expect_event "key vk=0x24 mods=2 ch=0x0" C-Home
    expect_event "key vk=0x26 mods=1 ch=0x0" S-Up
    expect_event "key vk=0x09 mods=0 ch=0x9" Tab
    expect_event "key vk=0x0D mods=0 ch=0xD" Enter
    expect_event "key vk=0x70 mods=0 ch=0x0" F1
    expect_event "key vk=0x79 mods=0 ch=0x0" F10
    expect_event "key vk=0x7B mods=0 ch=0x0" F12
    expect_event "key vk=0x48 mods=0 ch=0x68" h
    expect_event "key vk=0x48 mods=1 ch=0x48" H
    expect_event "key vk=0x37 mods=0 ch=0x37" 7
    expect_event "key vk=0x48 mods=4 ch=0x68" M-h
    expect_event "key vk=0x73 mods=4 ch=0x0" M-F4
    # A lone Escape, sent on its own, is Escape and not a prefix of what follows it.
    t0=$(date +%s%N)
    expect_event "key vk=0x1B mods=0 ch=0x1B" Escape
    t1=$(date +%s%N)
    echo "lone Escape: logged $(((t1 - t0) / 1000000)) ms after send-keys (poll step 20 ms)"
    expect_event "key vk=0x4A mods=0 ch=0x6A" j
    expect_event "close" C-c
    expect_rc 0
    check_restored
    ;;
mouse)
    # Wider than 223 columns: SGR coordinates report where X10 ones cannot.
    start_probe 260 25 LANG=C.UTF-8 TERM=xterm-256color
    expect_event "mouse press b=1 x=76 y=72 mods=0" -l $'\e[<0;10;5M'
    expect_event "mouse move b=1 x=92 y=88 mods=0" -l $'\e[<32;12;6M'
    expect_event "mouse move b=1 x=100 y=88 mods=0" -l $'\e[<32;13;6M'
    expect_event "mouse release b=1 x=100 y=88 mods=0" -l $'\e[<0;13;6m'
    expect_event "mouse wheelup b=0 x=20 y=40 mods=0" -l $'\e[<64;3;3M'
    expect_event "mouse wheeldown b=0 x=20 y=40 mods=0" -l $'\e[<65;3;3M'
    expect_event "mouse press b=3 x=1996 y=104 mods=0" -l $'\e[<2;250;7M'
    expect_event "mouse release b=3 x=1996 y=104 mods=0" -l $'\e[<2;250;7m'
    expect_event "mouse press b=1 x=36 y=72 mods=2" -l $'\e[<16;5;5M'
    expect_event "mouse release b=1 x=36 y=72 mods=2" -l $'\e[<16;5;5m'
    expect_event "close" C-c
    expect_rc 0
    check_restored
    ;;
resize)
    start_probe 80 25 LANG=C.UTF-8 TERM=xterm-256color
    $S resize-window -t p -x 100 -y 30
    wait_log "resize 800x480"
    wait_log "redrawn"
    wait_for "the picture at 100x30" pane_has "line 26 ♪░ text"
    [[ "$(row 2)" =~ ^"line 00 ♪░ text"\ {84}"▲"$ ]] || fail "row 2 at 100x30: '$(row 2)'"
    [ "$(pane | wc -l)" = 30 ] || fail "pane is not 30 rows"
    $S resize-window -t p -x 60 -y 20
    wait_log "resize 480x320"
    wait_for "the picture at 60x20" eval '[[ "$(row 18)" =~ ^"line 16 ♪░ text".*"▼"$ ]]'
    [[ "$(row 2)" =~ ^"line 00 ♪░ text"\ {44}"▲"$ ]] || fail "row 2 at 60x20: '$(row 2)'"
    expect_event "close" C-c
    expect_rc 0
    check_restored
    ;;
scroll)
    start 80 25 LANG=C.UTF-8 TERM=xterm-256color
    first=$(bytes_of eval 'go; wait_log "ready 80x25"')
    first_pane=$(pane | sed 4d)  # row 3 also holds the control-code text, not redrawn
    total=0
    for i in 1 2 3 4 5 6 7 8 9 10; do
        n=$(bytes_of eval "\$S send-keys -t p s; wait_log 'scrolled $i'")
        total=$((total + n))
    done
    per=$((total / 10))
    echo "bytes written: first screen $first; one-row scroll (thumb moving) $per on average" \
        "over 10 (80x25, TERM=xterm-256color, tmux pipe-pane)"
    [[ "$(row 2)" =~ ^"line 10 ♪░ text" ]] || fail "after 10 scrolls, row 2: '$(row 2)'"
    [[ "$(row 23)" =~ ^"line 31 ♪░ text" ]] || fail "after 10 scrolls, row 23: '$(row 23)'"
    # A scroll must move rows, not repaint them: far below a screenful.
    [ "$per" -lt 300 ] || fail "a one-row scroll wrote $per bytes"
    [ $((per * 5)) -lt "$first" ] || fail "a one-row scroll ($per) costs near a full screen ($first)"
    # Back up line by line: every row, text and bar, must come back to the first screen.
    # Row 3 ends in the thumb, a blank that the capture trims.
    back=0
    for i in 9 8 7 6 5 4 3 2 1 0; do
        n=$(bytes_of eval "\$S send-keys -t p r; wait_log 'scrolled back to $i'")
        back=$((back + n))
    done
    [ "$(pane | sed 4d)" = "$first_pane" ] || fail "scrolled back to the top, the pane differs"
    [ "$(row 3)" = "line 01 ♪░ text" ] || fail "scrolled back, row 3: '$(row 3)'"
    [ $((back / 10)) -lt 300 ] || fail "a one-row scroll back wrote $((back / 10)) bytes"
    expect_event "close" C-c
    expect_rc 0
    ;;
ascii)
    # Without UTF-8 the shade and the corner come from the terminal's line-drawing set (tmux
    # shows those cells as the set's letters, between shift-out and shift-in), the arrows in
    # ASCII.
    start_probe 80 25 LANG=C TERM=xterm-256color
    [[ "$(row 2)" =~ ^"line 00 da text"\ +"^"$ ]] || fail "row 2 without UTF-8: '$(row 2)'"
    [[ "$(row 23)" =~ ^"line 21 da text"\ +"v"$ ]] || fail "row 23 without UTF-8: '$(row 23)'"
    [[ "$(row 24)" =~ ^"<"\ +">j"$ ]] || fail "bar without UTF-8: '$(row 24)'"
    shade=$($S capture-pane -p -e -t p | sed -n 3p)
    [[ "$shade" == *"d"$'\x0e'"a"$'\x0f'" text"* ]] ||
        fail "the shade is not the line-drawing set's: $(printf %q "$shade")"
    $S send-keys -t p C-c
    expect_rc 0
    check_restored
    ;;
mono)
    start_probe 80 25 LANG=C.UTF-8 TERM=xterm-mono
    caption=$($S capture-pane -p -e -t p | sed -n 1p)
    [[ "$caption" == $'\e[7m'* ]] || fail "caption not in reverse video: $(printf %q "$caption")"
    text=$($S capture-pane -p -e -t p | sed -n 3p)
    [[ "$text" == "line 00"* ]] || fail "text row not plain: $(printf %q "$text")"
    $S send-keys -t p C-c
    expect_rc 0
    check_restored
    ;;
nomouse)
    # A terminal type without mouse support: no mouse mode is asked for, keys still work.
    start_probe 80 25 LANG=C.UTF-8 TERM=vt220
    [ "$(flag mouse_any_flag)" = 0 ] || fail "mouse reporting on for a terminal without a mouse"
    expect_event "key vk=0x28 mods=0 ch=0x0" Down
    expect_event "key vk=0x22 mods=0 ch=0x0" NPage
    expect_event "close" C-c
    expect_rc 0
    cmp -s "$D/stty.before" "$D/stty.after" || fail "tty modes differ"
    [ "$(flag cursor_flag)" = 1 ] || fail "cursor left hidden"
    ;;
sigterm | sighup | sigint)
    start_probe 80 25 LANG=C.UTF-8 TERM=xterm-256color
    pid=$(sed -n 's/^pid //p' "$D/log")
    kill -"${CASE#sig}" "$pid"
    expect_rc 0
    log_has close || fail "the signal did not ask to close"
    check_restored
    ;;
busy)
    # Asked while working whether a close request is pending: the request is seen, and it is
    # the next event read, before the keys that came ahead of it. The same for SIGTERM.
    start_probe 80 25 LANG=C.UTF-8 TERM=xterm-256color
    $S send-keys -t p w
    wait_log working
    $S send-keys -t p j C-c
    wait_log "close requested"
    wait_log close
    expect_rc 0
    sed -n '/^working$/,$p' "$D/log" | tr '\n' '|' | grep -qx 'working|close requested|close|.*' ||
        fail "events around the close request: $(tr '\n' '|' <"$D/log")"
    check_restored
    start_probe 80 25 LANG=C.UTF-8 TERM=xterm-256color
    $S send-keys -t p w
    wait_log working
    kill -TERM "$(sed -n 's/^pid //p' "$D/log")"
    wait_log "close requested"
    expect_rc 0
    check_restored
    ;;
exit)
    start_probe 80 25 LANG=C.UTF-8 TERM=xterm-256color
    $S send-keys -t p q
    expect_rc 0
    check_restored
    ;;
exception)
    start_probe 80 25 LANG=C.UTF-8 TERM=xterm-256color
    $S send-keys -t p x
    wait_rc
    [ "$(cat "$D/rc")" != 0 ] || fail "an uncaught exception ended with status 0"
    grep -q "uncaught on purpose" "$D/err" || fail "the exception's message is lost"
    check_restored
    ;;
errors)
    "$PROBE" "$D/log" </dev/null >"$D/out" 2>"$D/err"
    rc=$?
    [ $rc = 2 ] && grep -q -- "--headless" "$D/err" || fail "not a terminal: rc $rc"
    [ "$(wc -l <"$D/err")" = 1 ] || fail "not a terminal: more than one line"
    start 80 25 LANG=C.UTF-8 TERM=kelx-no-such-terminal; go
    expect_rc 2
    grep -q "unknown terminal type 'kelx-no-such-terminal'" "$D/err" || fail "unknown TERM"
    check_restored
    start 80 25 -u TERM LANG=C.UTF-8; go
    expect_rc 2
    grep -q "TERM is not set" "$D/err" || fail "unset TERM"
    start 15 5 LANG=C.UTF-8 TERM=xterm-256color; go
    expect_rc 2
    grep -q "15x5 characters; kelx needs at least 20x6" "$D/err" || fail "too small"
    check_restored
    # A size from LINES and COLUMNS, both set: the refusal names them as its source.
    start 80 25 LANG=C.UTF-8 TERM=xterm-256color LINES=5 COLUMNS=80; go
    expect_rc 2
    grep -q "80x5 characters; kelx needs at least 20x6 (the size comes from COLUMNS and LINES)" \
        "$D/err" || fail "too small from LINES and COLUMNS: $(cat "$D/err")"
    check_restored
    # Either alone, or one that is no sane number, is not used: the terminal's own size is.
    for env in LINES=5 COLUMNS=30 "LINES=5 COLUMNS=x80" "LINES=0 COLUMNS=80" "LINES=99999 COLUMNS=80"; do
        start 80 25 LANG=C.UTF-8 TERM=xterm-256color $env; go
        wait_log "ready 80x25"
        $S send-keys -t p C-c
        expect_rc 0
        check_restored
    done
    # A generic description names no terminal: it is called generic, not missing. The
    # description is a line-mode one of our own, compiled by tic into a directory named by
    # TERMINFO (the generic ones Debian ships, such as ibm327x, come only with ncurses-term).
    printf 'kelx-generic|a line-mode generic terminal,\n\tgn, clear=\\r\\n, el=\\r, home=\\r,\n' \
        >"$D/generic.src"
    tic -o "$D/terminfo" "$D/generic.src" 2>"$D/tic.err" || fail "tic: $(cat "$D/tic.err")"
    start 80 25 LANG=C.UTF-8 TERMINFO="$D/terminfo" TERM=kelx-generic; go
    expect_rc 2
    grep -q "terminal type 'kelx-generic' (TERM) is a generic description" "$D/err" ||
        fail "generic TERM: $(cat "$D/err")"
    # Out of file descriptors (the probe holds its log on the first free one): the message
    # names that cause, whether the description cannot be read or the signal pipe not made.
    # (A sanitizer's leak check at exit needs descriptors of its own.)
    for limit in 4 5; do
        PROBE_LIMIT="-n $limit" start 80 25 LANG=C.UTF-8 TERM=xterm-256color \
            "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0"
        go
        expect_rc 2
        [ "$(wc -l <"$D/err")" = 1 ] && grep -q ": Too many open files$" "$D/err" ||
            fail "with ulimit -n $limit: $(cat "$D/err")"
        echo "ulimit -n $limit: $(cat "$D/err")"
        check_restored
    done
    ;;
*)
    echo "unknown case $CASE"
    exit 1
    ;;
esac
echo "PASS [$CASE]"
