#!/usr/bin/env python3
"""Checks every source's includes against the layers' arrows.

Each file belongs to a part of the program (the viewer, win16.h, a platform library, a
display, a tool, the tests), found from its path. A part may include its own files, and the
public headers of the parts its row in USES names; anything else is a wrong include. A
quoted include must name a file of the tree. The folders, drawn as a graph from the includes
that were found, must have no cycle. Prints one line per fault and exits 1 when there is any.

    check_includes.py [SOURCE_DIR]
"""

import os
import re
import sys

# Parts by path, the longest prefix winning. A prefix ending in "/" is a folder; any other is
# one file.
PARTS = {
    "document/": "viewer",
    "view/": "viewer",
    "shell/": "viewer",
    "resources/": "resource_ids",
    "shell/platform/": "platform",
    "shell/platform/include/": "win16",
    "shell/platform/platform.h": "user",
    "shell/platform/fd_write.h": "fd_write",
    "shell/platform/crt/": "crt",
    "shell/platform/kernel/": "kernel",
    "shell/platform/gdi/": "gdi",
    "shell/platform/user/": "user",
    "shell/platform/resources/": "resource_model",
    "shell/platform/startup/": "startup",
    "shell/platform/display/": "display",
    "shell/platform/display/terminal/": "display_terminal",
    "shell/platform/display/x11/": "display_x11",
    "shell/platform/display/web/": "display_web",
    "tools/rc/": "rc",
    "tools/icon/": "icon",
    "bench/": "bench",
    "tests/": "tests",
}

# What each part shows the parts above it; the rest of its files are its own business.
PUBLIC = {
    "viewer": {"document/document.h", "view/view.h", "shell/exports.h"},
    "resource_ids": {"resources/resource_ids.h"},
    "platform": set(),
    "win16": {"shell/platform/include/win16.h"},
    "fd_write": {"shell/platform/fd_write.h"},
    "crt": {"shell/platform/crt/file_calls.h", "shell/platform/crt/local_heap.h"},
    "kernel": {"shell/platform/kernel/global_memory.h", "shell/platform/kernel/farptr.h"},
    # GDI and USER are one library: GDI's internal header is what USER draws with.
    "gdi": {"shell/platform/gdi/gdi_internal.h", "shell/platform/gdi/region.h"},
    "user": {"shell/platform/platform.h"},
    "resource_model": {"shell/platform/resources/resources.h"},
    "startup": {
        "shell/platform/startup/startup.h",
        "shell/platform/startup/script.h",
        "shell/platform/startup/option_values.h",
    },
    "display": {
        "shell/platform/display/driver.h",
        "shell/platform/display/vk.h",
        "shell/platform/display/cell_screen.h",
        "shell/platform/display/headless.h",
        "shell/platform/display/pixel_parts.h",
    },
    "display_terminal": {"shell/platform/display/terminal/display.h"},
    "display_x11": {"shell/platform/display/x11/loader.h"},
    "display_web": {"shell/platform/display/web/display.h"},
    "rc": {"tools/rc/rc_parser.h"},
    "icon": {"tools/icon/png_writer.h"},
    "bench": set(),
    "tests": set(),
}

# The arrows: which parts each part may include. Calls go down only: the viewer sees win16.h;
# a platform library sees lower ones and the display interface; a display sees the display
# interface and nothing of win16.h or USER; the resource compiler sees the resource model.
USES = {
    "viewer": {"win16", "resource_ids"},
    "resource_ids": set(),
    "platform": set(),  # a file at the platform's top must be given a part of its own
    "win16": set(),
    "fd_write": set(),
    "crt": {"win16"},
    "kernel": {"win16"},
    "resource_model": {"display", "win16"},
    "gdi": {"display", "win16"},
    "user": {"gdi", "kernel", "crt", "resource_model", "display", "win16"},
    "startup": {
        "user",
        "resource_model",
        "display",
        "display_terminal",
        "display_x11",
        "display_web",
        "fd_write",
        "win16",
    },
    "display": set(),
    "display_terminal": {"display", "fd_write"},
    "display_x11": {"display"},
    "display_web": {"display"},
    "rc": {"resource_model"},
    "icon": {"rc", "display"},
    "bench": {"viewer", "crt"},
    "tests": set(PUBLIC),  # tests may include what they test, internals too
}

# Existing includes outside the arrows, allowed one by one (none today: keep it that way).
EXCEPTIONS: set[tuple[str, str]] = set()

# The folders a quoted include is looked up in after the including file's own, as the build's
# include directories give them.
ROOTS = [
    "shell/platform/include",
    "shell/platform",
    ".",
    "shell",
    "resources",
    "tools/rc",
    "tools/icon",
    "tests",
]

SCANNED = ["document", "view", "shell", "resources", "tools", "bench", "tests"]
SOURCE_SUFFIXES = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def part_of(path):
    best = None
    for prefix, part in PARTS.items():
        folder = prefix.endswith("/")
        if (folder and path.startswith(prefix)) or path == prefix:
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, part)
    return best[1] if best else None


def sources(root):
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in ("build", "corpus"))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, including, name):
    for base in [os.path.dirname(including)] + ROOTS:
        candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def find_cycle(graph):
    """A list of folders forming a cycle, or None."""
    state = {}  # absent: unvisited; 1: on the current path; 2: done

    def visit(node, path):
        state[node] = 1
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return path[path.index(nxt) :] + [nxt]
            if nxt not in state:
                found = visit(nxt, path)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def check(root):
    faults = []
    folders = {}
    used_exceptions = set()
    for path in sources(root):
        part = part_of(path)
        if part is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"{path}:{number}"
            if kind == "<":
                # The viewer is written against win16.h: of the host it sees the C++ standard
                # library alone, never a header for windows, terminals or files.
                if part == "viewer" and (name.endswith(".h") or "/" in name):
                    faults.append(f'{where}: the viewer includes the system header <{name}>')
                continue
            target = resolve(root, path, name)
            if target is None:
                faults.append(f'{where}: "{name}" is no file of the tree')
                continue
            to = part_of(target)
            here = os.path.dirname(path)
            there = os.path.dirname(target)
            if here != there:
                folders.setdefault(here, set()).add(there)
            if (path, target) in EXCEPTIONS:
                used_exceptions.add((path, target))
                continue
            if to == part:
                continue
            if to not in USES[part]:
                faults.append(f'{where}: {part} may not include {to} ("{name}")')
            elif target not in PUBLIC[to] and part != "tests":
                faults.append(f'{where}: "{name}" is internal to {to}, not for {part}')
    for path, target in sorted(EXCEPTIONS - used_exceptions):
        faults.append(f"{path} no longer includes {target}: take it off the exceptions")
    cycle = find_cycle(folders)
    if cycle:
        faults.append("the folders include each other in a cycle: " + " -> ".join(cycle))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} wrong include(s); the allowed arrows are in {__file__}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
