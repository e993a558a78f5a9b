#!/usr/bin/env bash
# spare_buffer.sh: the window makes a second buffer only while the compositor holds the one it
# shows, and destroys it once the compositor lets that one go (the next picture is then drawn
# into the one shown). weston's renderer releases a buffer only when the next replaces it, so
# the tests' small compositor (tests/wayland/fake_compositor) holds and lets go on command.
#
#   spare_buffer.sh KELX FAKE_COMPOSITOR
set -euo pipefail
kelx=$1
fake=$2
name=spare_buffer
tmp=$(mktemp -d)
# shellcheck source=fake.sh
source "$(dirname "$0")/fake.sh"
trap 'stop_fake; rm -rf "$tmp"' EXIT
start_fake
seq 1 100 >"$tmp/doc.txt"
start_fake_kelx "$tmp/doc.txt"
send hold
# Down scrolls a line: drawn into the first buffer, which the compositor had let go at once...
send "key down" "commit 2"
# ...then, that one now held, into a second, which stays while the compositor holds the other.
send "key down" "commit 3"
sleep 0.5
grep -q '^destroyed' "$tmp/fake.out" && fail "a buffer was destroyed while the compositor held the other"
# Let go, the buffer shown is enough: the other goes.
send "let go" "destroyed 1"
close_ends
echo "ok: spare_buffer"
