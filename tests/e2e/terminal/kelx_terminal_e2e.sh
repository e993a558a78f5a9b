#!/usr/bin/env bash
# kelx_terminal_e2e.sh: the whole program in a real terminal (a tmux pane at 80 x 25): what
# it shows for keys, mouse, resizes and the About box, checked on the pane and against the
# headless display's picture for the same input; the terminal given back on Ctrl+C; a file of
# escape sequences and control bytes that never reaches the terminal as such.
#
#   kelx_terminal_e2e.sh KELX CASE      exit 0 passed, 1 failed, 77 skipped
set -u
KELX=$1
CASE=$2

# The pane as text, trailing blanks trimmed (tmux keeps them only for cells it was sent).
pane() { $S capture-pane -p -t p | sed 's/ *$//'; }

fail() {
    echo "FAIL [$CASE]: $*"
    echo "--- pane:"
    pane 2>/dev/null
    echo "--- stderr:"
    cat "$D/err" 2>/dev/null
    exit 1
}

. "$(dirname "$0")/../../tmux.sh"

row_matches() { [[ "$(row "$1")" =~ $2 ]]; }
wait_row() { wait_for "row $1 to match /$2/" row_matches "$1" "$2"; }

# Fixtures. wide.txt: 300 numbered lines of 17 to 137 characters, so both bars show and
# every line is told apart by its number.
for i in $(seq 0 299); do
    printf 'line %03d ' "$i"
    for _ in $(seq 1 $((i % 13))); do printf abcdefghij; done
    printf '|end\n'
done >"$D/wide.txt"
# hostile.txt: sequences a terminal would obey if the bytes reached it raw (clear, title,
# leave the alternate screen, 8-bit CSI and OSC), C0 controls, C1 bytes, Latin-1.
{
    printf 'esc: \033[2J clear\n'
    printf 'title: \033]0;pwned\007 end\n'
    printf 'alt: \033[?1049l off\n'
    # A carriage return inside a line is not counted, yet lies inside the line's text: it
    # shows and pushes the line's last character off.
    printf 'bel:\a bs:\b nul:\000 del:\177 cr:\r end\n'
    printf 'c1: '
    for i in $(seq 128 159); do printf "\\$(printf %o "$i")"; done
    printf ' :c1\n'
    printf 'csi8: \2332J osc8: \2350;pwned\234 end\n'
    printf 'latin: \351\374\n'
} >"$D/hostile.txt"

# Starts an 80 x 25 pane whose shell notes the tty modes, prints a marker, waits for go,
# runs kelx with ARGS, then notes its status and the tty modes again. KELX_ENV: more
# environment for kelx (after TERM and LANG, so it may replace them); KELX_PIPE: a command
# whose output is piped into kelx; KELX_REDIRECT: a redirection for kelx (< FILE).
start() {
    rm -f "$D"/rc "$D"/err "$D"/go "$D"/stty.*
    new_server kelx-term-e2e
    {
        echo "cd $D"
        # Ctrl+C during a pipe's read reaches the whole pipeline: the shell that waits for it
        # goes on (as an interactive one would) to note kelx's status.
        echo "trap : INT"
        echo "stty -g > $D/stty.before"
        echo "echo before-kelx; echo 'the shell screen'"
        echo "until [ -e $D/go ]; do sleep 0.01; done"
        printf '%s env TERM=xterm-256color LANG=C.UTF-8 %s %q' "${KELX_PIPE:+$KELX_PIPE |}" \
            "${KELX_ENV:-}" "$KELX"
        [ $# = 0 ] || printf ' %q' "$@"
        echo " 2> $D/err ${KELX_REDIRECT:-}"
        echo "echo \$? > $D/rc"
        echo "stty -g > $D/stty.after"
        echo "exec sleep 60"  # outlives the case, not a killed run
    } >"$D/run.sh"
    $S new-session -d -s p -x 80 -y 25 "sh $D/run.sh"
    wait_for "the pane's shell" pane_has "the shell screen"
}
go() { touch "$D/go"; }
# After kelx ended: cursor shown, mouse reporting off, the tty modes as they were (WHAT names
# the case in a failure).
given_back() {
    [ "$(flag cursor_flag)" = 1 ] || fail "$1: cursor left hidden"
    [ "$(flag mouse_any_flag)" = 0 ] || fail "$1: mouse reporting left on"
    cmp -s "$D/stty.before" "$D/stty.after" || fail "$1: tty modes differ"
}
# Ends the kelx that start began with SIGNAL once its picture is up, and checks the signal's
# default action ended it (status 128 + the signal) off the alternate screen.
end_by_signal() {
    go
    wait_for "the caption" pane_has "Kelvane Viewer"
    kill -"$1" "$(pgrep -P "$(flag pane_pid)")"
    wait_for "kelx to end" test -s "$D/rc"
    [ "$(cat "$D/rc")" = $((128 + $(kill -l "$1"))) ] ||
        fail "SIG$1: exit status $(cat "$D/rc")"
    [ "$(flag alternate_on)" = 0 ] || fail "SIG$1: still on the alternate screen"
}
# Starts kelx with ARGS and waits for its first picture.
open() {
    start "$@"
    go
    wait_for "the caption" eval '[[ "$(row 0)" == *"Kelvane Viewer"* ]]'
}

# The picture the headless display prints for ARGS after the script TOKENS, trimmed as pane().
headless() {
    local tokens=$1
    shift
    printf '%s\n' "$tokens" >"$D/script"
    (cd "$D" && "$KELX" --headless 80x25 --input "$D/script" "$@") | sed 's/ *$//'
}

# Sends one script token to the pane as a terminal would deliver it: keys by tmux name, mouse
# actions as SGR reports (1-based cells), resizes by resizing the tmux window.
send() {
    local t=$1 at
    case $t in
    PageDown) $S send-keys -t p NPage ;;
    PageUp) $S send-keys -t p PPage ;;
    Alt+?) $S send-keys -t p "M-$(echo "${t#Alt+}" | tr A-Z a-z)" ;;
    resize:*)
        at=${t#resize:}
        $S resize-window -t p -x "${at%x*}" -y "${at#*x}"
        ;;
    *:*,*)
        at=${t#*:}
        at="$((${at%,*} + 1));$((${at#*,} + 1))"
        case ${t%%:*} in
        # Press and release in one write: an arrow held past the repeat delay scrolls again.
        click) $S send-keys -t p -l $'\e[<0;'"${at}M"$'\e[<0;'"${at}m" ;;
        press) $S send-keys -t p -l $'\e[<0;'"${at}M" ;;
        move) $S send-keys -t p -l $'\e[<32;'"${at}M" ;;
        release) $S send-keys -t p -l $'\e[<0;'"${at}m" ;;
        wheelup) $S send-keys -t p -l $'\e[<64;'"${at}M" ;;
        wheeldown) $S send-keys -t p -l $'\e[<65;'"${at}M" ;;
        *) fail "no way to send $t" ;;
        esac
        ;;
    *) $S send-keys -t p "$t" ;;
    esac
}

# The pane the same over 0.1 s.
settled() {
    local a
    a=$(pane)
    sleep 0.1
    [ "$(pane)" = "$a" ]
}
pane_is() { [ "$(pane)" = "$1" ]; }
# Waits for the pane to show exactly EXPECTED (a picture); on time-out shows the difference.
expect_pane() {
    local expected=$1 what=$2 i=0
    until pane_is "$expected"; do
        i=$((i + 1))
        if [ $i -gt 500 ]; then
            diff <(echo "$expected") <(pane) | head -40
            fail "the pane is not the headless picture $what"
        fi
        sleep 0.02
    done
}

# Plays TOKENS one at a time on kelx ARGS (already open), each followed by a wait for the
# pane to equal the headless picture for the tokens so far.
SENT=""
step() {
    local t=$1
    shift
    SENT="${SENT:+$SENT }$t"
    send "$t"
    expect_pane "$(headless "$SENT" "$@")" "after '$SENT'"
}

# The terminal as it was before kelx: normal screen, cursor shown, mouse reporting off, the
# same tty modes, the same title, and exactly the shell's screen back in view.
check_restored() {
    local before_pane=$1 before_title=$2
    wait_for "kelx to end" test -s "$D/rc"
    [ "$(cat "$D/rc")" = 0 ] || fail "exit status $(cat "$D/rc"), expected 0"
    [ "$(flag alternate_on)" = 0 ] || fail "still on the alternate screen"
    [ "$(flag cursor_flag)" = 1 ] || fail "cursor left hidden"
    [ "$(flag mouse_any_flag)" = 0 ] || fail "mouse reporting left on"
    cmp -s "$D/stty.before" "$D/stty.after" || fail "tty modes differ: $(cat "$D"/stty.*)"
    [ "$(flag pane_title)" = "$before_title" ] || fail "title changed to '$(flag pane_title)'"
    [ "$(pane)" = "$before_pane" ] || {
        diff <(echo "$before_pane") <(pane)
        fail "the shell's screen is not back as it was"
    }
    [ ! -s "$D/err" ] || fail "kelx wrote on stderr"
}

case $CASE in
first)
    open wide.txt 120
    [[ "$(row 0)" =~ ^"▬"\ {31}"Kelvane Viewer"\ {32}"▼↕"$ ]] || fail "caption: '$(row 0)'"
    [ "$(row 1)" = " Help" ] || fail "menu bar: '$(row 1)'"
    [[ "$(row 2)" =~ ^"line 120 abcdefghijabcdefghijabcdefghij|end"\ {36}"▲"$ ]] || fail "first client row: '$(row 2)'"
    [[ "$(row 23)" =~ ^"line 141 ".*"▼"$ ]] || fail "last client row: '$(row 23)'"
    [[ "$(row 24)" =~ ^"◄█"(░)+"►"$ ]] || fail "horizontal bar: '$(row 24)'"
    [ "$(flag alternate_on)" = 1 ] || fail "not on the alternate screen"
    [ "$(flag cursor_flag)" = 0 ] || fail "cursor shown while running"
    expect_pane "$(headless "" wide.txt 120)" "for wide.txt 120"
    ;;
keys)
    open wide.txt
    wait_row 2 "^line 000 "
    step Down wide.txt
    wait_row 2 "^line 001 "
    wait_row 23 "^line 022 "
    step PageDown wide.txt
    wait_row 2 "^line 023 "
    # End: the file's last line in the last client row.
    step End wide.txt
    wait_row 23 "^line 299 \|end +▼$"
    wait_row 2 "^line 278 "
    step Home wide.txt
    wait_row 2 "^line 000 "
    # Right moves the text one step left; the thumb leaves the left end of its bar.
    step Right wide.txt
    wait_row 2 "^ \|end +▲$"
    wait_row 3 "^ abcdefghij\|end +█$"
    wait_row 24 "^◄░+█"
    ;;
resize)
    open wide.txt 10
    step resize:100x30 wide.txt 10
    [ "$(pane | wc -l)" = 30 ] || fail "pane is not 30 rows"
    [[ "$(row 0)" =~ ^"▬"\ {41}"Kelvane Viewer"\ {42}"▼↕"$ ]] ||
        fail "caption at 100x30: '$(row 0)'"
    [[ "$(row 2)" =~ ^"line 010 "(abcdefghij){9}"▲"$ ]] ||
        fail "row 2 at 100x30: '$(row 2)'"
    [[ "$(row 28)" =~ ^"line 036 ".*"▼"$ ]] || fail "last client row at 100x30: '$(row 28)'"
    step resize:60x20 wide.txt 10
    [[ "$(row 18)" =~ ^"line 026 ".*"▼"$ ]] || fail "last client row at 60x20: '$(row 18)'"
    [[ "$(row 19)" =~ ^"◄"█░+"►"$ ]] || fail "horizontal bar at 60x20: '$(row 19)'"
    ;;
about)
    box=$(headless "Alt+H Enter" wide.txt)
    [[ "$box" == *"[ OK ]"* ]] || {
        echo "kelx --headless shows no About box for Alt+H Enter: skipped"
        exit 77
    }
    open wide.txt
    whole=$(pane)
    step Alt+H wide.txt
    step Enter wide.txt
    pane_has "[ OK ]" || fail "no OK button in the About box"
    pane_has "Kelvane Viewer        ║" || fail "no program name in the About box"
    # A resize while the box is open repaints everything at the new size, the box included.
    step resize:100x30 wide.txt
    pane_has "[ OK ]" || fail "the About box is gone after a resize"
    step Enter wide.txt
    ! pane_has "[ OK ]" || fail "Enter did not close the About box"
    step resize:80x25 wide.txt
    [ "$(pane)" = "$whole" ] || fail "the text is not whole again after the About box"
    # The same by mouse: Help on the menu bar, its About item, the OK button.
    step click:2,1 wide.txt
    pane_has "About Kelvane Viewer..." || fail "no Help popup after a click on Help"
    step click:5,3 wide.txt
    pane_has "[ OK ]" || fail "no About box after a click on its menu item"
    step click:19,7 wide.txt
    [ "$(pane)" = "$whole" ] || fail "the text is not whole again after a click on OK"
    ;;
close)
    # Every way of asking the window to close ends the program with status 0 and the terminal
    # as it was: Ctrl+C, Alt+F4, and the signals a terminal's owner sends. Ctrl+C and the
    # signals do so with the About box open too (box:WAY), where Alt+F4 only asks the box.
    for way in C-c M-F4 TERM HUP box:C-c box:TERM box:HUP; do
        start wide.txt
        before=$(pane)
        title=$(flag pane_title)
        go
        wait_for "the caption" pane_has "Kelvane Viewer"
        what="by $way"
        if [[ $way == box:* ]]; then
            way=${way#box:}
            what="by $way with the About box open"
            $S send-keys -t p M-h
            wait_for "the Help menu" pane_has "About Kelvane Viewer..."
            $S send-keys -t p Enter
            wait_for "the About box" pane_has "[ OK ]"
        fi
        case $way in
        TERM | HUP) kill -"$way" "$(pgrep -P "$(flag pane_pid)")" ;;
        *) $S send-keys -t p "$way" ;;
        esac
        check_restored "$before" "$title" || exit 1
        echo "closed $what: restored"
    done
    ;;
scan)
    # A close request while the first paint scans a huge file (carriage returns only, so the
    # scan reads all of it) ends the program at once, with the terminal given back. The same
    # file's first screen, left to come, shows how long the whole scan takes on this machine.
    head -c $((1 << 30)) /dev/zero | tr '\0' '\r' >"$D/crs.txt"
    start crs.txt
    t0=$(date +%s%N)
    go
    wait_for "the first screen" pane_has "Kelvane Viewer"
    whole=$((($(date +%s%N) - t0) / 1000000))
    $S send-keys -t p C-c
    wait_for "kelx to end" test -s "$D/rc"
    for way in C-c TERM; do
        start crs.txt
        before=$(pane)
        title=$(flag pane_title)
        go
        wait_for "the alternate screen" eval '[ "$(flag alternate_on)" = 1 ]'
        t0=$(date +%s%N)
        case $way in
        TERM) kill -TERM "$(pgrep -P "$(flag pane_pid)")" ;;
        *) $S send-keys -t p "$way" ;;
        esac
        wait_for "kelx to end" test -s "$D/rc"
        took=$((($(date +%s%N) - t0) / 1000000))
        check_restored "$before" "$title" || exit 1
        [ "$took" -lt 500 ] && [ $((took * 3)) -lt "$whole" ] ||
            fail "closed by $way after $took ms; the whole scan takes $whole ms"
        echo "closed by $way during the scan after $took ms (the whole scan: $whole ms)"
    done
    ;;
hostile)
    start hostile.txt
    before=$(pane)
    title=$(flag pane_title)
    go
    wait_for "the caption" pane_has "Kelvane Viewer"
    # Each byte is its code page 437 glyph; nothing was obeyed.
    wait_row 2 "^esc: ←\[2J clear"
    [ "$(row 3)" = "title: ←]0;pwned• end" ] || fail "OSC row: '$(row 3)'"
    [ "$(row 4)" = "alt: ←[?1049l off" ] || fail "alternate-screen row: '$(row 4)'"
    [ "$(row 5)" = "bel:• bs:◘ nul:  del:⌂ cr:♪ en" ] || fail "C0 row: '$(row 5)'"
    [ "$(row 6)" = "c1: ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ :c1" ] || fail "C1 row: '$(row 6)'"
    [ "$(row 7)" = "csi8: ¢2J osc8: ¥0;pwned£ end" ] || fail "8-bit CSI row: '$(row 7)'"
    [ "$(row 8)" = "latin: Θⁿ" ] || fail "Latin-1 row: '$(row 8)'"
    [ "$(flag alternate_on)" = 1 ] || fail "the file's bytes took the terminal off the alternate screen"
    [ "$(flag pane_title)" = "$title" ] || fail "the file's bytes set the title"
    expect_pane "$(headless "" hostile.txt)" "for hostile.txt"
    $S send-keys -t p C-c
    check_restored "$before" "$title"
    ;;
mouse)
    open wide.txt
    # A click on the vertical bar's down arrow: one line.
    step click:79,23 wide.txt
    wait_row 2 "^line 001 "
    # The thumb (row 3) dragged to row 12: the view follows while the button is held.
    step press:79,3 wide.txt
    step move:79,12 wide.txt
    [[ "$(row 12)" =~ "█"$ ]] || fail "the thumb did not follow the drag: '$(row 12)'"
    top=$(row 2 | sed -n 's/^line \([0-9]*\) .*/\1/p')
    [ -n "$top" ] && [ $((10#$top)) -gt 100 ] && [ $((10#$top)) -lt 170 ] ||
        fail "a drag to the middle of the bar shows line '$top' at the top"
    step release:79,12 wide.txt
    # The wheel: three lines each notch.
    step wheeldown:10,10 wide.txt
    wait_row 2 "^line $(printf %03d $((10#$top + 3))) "
    step wheelup:10,10 wide.txt
    wait_row 2 "^line $top "
    # The down arrow held: it repeats until the button is let go, then the view stays.
    send press:79,23
    wait_for "the held arrow to repeat" eval \
        '[ "$(row 2 | cut -c6-8)" -ge $((10#$top + 3)) ] 2>/dev/null'
    send release:79,23
    wait_for "the view to settle after the release" settled
    held=$(pane)
    sleep 0.5
    [ "$(pane)" = "$held" ] || fail "the arrow kept scrolling after the button was let go"
    ;;
match)
    # Whole scripts sent at once: the picture after the batch, character for character.
    for script in "" "Down Down Down" "PageDown End Right"; do
        open wide.txt
        for t in $script; do send "$t"; done
        expect_pane "$(headless "$script" wide.txt)" "for '$script'"
        $S send-keys -t p C-c
        wait_for "kelx to end" test -s "$D/rc"
        [ "$(cat "$D/rc")" = 0 ] || fail "exit status $(cat "$D/rc") after '$script'"
    done
    ;;
burst)
    # Mouse reports pasted in one write: every click counts, at its own place. Four clicks on
    # the down arrow scroll four lines; then a click on the arrow and one on the trough below
    # the thumb, in one burst, scroll a line and a page (22 rows).
    open wide.txt
    SENT="click:79,23 click:79,23 click:79,23 click:79,23"
    $S send-keys -t p -l "$(for _ in 1 2 3 4; do printf '\e[<0;80;24M\e[<0;80;24m'; done)"
    expect_pane "$(headless "$SENT" wide.txt)" "after four clicks in one burst"
    wait_row 2 "^line 004 "
    SENT="$SENT click:79,23 click:79,20"
    $S send-keys -t p -l $'\e[<0;80;24M\e[<0;80;24m\e[<0;80;21M\e[<0;80;21m'
    expect_pane "$(headless "$SENT" wide.txt)" "after an arrow and a trough click in one burst"
    wait_row 2 "^line 027 "
    ;;
stop)
    # Ctrl+Z and SIGTSTP in an interactive shell: the job stops with the terminal given back;
    # fg brings the picture back and every mouse mode with it (a thumb drag works).
    new_server kelx-term-e2e
    $S new-session -d -s p -x 80 -y 25 \
        "env -i PATH=$PATH HOME=$D TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile -i"
    wait_for "the shell's prompt" pane_has '$'
    $S send-keys -t p "cd $D && clear && echo the shell screen && $(printf %q "$KELX") wide.txt 2>$D/err" Enter
    wait_for "the caption" eval '[[ "$(row 0)" == *"Kelvane Viewer"* ]]'
    whole=$(pane)
    check_stopped() {
        wait_for "the job to stop ($1)" pane_has "Stopped"
        [ "$(flag alternate_on)" = 0 ] || fail "$1: stopped on the alternate screen"
        [ "$(flag cursor_flag)" = 1 ] || fail "$1: stopped with the cursor hidden"
        [ "$(flag mouse_any_flag)" = 0 ] || fail "$1: stopped with mouse reporting on"
        [ "$(flag keypad_flag)" = 0 ] || fail "$1: stopped in keypad transmit mode"
        pane_has "$2" || fail "$1: the shell's screen is not back"
        ! pane_has "Kelvane Viewer" || fail "$1: kelx's picture is left on the shell's screen"
        $S send-keys -t p clear Enter
        wait_for "the shell to clear" eval '! pane_has Stopped'
        $S send-keys -t p fg Enter
        expect_pane "$whole" "after fg ($1)"
        [ "$(flag alternate_on)" = 1 ] || fail "$1: not on the alternate screen after fg"
        [ "$(flag mouse_button_flag)" = 1 ] || fail "$1: drag reporting off after fg"
        [ "$(flag mouse_sgr_flag)" = 1 ] || fail "$1: SGR mouse reports off after fg"
        [ "$(flag keypad_flag)" = 1 ] || fail "$1: keypad transmit mode off after fg"
        [ "$(flag cursor_flag)" = 0 ] || fail "$1: cursor shown after fg"
    }
    $S send-keys -t p C-z
    check_stopped Ctrl+Z "the shell screen"
    kill -TSTP "$(pgrep -P "$(flag pane_pid)")"
    check_stopped SIGTSTP "$ fg"
    # The thumb dragged to row 12 follows the pointer, as before the stops.
    step press:79,3 wide.txt
    step move:79,12 wide.txt
    [[ "$(row 12)" =~ "█"$ ]] || fail "the thumb did not follow the drag after fg: '$(row 12)'"
    step release:79,12 wide.txt
    $S send-keys -t p C-c
    wait_for "the shell's prompt after kelx" eval 'pane | tail -1 | grep -qx "\$"'
    $S send-keys -t p "echo \$? > $D/rc" Enter
    wait_for "kelx's status" test -s "$D/rc"
    [ "$(cat "$D/rc")" = 0 ] || fail "exit status $(cat "$D/rc") after the stops"
    [ "$(flag alternate_on)" = 0 ] || fail "still on the alternate screen at the end"
    ;;
fatal)
    # A fatal signal ends kelx by its default action (status 128 + the signal), and the
    # terminal is back: normal screen, cursor shown, mouse reporting off, the tty modes.
    for sig in SEGV ABRT QUIT BUS; do
        start wide.txt
        before=$(pane)
        end_by_signal "$sig"
        [ "$(flag mouse_sgr_flag)" = 0 ] || fail "SIG$sig: SGR mouse mode left on"
        given_back "SIG$sig"
        # The shell's screen as it was, with the shell's own report of the signal under it.
        [ "$(pane | grep -v -e '^$' -e fault -e Aborted -e Quit -e 'Bus error')" = \
            "$(echo "$before" | grep -v '^$')" ] ||
            fail "SIG$sig: the shell's screen is not back as it was"
        echo "SIG$sig: restored"
    done
    rm -f "$D/err"  # the shell's report of the signal
    ;;
signals)
    # Every other signal whose default action ends the process: the same default action
    # (status 128 + the signal) with the terminal given back first.
    for sig in TRAP SYS XCPU XFSZ USR1 USR2 PIPE ALRM VTALRM PROF PWR STKFLT; do
        start wide.txt
        end_by_signal "$sig"
        given_back "SIG$sig"
        pane_has "the shell screen" || fail "SIG$sig: the shell's screen is not back"
        echo "SIG$sig: restored"
    done
    rm -f "$D/err"
    ;;
noalt)
    # Without an alternate screen (the Linux console; a description without smcup; a
    # terminal that ignores the smcup its description names, as GNU screen does by default,
    # here tmux with alternate-screen off) the picture stays, the cursor is left on the last
    # row and that row is clear, so the shell's prompt comes below the picture: on exit, and
    # on Ctrl+Z with fg drawing it all.
    printf 'kelx-noalt|xterm without the alternate screen,\n\tsmcup@, rmcup@, use=xterm-256color,\n' >"$D/noalt.src"
    tic -x -o "$D/terminfo" "$D/noalt.src" || fail "tic cannot compile the description"
    for term in linux kelx-noalt ignored; do
        if [ $term = ignored ]; then
            KELX_ENV="TERM=xterm-256color" start wide.txt
            $S set-window-option -t p alternate-screen off
        else
            KELX_ENV="TERM=$term TERMINFO=$D/terminfo" start wide.txt
        fi
        go
        wait_for "the caption" pane_has "Kelvane Viewer"
        picture=$(pane)
        $S send-keys -t p C-c
        wait_for "kelx to end" test -s "$D/rc"
        [ "$(cat "$D/rc")" = 0 ] || fail "TERM=$term: exit status $(cat "$D/rc")"
        [ "$(flag cursor_y)" = 24 ] && [ "$(flag cursor_x)" = 0 ] ||
            fail "TERM=$term: cursor left at $(flag cursor_x),$(flag cursor_y)"
        [ -z "$(row 24)" ] || fail "TERM=$term: the last row is not clear: '$(row 24)'"
        # The whole picture, one row up (its caption scrolled off the top).
        [ "$(pane | sed -n 1,24p)" = "$(echo "$picture" | sed -n 2,25p)" ] ||
            fail "TERM=$term: the picture did not stay above the prompt"
        given_back "TERM=$term"
        echo "TERM=$term: the prompt comes below the picture"
    done
    new_server kelx-term-e2e
    $S new-session -d -s p -x 80 -y 25 \
        "env -i PATH=$PATH HOME=$D TERM=linux LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile -i"
    wait_for "the shell's prompt" pane_has '$'
    $S send-keys -t p "cd $D && clear && $(printf %q "$KELX") wide.txt 2>$D/err" Enter
    wait_for "the caption" eval '[[ "$(row 0)" == *"Kelvane Viewer"* ]]'
    whole=$(pane)
    $S send-keys -t p C-z
    wait_for "the job to stop" pane_has "Stopped"
    pane | grep -q "^line 021 " || fail "Ctrl+Z: the picture is not left above the prompt"
    $S send-keys -t p fg Enter
    expect_pane "$whole" "after fg"
    rm -f "$D/rc"
    $S send-keys -t p C-c
    wait_for "the shell's prompt after kelx" eval 'pane | tail -1 | grep -qxF "\$"'
    $S send-keys -t p "echo \$? > $D/rc" Enter
    wait_for "kelx's status" test -s "$D/rc"
    [ "$(cat "$D/rc")" = 0 ] || fail "exit status $(cat "$D/rc") after the stop"
    ;;
dash)
    # Killed outright (SIGKILL: nothing can give the terminal back), kelx leaves the terminal
    # raw, but an interactive dash then reads on instead of taking a 0-byte read for the end.
    command -v dash >/dev/null || { echo "dash is not installed: skipped"; exit 77; }
    new_server kelx-term-e2e
    $S new-session -d -s p -x 80 -y 25 "env -i PATH=$PATH HOME=$D TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' dash -i"
    wait_for "the shell's prompt" pane_has '$'
    sleep 0.3  # dash reads its first line only after the prompt, which tmux shows before
    $S send-keys -t p "cd $D && $(printf %q "$KELX") wide.txt" Enter
    wait_for "the caption" eval '[[ "$(row 0)" == *"Kelvane Viewer"* ]]'
    shell=$(flag pane_pid)
    kill -KILL "$(pgrep -P "$shell")"
    sleep 0.3
    kill -0 "$shell" 2>/dev/null || fail "dash ended after kelx was killed"
    # In raw mode Enter is a carriage return and nothing is echoed: the command ends with a
    # line feed and shows by what it does.
    $S send-keys -t p -l "touch $D/alive"
    $S send-keys -t p C-j
    wait_for "dash to run a command" test -e "$D/alive"
    kill -0 "$shell" 2>/dev/null || fail "dash ended"
    echo 0 >"$D/rc"  # nothing is left to close
    ;;
bytes)
    # What goes to the terminal, all of it, from the description alone: no padding left in
    # (vt100's strings carry $<2> and $<5>), and no CSI at all for a VT52.
    for term in vt100 vt52; do
        KELX_ENV="TERM=$term" start wide.txt
        $S pipe-pane -O -t p "cat >>$D/bytes.$term"
        go
        wait_for "the caption" pane_has "Kelvane Viewer"
        $S send-keys -t p PageDown
        sleep 0.2
        $S send-keys -t p C-c
        wait_for "kelx to end" test -s "$D/rc"
        [ "$(cat "$D/rc")" = 0 ] || fail "TERM=$term: exit status $(cat "$D/rc")"
        $S pipe-pane -t p
        wait_for "the bytes of TERM=$term" grep -q "Kelvane" "$D/bytes.$term"
        grep -qF '$<' "$D/bytes.$term" && fail "TERM=$term: padding sent: $(grep -aoF '$<' "$D/bytes.$term" | head -3)"
        if [ $term = vt52 ] && grep -qF $'\e[' "$D/bytes.$term"; then
            fail "TERM=vt52: a CSI sent: $(grep -aoE $'\e\\[[^a-zA-Z]*[a-zA-Z]' "$D/bytes.$term" | sort -u | head | tr '\e' E)"
        fi
        echo "TERM=$term: $(wc -c <"$D/bytes.$term") bytes, no padding$([ $term = vt52 ] && echo ', no CSI')"
    done
    ;;
pipe)
    # A pipe, or standard input named by "-", is shown as the file holding its bytes would
    # be, step by step; keys come from the terminal all the same.
    seq 1 200 >"$D/seq.txt"
    for way in pipe dash; do
        if [ $way = pipe ]; then
            KELX_PIPE="seq 1 200" open
        else
            KELX_REDIRECT="< $D/seq.txt" open -
        fi
        SENT=""
        for t in Down PageDown End Up click:79,10 Home; do step "$t" seq.txt; done
        $S send-keys -t p C-c
        wait_for "kelx to end" test -s "$D/rc"
        [ "$(cat "$D/rc")" = 0 ] || fail "$way: exit status $(cat "$D/rc")"
        echo "$way: as the file, step by step"
    done
    # An empty pipe is an empty window.
    : >"$D/empty.txt"
    KELX_PIPE="printf ''" open
    expect_pane "$(headless "" empty.txt)" "for an empty pipe"
    $S send-keys -t p C-c
    wait_for "kelx to end" test -s "$D/rc"
    # A file named while standard input is /dev/null (as xargs and find -exec leave it).
    for way in xargs devnull; do
        if [ $way = xargs ]; then
            KELX_PIPE="echo wide.txt" KELX_ENV="xargs" open
        else
            KELX_REDIRECT="< /dev/null" open wide.txt
        fi
        step PageDown wide.txt
        SENT=""
        $S send-keys -t p C-c
        wait_for "kelx to end" test -s "$D/rc"
        [ "$(cat "$D/rc")" = 0 ] || fail "$way: exit status $(cat "$D/rc")"
        cmp -s "$D/stty.before" "$D/stty.after" || fail "$way: tty modes differ"
        echo "$way: keys from the terminal"
    done
    # Without a controlling terminal there is nowhere to read keys from: the message says so.
    KELX_ENV="setsid -w" KELX_REDIRECT="< /dev/null" start wide.txt
    go
    wait_for "kelx to end" test -s "$D/rc"
    [ "$(cat "$D/rc")" = 2 ] || fail "no controlling terminal: exit status $(cat "$D/rc")"
    grep -q "^kelx: standard input is not a terminal and there is no controlling terminal" \
        "$D/err" || fail "no controlling terminal: $(cat "$D/err")"
    rm -f "$D/err"
    ;;
endless)
    # An endless pipe: the first screen within a second, Ctrl+C ends it, and the memory
    # stays that of a file at the table's bound (twice it at most).
    yes | head -n 28672 >"$D/bound.txt"
    peak() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status"; }
    kelx_pid() { pgrep -P "$(flag pane_pid)" -x kelx; }
    start bound.txt
    go
    wait_for "the caption" pane_has "Kelvane Viewer"
    bound=$(peak "$(kelx_pid)")
    $S send-keys -t p C-c
    wait_for "kelx to end" test -s "$D/rc"
    KELX_PIPE="yes" start
    t0=$(date +%s%N)
    go
    wait_for "the first screen" eval '[ "$(row 2 | cut -c1)" = y ]'
    took=$((($(date +%s%N) - t0) / 1000000))
    [ "$took" -lt 1000 ] || fail "the first screen of an endless pipe after $took ms"
    endless=$(peak "$(kelx_pid)")
    [ -n "$bound" ] && [ -n "$endless" ] && [ "$endless" -lt $((2 * bound)) ] ||
        fail "peak resident memory ${endless:-?} kB, a file at the bound ${bound:-?} kB"
    $S send-keys -t p C-c
    wait_for "kelx to end" test -s "$D/rc"
    [ "$(cat "$D/rc")" = 0 ] || fail "exit status $(cat "$D/rc") after Ctrl+C"
    echo "yes | kelx: first screen after $took ms, peak $endless kB (a file at the bound: $bound kB)"
    # An endless producer of long lines, slow enough for the status line to show: the read
    # stops on its own at the table's bound and the window opens, memory bounded as for yes.
    KELX_PIPE="while :; do head -c 200000 /dev/zero | tr '\\0' x; echo; sleep 0.02; done" start
    go
    wait_for "kelx to start" kelx_pid
    wait_for "the status line" pane_has "kelx: reading standard input: "
    i=0
    until [ "$(row 2 | cut -c1)" = x ]; do
        i=$((i + 1))
        [ $i -gt 1500 ] && fail "no window after an endless slow producer filled the table"
        sleep 0.02
    done
    slow=$(peak "$(kelx_pid)")
    [ -n "$slow" ] && [ "$slow" -lt $((2 * bound)) ] ||
        fail "slow producer: peak resident memory ${slow:-?} kB, a file at the bound $bound kB"
    echo "an endless slow producer: the window at the bound, peak $slow kB"
    $S send-keys -t p C-c
    wait_for "kelx to end" test -s "$D/rc"
    # A pipe that gives nothing yet: SIGTERM ends the read at once, the status line cleared
    # (the terminal is not taken before the read ends). The pipe's writer lives on, so kelx's
    # own end is what is waited for.
    for sig in TERM HUP; do
        KELX_PIPE="sleep 30" start
        go
        wait_for "kelx to start" kelx_pid
        pid=$(kelx_pid)
        wait_for "the status line" pane_has "kelx: reading standard input: 0 lines, 0 bytes"
        t0=$(date +%s%N)
        kill -"$sig" "$pid"
        wait_for "kelx to end" eval '! kill -0 "$pid" 2>/dev/null'
        took=$((($(date +%s%N) - t0) / 1000000))
        [ "$took" -lt 1000 ] || fail "SIG$sig ended the read after $took ms"
        [ "$(flag alternate_on 2>/dev/null)" != 1 ] || fail "SIG$sig: left on the alternate screen"
        wait_for "the status line to go" eval '! pane_has "kelx: reading"'
        echo "SIG$sig during the read: ended after $took ms, the status line gone"
    done
    rm -f "$D/err"
    echo 0 >"$D/rc"
    ;;
slow)
    # A slow pipe: the status line within 0.2 s of kelx's start, counting what has come;
    # Ctrl+C opens the window on exactly that (not what comes later), a second one closes it,
    # and the status line is gone from the shell's screen, under the window and after it.
    printf 'first\n' >"$D/first.txt"
    KELX_PIPE="(echo first; sleep 2; echo second; sleep 60)" start
    before=$(pane)
    title=$(flag pane_title)
    $S pipe-pane -O -t p "cat >>$D/bytes"
    go
    wait_for "kelx to start" eval 'pgrep -P "$(flag pane_pid)" -x kelx >/dev/null || pgrep -x kelx -s "$(flag pane_pid)" >/dev/null'
    sleep 0.2
    pane_has "kelx: reading standard input: 1 line, 6 bytes (Ctrl+C shows what has come)" ||
        fail "no status line 0.2 s after kelx started"
    $S send-keys -t p C-c
    wait_for "the caption" pane_has "Kelvane Viewer"
    expect_pane "$(headless "" first.txt)" "after Ctrl+C on a slow pipe"
    sleep 2.2  # past the second line's arrival: the window stays on what had come
    expect_pane "$(headless "" first.txt)" "2 s after Ctrl+C"
    $S send-keys -t p C-c
    check_restored "$before" "$title"
    # The line was cleared (blanks over it, back to its start) before the window took the
    # screen (the alternate screen's switch).
    $S pipe-pane -t p
    esc=$'\e' cr=$'\r'
    LC_ALL=C grep -aqE "shows what has come\)[^$esc]*$cr {70,}$cr$esc\[\?1049h" "$D/bytes" ||
        fail "the status line was not cleared before the window: $(tr '\e\r' 'E^' <"$D/bytes" | head -c 400)"
    echo "slow pipe: the status line, Ctrl+C shows what had come, a second closes"
    ;;
fifo)
    # A FIFO, with a space in its name or without: nothing blocks before the status line, and
    # a writer that comes later is shown whole, the same picture both ways.
    printf 'late\nwriter\n' >"$D/late.txt"
    for name in plain.fifo "with space.fifo"; do
        mkfifo "$D/$name"
        start "$name"
        go
        wait_for "the status line for '$name'" pane_has "kelx: reading '"
        printf 'late\nwriter\n' >"$D/$name"
        wait_for "the caption" pane_has "Kelvane Viewer"
        expect_pane "$(headless "" late.txt)" "for the FIFO '$name'"
        $S send-keys -t p C-c
        wait_for "kelx to end" test -s "$D/rc"
        [ "$(cat "$D/rc")" = 0 ] || fail "'$name': exit status $(cat "$D/rc")"
        echo "FIFO '$name': the late writer's lines"
    done
    ;;
readerror)
    # Standard input that cannot be read (a directory), named by "-" or not: one line naming
    # the cause, status 2, the terminal untouched. The input comes before the display: with a
    # TERM that has no description as well, the line is still the read's.
    for term in xterm-256color kelx-no-such-terminal; do
        for args in - ""; do
            KELX_ENV="TERM=$term" KELX_REDIRECT="< ." start $args
            before=$(pane)
            go
            wait_for "kelx to end" test -s "$D/rc"
            [ "$(cat "$D/rc")" = 2 ] || fail "'kelx $args < .': exit status $(cat "$D/rc")"
            [ "$(wc -l <"$D/err")" = 1 ] &&
                grep -qx "kelx: cannot read standard input: Is a directory" "$D/err" ||
                fail "'kelx $args < .' with TERM=$term: $(cat "$D/err")"
            [ "$(pane)" = "$before" ] || fail "'kelx $args < .': the pane changed"
        done
    done
    rm -f "$D/err"
    ;;
x11)
    # Started for an X window from a terminal: the same status line on the terminal while the
    # pipe is read, Ctrl+C opens the window on what had come (the picture of a file of those
    # bytes), and a second Ctrl+C ends kelx as SIGINT does.
    for tool in Xvfb xdotool xwd convert; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
    done
    [ -e "$(dirname "$KELX")/kelx_x11.so" ] || { echo "kelx is built without X11: skipped"; exit 77; }
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$D/display" 2>/dev/null &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; cleanup' EXIT
    wait_for "Xvfb" test -s "$D/display"
    X=":$(head -n 1 "$D/display")"
    window_of() {
        local w
        w=$(DISPLAY=$X xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1)
        [ -n "$w" ] && echo "$w"
    }
    # The window's pixels, as a digest; fails (empty) while there is no window to take.
    picture_of() {
        local w
        w=$(window_of "$1") || return 1
        DISPLAY=$X xwd -silent -id "$w" 2>/dev/null | convert xwd:- rgb:- 2>/dev/null | md5sum
    }
    printf 'first\n' >"$D/first.txt"
    DISPLAY=$X "$KELX" --x11 "$D/first.txt" 2>/dev/null &
    shown=$!
    wait_for "the window of first.txt" eval 'window_of "$shown" >/dev/null'
    sleep 0.5
    expected=$(picture_of "$shown") || fail "no picture of first.txt's window"
    [ "$expected" != "$(printf '' | md5sum)" ] || fail "an empty picture of first.txt's window"
    kill "$shown"
    KELX_ENV="DISPLAY=$X" KELX_PIPE="(echo first; sleep 60)" start --x11
    go
    wait_for "the status line" pane_has "kelx: reading standard input: 1 line, 6 bytes"
    pid=$(pgrep -P "$(flag pane_pid)" -x kelx)
    $S send-keys -t p C-c
    wait_for "the window" eval 'window_of "$pid" >/dev/null'
    wait_for "the picture of what had come" eval '[ "$(picture_of "$pid")" = "$expected" ]'
    wait_for "the status line to go" eval '! pane_has "kelx: reading"'
    $S send-keys -t p C-c
    wait_for "kelx to end" test -s "$D/rc"
    [ "$(cat "$D/rc")" = 130 ] || fail "the second Ctrl+C: exit status $(cat "$D/rc")"
    echo "X window from a terminal: the status line, Ctrl+C shows what had come, a second ends it"
    rm -f "$D/err"
    echo 0 >"$D/rc"
    ;;
passthrough)
    # No display and standard output not a terminal: the input goes through unchanged.
    # (A window system's name in the environment would open a window instead.)
    for way in file pipe dash; do
        case $way in
        file) env -u DISPLAY -u WAYLAND_DISPLAY "$KELX" "$D/hostile.txt" 3 >"$D/copy" 2>"$D/err" ;;
        pipe) env -u DISPLAY -u WAYLAND_DISPLAY "$KELX" <"$D/hostile.txt" | cat >"$D/copy" 2>"$D/err" ;;
        dash) cat "$D/hostile.txt" | env -u DISPLAY -u WAYLAND_DISPLAY "$KELX" - >"$D/copy" 2>"$D/err" ;;
        esac
        cmp "$D/hostile.txt" "$D/copy" || fail "$way: not copied byte for byte"
        [ ! -s "$D/err" ] || fail "$way: $(cat "$D/err")"
    done
    env -u DISPLAY -u WAYLAND_DISPLAY "$KELX" "$D/no such file" >"$D/copy" 2>"$D/err"
    rc=$?
    [ $rc = 2 ] && grep -qx "kelx: cannot open '$D/no such file': No such file or directory" "$D/err" ||
        fail "a missing file: status $rc, $(cat "$D/err")"
    rm -f "$D/err"
    echo 0 >"$D/rc"
    ;;
refused)
    # A terminal that cannot address the cursor: one line naming the cause, status 2, the
    # terminal untouched.
    # A printing terminal (hc), even one that claims cursor addressing, is refused as well.
    printf 'kelx-printer|a printing terminal,\n\thc, cols#80, cup=\\E[%%i%%p1%%d;%%p2%%dH,\n' >"$D/printer.src"
    tic -o "$D/terminfo" "$D/printer.src" || fail "tic cannot compile the printing terminal"
    for term in dumb kelx-printer; do
        KELX_ENV="TERM=$term TERMINFO=$D/terminfo" start wide.txt
        before=$(pane)
        go
        wait_for "kelx to end" test -s "$D/rc"
        [ "$(cat "$D/rc")" = 2 ] || fail "TERM=$term: exit status $(cat "$D/rc")"
        [ "$(wc -l <"$D/err")" = 1 ] && grep -q "'$term' (TERM) cannot move the cursor" "$D/err" ||
            fail "TERM=$term: $(cat "$D/err")"
        [ "$(pane)" = "$before" ] || fail "TERM=$term: the pane changed"
    done
    rm -f "$D/err"
    ;;
frame)
    # The terminal is a maximized window: the caption holds the box, the title centred
    # between it and the buttons, minimize and restore; navy with white text.
    open wide.txt
    caption=$($S capture-pane -e -p -t p | head -1)
    [[ "$(row 0)" =~ ^"▬"\ {31}"Kelvane Viewer"\ {32}"▼↕"$ ]] || fail "caption: '$(row 0)'"
    [[ "$caption" == *$'\e[44m'*$'\e[97mKelvane Viewer'* ]] ||
        fail "caption colours: $(printf %q "$caption")"
    # The system menu, opened by a click with nothing selected: every item as the headless
    # display shows it, and all but Close in the one grey of what cannot act.
    step click:0,0 wide.txt
    menu=$($S capture-pane -e -p -t p)
    # The colour sequence the terminal was given last before WORD on row ROW.
    fg_before() {
        printf '%s\n' "$menu" | sed -n "$(($2 + 1))p" |
            grep -oP '\e\[(?:38;5;\d+|[39][0-7])m(?=(?:\e\[[0-9;]*m)*'"$1"')' | tail -1
    }
    grey=$(fg_before estore 2)
    [ -n "$grey" ] || fail "no colour on Restore: $(printf %q "$(printf '%s\n' "$menu" | sed -n 3p)")"
    for item in "ove 3" "ize 4" "imize 5" "imize 6" "itch 10"; do
        [ "$(fg_before $item)" = "$grey" ] || fail "item '$item' is not greyed as Restore is"
    done
    [ -n "$(fg_before lose 8)" ] && [ "$(fg_before lose 8)" != "$grey" ] || fail "Close is greyed"
    # Greyed items cannot be chosen; Escape closes the menu; the buttons do nothing here.
    step x wide.txt
    step Escape wide.txt
    step click:78,0 wide.txt
    step click:79,0 wide.txt
    step Down wide.txt
    $S send-keys -t p C-c
    wait_for "kelx to end" test -s "$D/rc"
    # A double-click on the box closes the window, the terminal given back.
    start wide.txt
    before=$(pane)
    title=$(flag pane_title)
    go
    wait_for "the caption" pane_has "Kelvane Viewer"
    $S send-keys -t p -l $'\e[<0;1;1M\e[<0;1;1m\e[<0;1;1M\e[<0;1;1m'
    check_restored "$before" "$title" || exit 1
    ;;
focus)
    # The caption follows the terminal's focus. tmux reports it (focus-events on) to a pane
    # that asked for it (mode 1004) while a focused client is attached: kelx's pane is the left
    # 80 columns of a 121-column window, a shell's pane beside it, a client attached through
    # script(1). Active is navy with white text, inactive white with black.
    command -v script >/dev/null || {
        echo "script (bsdutils) is not installed: skipped"
        exit 77
    }
    caption() { $S capture-pane -e -p -t p:0.0 | head -1; }
    caption_active() { [[ "$(caption)" == *$'\e[44m'*$'\e[97mKelvane Viewer'* ]]; }
    caption_inactive() { [[ "$(caption)" == *$'\e[107m'*$'\e[30mKelvane Viewer'* ]]; }
    # Lays out the window of a kelx that start began; go then runs it.
    beside_a_pane() {
        $S set -g focus-events on
        $S set -g window-size manual
        $S resize-window -t p -x 121 -y 25
        $S split-window -h -d -l 40 -t p "exec sleep 60"
        TERM=xterm-256color script -qfc "$S attach -t p" /dev/null </dev/null >/dev/null 2>&1 &
        wait_for "the client" eval '[ -n "$($S list-clients)" ]'
        # tmux tells the pane's terminal its size a little later than it sizes the pane.
        wait_for "the pane's size" eval '[ "$(stty -F "$(flag pane_tty)" size)" = "25 80" ]'
    }
    away_and_back() {
        $S select-pane -t p:0.1
        $S select-pane -t p:0.0
    }
    # Once kelx has ended: focus reports off. With mode 1004 left set, tmux would write its
    # reports to the pane's input, which the tty echoes (^[[O): none may show after the focus
    # leaves and comes back. Then the mode, set by hand, shows that such echoes do appear.
    reports_off() {
        away_and_back
        sleep 0.3
        ! pane_has '^[[' || fail "$1: focus reports left on"
        printf '\033[?1004h' >"$(flag pane_tty)"
        away_and_back
        wait_for "the echo of a report" pane_has '^[['
    }
    start wide.txt
    beside_a_pane
    before=$(pane)
    title=$(flag pane_title)
    go
    wait_for "the active caption" caption_active
    first=$(pane)
    $S select-pane -t p:0.1
    wait_for "the inactive caption" caption_inactive
    $S select-pane -t p:0.0
    wait_for "the active caption again" caption_active
    # The reports are no keys: the picture is the first, and the keys after them work.
    [ "$(pane)" = "$first" ] || {
        diff <(echo "$first") <(pane)
        fail "the focus reports changed the picture"
    }
    step Down wide.txt
    $S send-keys -t p C-c
    check_restored "$before" "$title" || exit 1
    reports_off "Ctrl+C"
    # SIGTERM, and a fatal signal, once the focus has been away and back.
    for sig in TERM SEGV; do
        start wide.txt
        beside_a_pane
        go
        wait_for "the active caption" caption_active
        $S select-pane -t p:0.1
        wait_for "the inactive caption" caption_inactive
        $S select-pane -t p:0.0
        kill -"$sig" "$(pgrep -P "$(flag pane_pid)")"
        wait_for "kelx to end" test -s "$D/rc"
        given_back "SIG$sig"
        reports_off "SIG$sig"
    done
    # What the shell wrote there: its report of the signal.
    [ "$(cat "$D/err")" = "Segmentation fault" ] || fail "stderr: $(cat "$D/err")"
    rm -f "$D/err"
    ;;
meta)
    # Alt+H as xterm's 8-bit meta sends it: U+00E8 in UTF-8, or the byte e8 without UTF-8.
    open wide.txt
    SENT="Alt+H"
    $S send-keys -t p -H c3 a8
    expect_pane "$(headless "$SENT" wide.txt)" "after Alt+H as 8-bit meta in UTF-8"
    pane_has "About Kelvane Viewer..." || fail "no Help popup"
    $S send-keys -t p C-c
    wait_for "kelx to end" test -s "$D/rc"
    KELX_ENV="LANG=C" open wide.txt
    $S send-keys -t p -H e8
    wait_for "the Help popup" pane_has "About Kelvane Viewer..."
    ;;
narrow)
    # Without UTF-8 the vertical bar's thumb and trough still look different.
    KELX_ENV="LANG=C" open wide.txt 100
    bar=$($S capture-pane -p -e -t p | sed -n '4,23p' | sed 's/\x1b\[[0-9;]*m//g' | grep -o '.\(\x0f\)\?$')
    [ "$(printf '%s\n' "$bar" | sort -u | wc -l)" -ge 2 ] ||
        fail "thumb and trough alike: $(printf %q "$bar")"
    ;;
*)
    echo "unknown case $CASE"
    exit 1
    ;;
esac
# Every case ends the program the same way: Ctrl+C, status 0 and nothing on stderr (where a
# sanitizer would report).
if [ ! -s "$D/rc" ]; then
    $S send-keys -t p C-c
    wait_for "kelx to end" test -s "$D/rc"
    [ "$(cat "$D/rc")" = 0 ] || fail "exit status $(cat "$D/rc"), expected 0"
fi
[ ! -s "$D/err" ] || fail "kelx wrote on stderr"
echo "PASS [$CASE]"
