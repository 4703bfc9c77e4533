#!/usr/bin/env python3
"""folder_includes.py on tiny trees made for each case."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "folder_includes.py")


class FolderIncludesTest(unittest.TestCase):
    def check(self, files, folders, search=(".",), expect_status=0):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            r = subprocess.run([sys.executable, SCRIPT, "--root", root, "--search", *search,
                                "--", *folders], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, timeout=30)
        self.assertEqual(r.returncode, expect_status, r.stdout + r.stderr)
        return r.stdout

    def test_one_way_arrows_pass_and_are_listed(self):
        out = self.check({"app/main.cpp": '#include "lib/a.h"\n#include <vector>\n',
                          "lib/a.h": '#include "base.h"\n',
                          "core/base.h": "",
                          "lib/a.cpp": '#include "lib/a.h"\n'},
                         ["app", "lib", "core"], search=[".", "core"])
        self.assertIn('app -> lib (app/main.cpp: #include "lib/a.h")', out)
        self.assertIn('lib -> core (lib/a.h: #include "base.h")', out)
        self.assertIn("no cycle among 3 folders", out)

    def test_a_cycle_fails_and_names_each_arrow(self):
        out = self.check({"app/main.cpp": '#include "lib/a.h"\n',
                          "lib/a.cpp": '  #  include "app/uri.h"\n',
                          "lib/a.h": "",
                          "app/uri.h": ""},
                         ["app", "lib"], expect_status=1)
        self.assertIn("cycle: app -> lib -> app", out)
        self.assertIn('lib -> app: lib/a.cpp: #include "app/uri.h"', out)

    def test_a_cycle_through_three_folders_is_found(self):
        out = self.check({"a/x.h": '#include "b/y.h"\n', "b/y.h": '#include "c/z.h"\n',
                          "c/z.h": '#include "a/x.h"\n'}, ["a", "b", "c"], expect_status=1)
        self.assertIn("cycle: a -> b -> c -> a", out)

    def test_a_subfolder_counts_as_its_own_folder_only_when_named(self):
        files = {"comm/src/conn.cpp": '#include "linux/sock.h"\n',
                 "comm/src/linux/sock.h": '#include "owner.h"\n',
                 "comm/src/owner.h": ""}
        self.check(files, ["comm/src"], search=[".", "comm/src"])
        out = self.check(files, ["comm/src", "comm/src/linux"], search=[".", "comm/src"],
                         expect_status=1)
        self.assertIn("cycle: comm/src -> comm/src/linux -> comm/src", out)

    def test_includes_that_resolve_to_no_file_of_the_tree_are_no_arrows(self):
        self.check({"a/x.cpp": '#include "generated.h"\n#include "b/missing.h"\n',
                    "b/y.cpp": '#include "a/x.h"\n', "a/x.h": ""}, ["a", "b"])

    def test_a_missing_folder_is_an_error(self):
        self.check({"a/x.h": ""}, ["a", "nowhere"], expect_status=2)


if __name__ == "__main__":
    unittest.main()
