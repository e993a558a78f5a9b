#!/usr/bin/env python3
"""Checks every source's includes against the layers' arrows.

Each file belongs to a part of the program (the viewer, win16.h, a platform library, a
display, a tool, the tests), found from its path. A part may include its own files, and the
public headers of the parts its row in USES names; anything else is a wrong include. A
quoted include must name a file of the tree. The folders, drawn as a graph from the includes
that were found, must have no cycle. Prints one line per fault and exits 1 when there is any.

The platform's public headers are the ones its libraries show in the build: the links in each
library's public folder of the build tree's fence (cmake/fence.cmake). The parts the build
does not fence list theirs in UNFENCED_PUBLIC. Parts built into one library (USER and GDI,
the C runtime and KERNEL), as the links in its own folder tell, see each other's internals,
still only along the arrows.

    check_includes.py SOURCE_DIR FENCE_DIR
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
    "shell/platform/display/module/": "display_module",
    "shell/platform/display/x11/": "display_x11",
    "shell/platform/display/web/": "display_web",
    "shell/platform/display/wayland/": "display_wayland",
    "tools/rc/": "rc",
    "tools/icon/": "icon",
    "bench/": "bench",
    "tests/": "tests",
}

# What the parts outside the fence show the parts above them; the rest of their files are
# their own business. The platform's parts show what their libraries' fences show.
UNFENCED_PUBLIC = {
    "resource_ids": {"resources/resource_ids.h"},
    "rc": {"tools/rc/rc_parser.h"},
    "icon": {"tools/icon/png_writer.h"},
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
        "display_module",
        "display_web",
        "fd_write",
        "win16",
    },
    "display": set(),
    "display_terminal": {"display", "fd_write"},
    # The boundary between the program and a display module, and the loader on its side.
    "display_module": {"display"},
    "display_x11": {"display", "display_module"},
    # The Wayland module names keys with the X11 display's table (xkbcommon's keysyms are X's).
    "display_wayland": {"display", "display_module", "display_x11"},
    "display_web": {"display"},
    "rc": {"resource_model"},
    "icon": {"rc", "display"},
    "bench": {"viewer", "crt"},
    "tests": set(PARTS.values()),  # tests may include what they test, internals too
}

# The viewer's one file written with the compiler's vector intrinsics.
INTRINSICS_USERS = {"document/scan_block.cpp"}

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


class Fence:
    """What the build's fence shows: each part's public headers, and the parts that share a
    library."""

    def __init__(self):
        self.public = {part: set(headers) for part, headers in UNFENCED_PUBLIC.items()}
        self.siblings = {}

    def allows(self, part, to, target):
        return target in self.public.get(to, ()) or to in self.siblings.get(part, ())


def read_fence(root, fence):
    """The fence from the links in every library's fence/LIBRARY/{public,own} folders, and a
    fault for each link that leads out of the tree."""
    found = Fence()
    faults = []
    real_root = os.path.realpath(root)
    if not os.path.isdir(fence):
        return found, [f"no fence at {fence}: configure the build first"]
    for library in sorted(os.listdir(fence)):
        parts = set()
        for kind in ("public", "own"):
            shown = os.path.join(fence, library, kind)
            for folder, dirs, files in os.walk(shown):
                dirs.sort()
                for name in sorted(files):
                    link = os.path.join(folder, name)
                    target = os.path.relpath(os.path.realpath(link), real_root)
                    target = target.replace(os.sep, "/")
                    part = part_of(target)
                    if target.startswith("../") or part is None:
                        faults.append(f"{library} shows {os.path.relpath(link, shown)}, "
                                      "which is no header of the tree")
                    elif kind == "public":
                        found.public.setdefault(part, set()).add(target)
                    else:
                        parts.add(part)
        for part in parts:
            found.siblings.setdefault(part, set()).update(parts)
    return found, faults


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


def check(root, fence):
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
                # library alone, never a header for windows, terminals or files. The scan's
                # vector engine alone also sees the compiler's own vector intrinsics
                # (<emmintrin.h>, ...), which are neither.
                intrinsics = path in INTRINSICS_USERS and re.fullmatch(r"[a-z]*intrin\.h", name)
                if part == "viewer" and not intrinsics and (name.endswith(".h") or "/" in name):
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
            elif not fence.allows(part, to, target) and part != "tests":
                faults.append(f'{where}: "{name}" is internal to {to}, not for {part}')
    for path, target in sorted(EXCEPTIONS - used_exceptions):
        faults.append(f"{path} no longer includes {target}: take it off the exceptions")
    cycle = find_cycle(folders)
    if cycle:
        faults.append("the folders include each other in a cycle: " + " -> ".join(cycle))
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    root, fence = sys.argv[1:]
    found, faults = read_fence(root, fence)
    faults += check(root, found)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} wrong include(s); the allowed arrows are in {__file__}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
