#!/usr/bin/env python3
"""The include check on a small tree of its own and its fence: the tree as it stands passes,
and each wrong include planted in it, or header taken from the fence, is reported, naming the
file, the line and the rule it breaks."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

# A few files of each layer, every include among them allowed.
TREE = {
    "shell/platform/include/win16.h": "",
    "shell/platform/platform.h": '#include "display/driver.h"\n',
    "shell/platform/display/driver.h": "#include <vector>\n",
    "shell/platform/display/terminal/output.h": '#include "display/driver.h"\n',
    "shell/platform/display/terminal/display.h": '#include "display/terminal/output.h"\n',
    "shell/platform/display/vk.h": "",
    "shell/platform/display/terminal/input.cpp": '#include "display/vk.h"\n',
    "shell/platform/display/x11/keys.cpp": '#include "display/vk.h"\n',
    "shell/platform/user/user_internal.h": '#include "display/driver.h"\n#include "win16.h"\n',
    "shell/platform/user/window.cpp": '#include "user/user_internal.h"\n'
    '#include "gdi/gdi_internal.h"\n',
    "shell/platform/gdi/gdi_internal.h": '#include "display/driver.h"\n',
    "shell/platform/resources/resources.h": '#include "display/driver.h"\n#include "win16.h"\n',
    "shell/platform/startup/startup.cpp": '#include "display/terminal/display.h"\n'
    '#include "platform.h"\n',
    "view/view.h": '#include "win16.h"\n',
    "view/paint.cpp": '#include "view/view.h"\n#include <cstdint>\n',
    "document/scan_block.cpp": "#include <immintrin.h>\n",
    "tools/rc/rc_parser.h": '#include "resources/resources.h"\n',
    "tests/a/a.h": '#include "user/user_internal.h"\n',
    "tests/b/b.h": '#include "a/a.h"\n',
}

# The libraries' headers as the build's fence holds them: links under each library's public
# and own folders, named from the library's root. USER and GDI are one library.
FENCE = {
    "kelx_win16_api": ("shell/platform/include", ["win16.h"], []),
    "kelx_display": ("shell/platform", ["display/driver.h", "display/vk.h"], []),
    "kelx_display_terminal": ("shell/platform", ["display/terminal/display.h"],
                              ["display/terminal/output.h"]),
    "kelx_user": ("shell/platform", ["platform.h"],
                  ["user/user_internal.h", "gdi/gdi_internal.h"]),
    "kelx_resource_model": ("shell/platform", ["resources/resources.h"], []),
}

# Lines added to the tree, and what the check must say of them.
CASES = [
    ("USER's internals in the viewer",
     {"view/paint.cpp": '#include "user/user_internal.h"\n'},
     'view/paint.cpp:3: viewer may not include user ("user/user_internal.h")'),
    ("win16.h in a display",
     {"shell/platform/display/driver.h": '#include "win16.h"\n'},
     'shell/platform/display/driver.h:2: display may not include win16 ("win16.h")'),
    ("USER in the resource compiler",
     {"tools/rc/rc_parser.h": '#include "user/user_internal.h"\n'},
     'tools/rc/rc_parser.h:2: rc may not include user'),
    ("a display's internals in the startup code",
     {"shell/platform/startup/startup.cpp": '#include "display/terminal/output.h"\n'},
     '"display/terminal/output.h" is internal to display_terminal, not for startup'),
    ("USER from below it",
     {"shell/platform/display/terminal/output.h": '#include "platform.h"\n'},
     "display_terminal may not include user"),
    ("a host header in the viewer",
     {"view/paint.cpp": "#include <unistd.h>\n"},
     "view/paint.cpp:3: the viewer includes the system header <unistd.h>"),
    ("vector intrinsics outside the scan's engine",
     {"view/paint.cpp": "#include <emmintrin.h>\n"},
     "view/paint.cpp:3: the viewer includes the system header <emmintrin.h>"),
    ("an include that names nothing",
     {"view/paint.cpp": '#include "view/gone.h"\n'},
     'view/paint.cpp:3: "view/gone.h" is no file of the tree'),
    ("folders that include each other",
     {"tests/a/a.h": '#include "b/b.h"\n'},
     "the folders include each other in a cycle: tests/a -> tests/b -> tests/a"),
]


# Changes to the fence (a library's root, public and own headers), and what the check must
# say of them.
FENCE_CASES = [
    ("a header the fence no longer shows",
     {"kelx_user": ("shell/platform", [], ["user/user_internal.h", "gdi/gdi_internal.h"])},
     'shell/platform/startup/startup.cpp:2: "platform.h" is internal to user, not for startup'),
    ("GDI in a library of its own",
     {"kelx_user": ("shell/platform", ["platform.h"], ["user/user_internal.h"]),
      "kelx_gdi": ("shell/platform", [], ["gdi/gdi_internal.h"])},
     'shell/platform/user/window.cpp:2: "gdi/gdi_internal.h" is internal to gdi, not for user'),
    ("a link to a file outside the tree",
     {"kelx_display_x11": ("..", ["elsewhere.h"], [])},
     "kelx_display_x11 shows elsewhere.h, which is no header of the tree"),
]


def write_tree(root, extra, fence_changes=None):
    for path, text in TREE.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text + extra.get(path, ""))
    fence = dict(FENCE, **(fence_changes or {}))
    for library, (base, public, own) in fence.items():
        for kind, headers in (("public", public), ("own", own)):
            for header in headers:
                link = os.path.join(root, "build", "fence", library, kind, header)
                os.makedirs(os.path.dirname(link), exist_ok=True)
                os.symlink(os.path.join(root, base, header), link)


def run_check(root):
    fence, faults = check_includes.read_fence(root, os.path.join(root, "build", "fence"))
    return faults + check_includes.check(root, fence)


class IncludeCheck(unittest.TestCase):
    def test_the_tree_as_it_stands_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {})
            self.assertEqual(run_check(root), [])

    def test_each_wrong_include_is_reported(self):
        for name, extra, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, extra)
                self.assert_one_fault(run_check(root), expected)

    def test_the_fence_is_what_is_public(self):
        for name, changes, expected in FENCE_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, {}, changes)
                self.assert_one_fault(run_check(root), expected)

    def test_a_tree_without_its_fence_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {})
            _, faults = check_includes.read_fence(root, os.path.join(root, "none"))
            self.assertEqual(len(faults), 1, faults)
            self.assertIn("no fence at", faults[0])

    def assert_one_fault(self, faults, expected):
        self.assertTrue(any(expected in f for f in faults),
                        f"expected {expected!r} among {faults!r}")
        self.assertEqual(len(faults), 1, faults)

    def test_an_exception_no_longer_needed_is_reported(self):
        allowed = ("shell/platform/display/x11/keys.cpp", "shell/platform/include/win16.h")
        saved = check_includes.EXCEPTIONS
        check_includes.EXCEPTIONS = {allowed}
        try:
            with tempfile.TemporaryDirectory() as root:
                write_tree(root, {})
                self.assertEqual(run_check(root), [
                    "shell/platform/display/x11/keys.cpp no longer includes "
                    "shell/platform/include/win16.h: take it off the exceptions"])
        finally:
            check_includes.EXCEPTIONS = saved

if __name__ == "__main__":
    unittest.main()
