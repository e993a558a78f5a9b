#!/usr/bin/env bash
# close_during_scan.sh: the window's close (WM_DELETE_WINDOW) while the first paint still scans
# a huge file of carriage returns ends the program at once, with status 0.
#
#   close_during_scan.sh KELX PROBE
#
# The file, 256 MiB of carriage returns, takes the scan far longer to read to its end (it
# never counts one) than the time allowed here. Exits 77 (skipped) when a tool is missing.
set -euo pipefail
name=close_during_scan
kelx=$1
probe=$2

tmp=$(mktemp -d)
trap 'stop_all; rm -rf "$tmp"' EXIT
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

start_xvfb
head -c $((256 << 20)) /dev/zero | tr '\0' '\r' >"$tmp/crs.txt"

LANG=C.UTF-8 "$kelx" --x11 "$tmp/crs.txt" >"$tmp/kelx.out" 2>"$tmp/kelx.err" &
kelx_pid=$!
wait_window

"$probe" delete "$win" || fail "could not send WM_DELETE_WINDOW"
sent=$(date +%s%N)
while kill -0 "$kelx_pid" 2>/dev/null; do
    (($(date +%s%N) - sent < 10000000000)) || fail "kelx still runs 10 s after WM_DELETE_WINDOW"
    sleep 0.005
done
took_ms=$((($(date +%s%N) - sent) / 1000000))
kelx_status=0
wait "$kelx_pid" || kelx_status=$?
kelx_pid=
check "exit status after WM_DELETE_WINDOW during the scan" "$kelx_status" 0
check "stderr" "$(cat "$tmp/kelx.err")" ""
echo "ended ${took_ms} ms after WM_DELETE_WINDOW"
# The close is handled within 100 ms; the rest is slack for a loaded machine and the polling.
((took_ms < 500)) || fail "kelx took ${took_ms} ms to end after WM_DELETE_WINDOW"
