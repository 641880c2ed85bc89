#!/usr/bin/env python3
"""Runs scripts/check-format.py on small trees laid out by the repository's own .clang-format: a
sound one passes, and a file with a wrong indent fails the check with its name and line, whether
the tree is a git checkout or a plain folder."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(REPOSITORY, "scripts", "check-format.py")

SOUND = {
    "src/foundation/Sum.h": "#pragma once\n\nnamespace quenla {\nint sum(int a, int b);\n}"
                            " // namespace quenla\n",
    "src/foundation/Sum.cpp": '#include "foundation/Sum.h"\n\nnamespace quenla {\n\n'
                              "int sum(int a, int b)\n{\n    return a + b;\n}\n\n"
                              "} // namespace quenla\n",
}
# Two spaces where the project indents by four, on the body's one line.
WRONG_INDENT = SOUND["src/foundation/Sum.cpp"].replace("    return", "  return")


class CheckFormatTest(unittest.TestCase):
    def run_check(self, files, git=False):
        with tempfile.TemporaryDirectory() as root:
            shutil.copy(os.path.join(REPOSITORY, ".clang-format"), root)
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as stream:
                    stream.write(text)
            if git:
                subprocess.run(["git", "init", "-q", root], check=True)
                subprocess.run(["git", "-C", root, "add", "."], check=True)
            result = subprocess.run([sys.executable, SCRIPT, "--source-dir", root],
                                    capture_output=True, text=True)
            return result.returncode, result.stdout + result.stderr

    def test_a_formatted_tree_passes(self):
        for git in (False, True):
            with self.subTest(git=git):
                code, output = self.run_check(SOUND, git=git)
                self.assertEqual(code, 0, output)

    def test_a_wrong_indent_fails_with_the_file_and_line(self):
        files = dict(SOUND, **{"src/foundation/Sum.cpp": WRONG_INDENT})
        for git in (False, True):
            with self.subTest(git=git):
                code, output = self.run_check(files, git=git)
                self.assertEqual(code, 1, output)
                self.assertRegex(output, r"src/foundation/Sum\.cpp:[67]: differs")
                self.assertNotIn("Sum.h", output)

    def test_an_untracked_file_of_a_checkout_is_not_checked(self):
        with tempfile.TemporaryDirectory() as root:
            shutil.copy(os.path.join(REPOSITORY, ".clang-format"), root)
            for path, text in SOUND.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as stream:
                    stream.write(text)
            subprocess.run(["git", "init", "-q", root], check=True)
            subprocess.run(["git", "-C", root, "add", "."], check=True)
            with open(os.path.join(root, "scratch.cpp"), "w", encoding="utf-8") as stream:
                stream.write("int  x;\n")
            result = subprocess.run([sys.executable, SCRIPT, "--source-dir", root],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
