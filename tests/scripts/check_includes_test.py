#!/usr/bin/env python3
"""Runs scripts/check-includes.py on small trees of its own: a sound one, and one wrong include or
link at a time, each of which must fail the check with a message that names the file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-includes.py")

# A sound tree: domain uses foundation, the queue (services) uses domain and sees foundation
# through domain's public link, and a screen (ui) uses the queue and a private helper of its own.
SOUND_FILES = {
    "src/foundation/Json.h": "#pragma once\n#include <QString>\n",
    "src/foundation/Json.cpp": '#include "foundation/Json.h"\n',
    "src/domain/Voice.h": '#pragma once\n#include "foundation/Json.h"\n',
    "src/queue/Queue.h": '#pragma once\n#include "domain/Voice.h"\n',
    "src/queue/Queue.cpp": '#include "queue/Queue.h"\n#include "foundation/Json.h"\n',
    "src/reporting/Log.h": "#pragma once\n",
    "src/ui/list/ListView.h": '#pragma once\n#include "queue/Queue.h"\n',
    "src/ui/list/ListView.cpp": '#include "ListView.h"\n#include "reporting/Log.h"\n#include <vector>\n',
    "tests/ui/list/ListViewTest.cpp": '#include "ui/list/ListView.h"\n#include "support/Env.h"\n',
    "tests/support/Env.h": "#pragma once\n",
}

# name: (folder, sources, links, public links)
SOUND_TARGETS = {
    "quenla_foundation": ("src/foundation", ["Json.h", "Json.cpp"], ["Qt6::Core"], ["Qt6::Core"]),
    "quenla_domain": ("src/domain", ["Voice.h"], ["quenla_foundation"], ["quenla_foundation"]),
    "quenla_reporting": ("src/reporting", ["Log.h"], [], []),
    "quenla_queue": ("src/queue", ["Queue.h", "Queue.cpp"], ["quenla_domain"], ["quenla_domain"]),
    "quenla_ui_list": ("src/ui/list", ["ListView.h", "ListView.cpp"],
                       ["quenla_queue", "quenla_reporting"], ["quenla_queue"]),
    "test_ui_list": ("tests/ui/list", ["ListViewTest.cpp"], ["quenla_ui_list"], []),
}


class CheckIncludesTest(unittest.TestCase):
    def run_check(self, files=None, targets=None):
        files = dict(SOUND_FILES, **(files or {}))
        targets = dict(SOUND_TARGETS, **(targets or {}))
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as stream:
                    stream.write(text)
            graph = os.path.join(root, "targets.tsv")
            with open(graph, "w", encoding="utf-8") as stream:
                for name, (folder, sources, links, public) in targets.items():
                    absolute = [os.path.join(root, folder, source) for source in sources]
                    stream.write("\t".join([name, os.path.join(root, folder), ";".join(absolute),
                                            ";".join(links), ";".join(public)]) + "\n")
            result = subprocess.run([sys.executable, SCRIPT, "--source-dir", root,
                                     "--targets", graph],
                                    capture_output=True, text=True, check=False)
            return result.returncode, result.stdout

    def test_sound_tree_passes(self):
        code, output = self.run_check()
        self.assertEqual(output, "")
        self.assertEqual(code, 0)

    def test_wrong_includes_and_links_fail(self):
        cases = [
            ("a lower layer includes a higher one",
             {"src/domain/Voice.h": '#pragma once\n#include "queue/Queue.h"\n'},
             {"quenla_domain": ("src/domain", ["Voice.h"], ["quenla_foundation", "quenla_queue"],
                                ["quenla_foundation", "quenla_queue"])},
             "src/domain/Voice.h:2: quenla_domain includes src/queue/Queue.h: services is above domain"),
            ("a header of a module the target does not link",
             {"src/queue/Queue.cpp": '#include "queue/Queue.h"\n#include "reporting/Log.h"\n'},
             {},
             "src/queue/Queue.cpp:2: quenla_queue includes src/reporting/Log.h of quenla_reporting, "
             "which it does not link"),
            ("a module seen only through another module's private link",
             {"tests/ui/list/ListViewTest.cpp": '#include "reporting/Log.h"\n'},
             {},
             "tests/ui/list/ListViewTest.cpp:1: test_ui_list includes src/reporting/Log.h of "
             "quenla_reporting, which it does not link"),
            ("an include of the same layer written beside the file but owned elsewhere",
             {"src/ui/list/ListView.cpp": '#include "../../foundation/Json.h"\n#include "../../reporting/Log.h"\n'},
             {"quenla_ui_list": ("src/ui/list", ["ListView.h", "ListView.cpp"], ["quenla_queue"],
                                 ["quenla_queue"])},
             "src/ui/list/ListView.cpp:2: quenla_ui_list includes src/reporting/Log.h of "
             "quenla_reporting, which it does not link"),
            ("a link against the layer order",
             {},
             {"quenla_reporting": ("src/reporting", ["Log.h"], ["quenla_ui_list"], [])},
             "quenla_reporting (services) links quenla_ui_list (ui), a higher layer"),
            ("the command-line client linking past the spool's modules",
             {"src/cli/main.cpp": '#include "queue/Queue.h"\n'},
             {"quenla_cli": ("src/cli", ["main.cpp"], ["quenla_foundation", "quenla_queue"], [])},
             "quenla_cli links quenla_queue (src/queue); it may link only foundation, "
             "automation/protocol"),
            ("a top folder without a layer",
             {"src/gadgets/Gadget.h": "#pragma once\n"},
             {"quenla_gadgets": ("src/gadgets", ["Gadget.h"], [], [])},
             "src/gadgets/ has no layer"),
        ]
        for description, files, targets, expected in cases:
            with self.subTest(description):
                code, output = self.run_check(files, targets)
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
