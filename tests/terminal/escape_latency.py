#!/usr/bin/env python3
# escape_latency.py: how long after a key press the terminal display reports it: a letter, a
# lone Escape (which waits out the escape delay) and Alt+letter, each five times, through a
# pseudo-terminal of 80x25 (TERM=xterm-256color). Not part of ctest: it measures time.
#
#   tests/terminal/escape_latency.py build/test/tests/terminal/terminal_probe
import fcntl
import os
import pty
import select
import struct
import sys
import tempfile
import termios
import time

probe = sys.argv[1]
log = os.path.join(tempfile.mkdtemp(), "events.log")
pid, fd = pty.fork()
if pid == 0:
    os.environ.update(LANG="C.UTF-8", TERM="xterm-256color")
    os.execv(probe, [probe, log])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))


def drain():
    while select.select([fd], [], [], 0)[0]:
        try:
            os.read(fd, 65536)
        except OSError:
            return


def lines():
    try:
        with open(log) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def wait_lines(n):
    while len(lines()) < n:
        drain()
        time.sleep(0.0005)
    return time.monotonic()


wait_lines(2)
results = {}
for name, data in [("letter j", b"j"), ("lone Escape", b"\x1b"), ("Alt+h", b"\x1bh")] * 5:
    n = len(lines())
    start = time.monotonic()
    os.write(fd, data)
    results.setdefault(name, []).append((wait_lines(n + 1) - start) * 1000)
    time.sleep(0.05)
os.write(fd, b"\x03")
os.waitpid(pid, 0)
for name, ms in results.items():
    print(f"{name}: median {sorted(ms)[len(ms) // 2]:.1f} ms, max {max(ms):.1f} ms")
print("events:", lines()[2:5])
