#!/usr/bin/env python3
"""The include check on small trees made in a temporary folder: each case
plants includes and names the problems the check must find (none for a tree
that keeps to the layers)."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_check.py")

# Files present in every tree; a case adds "file: included path" lines.
BASE = [
    "Platform/Files/Paths.h",
    "PlimsekKit/Shell.h",
    "VantoroShared/HelperScript.h",
    "VantoroKit/Core/FS.h",
    "VantoroKit/Admin/Admin.h",
    "VantoroKit/Components/Tool.h",
    "VantoroKit/Components/ListRows.h",
    "VantoroKit/Startup/BackgroundModel.h",
    "VantoroKit/Startup/StartupJob.h",
    "VantoroKit/Security/SecurityModel.h",
    "VantoroKit/Junk/JunkScanner.h",
    "VantoroKit/Junk/JunkModel.h",
    "VantoroKit/Junk/JunkList.h",
    "VantoroKit/AutoClean/AutoClean.h",
    "VantoroKit/Widget/WidgetFeed.h",
    "VantoroKit/UI/AppStore.h",
    "VantoroKit/MenuBar/MenuBarExtra.h",
    "VantoroKit/MenuBar/MenuBarLabel.h",
    "VantoroKit/Monitor/SystemMonitor.h",
    "VantoroKit/Monitor/MonitorModel.h",
    "Vantoro/main.cpp",
    "VantoroAgent/main.cpp",
    "tests/TestEnv.h",
]

# Which files the models library and the QML module hold, besides the names.
CMAKE = {
    "VantoroKit/Junk/CMakeLists.txt": "target_sources(VantoroKit PRIVATE JunkScanner.h)\n"
                                      "if(VANTORO_UI)\n  target_sources(VantoroModels PRIVATE\n    JunkList.h  # rows\n  )\n"
                                      "endif()\n",
    "VantoroKit/UI/CMakeLists.txt": "vantoro_qml(\n  SOURCES AppStore.h\n  QML_FILES Main.qml\n)\n",
    "VantoroKit/MenuBar/CMakeLists.txt": "vantoro_qml(SOURCES MenuBarExtra.h)\n",
    "VantoroKit/Components/CMakeLists.txt": "target_sources(VantoroModels PRIVATE ListRows.h)\n",
}

CASES = [
    # (name, [(file, include)], allowed pairs text, expected substrings, one per problem line);
    # an include in <> is written so, any other in quotes
    ("downward includes pass",
     [("PlimsekKit/Shell.h", "Platform/Files/Paths.h"),
      ("VantoroShared/HelperScript.h", "PlimsekKit/Shell.h"),
      ("VantoroKit/Junk/JunkScanner.h", "VantoroKit/Core/FS.h"),
      ("VantoroKit/Junk/JunkScanner.h", "VantoroKit/Components/Tool.h"),
      ("VantoroKit/Components/Tool.h", "VantoroKit/Admin/Admin.h"),
      ("VantoroKit/UI/AppStore.h", "VantoroKit/MenuBar/MenuBarExtra.h"),
      ("VantoroKit/UI/AppStore.h", "VantoroKit/Junk/JunkScanner.h"),
      ("Vantoro/main.cpp", "VantoroKit/UI/AppStore.h"),
      ("tests/TestEnv.h", "Vantoro/main.cpp"),
      ("VantoroKit/Core/FS.h", "BuildInfo.h"),  # generated: not in the tree
      ("VantoroKit/Core/FS.h", "FS.h"),         # beside the file, its own area
      ("VantoroKit/Core/FS.h", "<vector>"),
      ("VantoroKit/Core/FS.h", "../../../outside.h"),
      ("VantoroKit/Junk/JunkModel.h", "VantoroKit/Junk/JunkScanner.h"),
      ("VantoroKit/Junk/JunkList.h", "JunkModel.h"),
      ("VantoroKit/UI/AppStore.h", "<VantoroKit/Junk/JunkModel.h>")],
     "", []),
    ("an include in angle brackets climbs",
     [("VantoroKit/Core/FS.h", "<VantoroKit/Junk/JunkScanner.h>")], "",
     ['VantoroKit/Core/FS.h:1: includes "VantoroKit/Junk/JunkScanner.h": Core (tier 0) includes Junk (tier 3)']),
    ("a relative include climbs",
     [("VantoroKit/Core/FS.h", "../Junk/JunkScanner.h"),
      ("PlimsekKit/Shell.h", "../VantoroShared/HelperScript.h")], "",
     ['VantoroKit/Core/FS.h:1: includes "VantoroKit/Junk/JunkScanner.h": Core (tier 0) includes Junk (tier 3)',
      "PlimsekKit may include only Platform, here VantoroShared"]),
    ("engine code and the agent include no model",
     [("VantoroKit/Junk/JunkScanner.h", "JunkModel.h"),
      ("VantoroKit/Junk/JunkScanner.h", "VantoroKit/Junk/JunkList.h"),
      ("VantoroKit/AutoClean/AutoClean.h", "<VantoroKit/Junk/JunkModel.h>"),
      ("VantoroAgent/main.cpp", "VantoroKit/Junk/JunkModel.h")],
     "AutoClean -> Junk: cleans the junk scan's safe items\n",
     ['VantoroKit/Junk/JunkScanner.h:1: includes "VantoroKit/Junk/JunkModel.h": engine code includes a model',
      'VantoroKit/Junk/JunkScanner.h:2: includes "VantoroKit/Junk/JunkList.h": engine code includes a model',
      'VantoroKit/AutoClean/AutoClean.h:1: includes "VantoroKit/Junk/JunkModel.h": engine code includes a model',
      "VantoroAgent/main.cpp:1: includes \"VantoroKit/Junk/JunkModel.h\": the agent includes a model"]),
    ("Platform includes nothing of ours",
     [("Platform/Files/Paths.h", "PlimsekKit/Shell.h")], "",
     ['Platform/Files/Paths.h:1: includes "PlimsekKit/Shell.h": Platform includes nothing of ours']),
    ("a library climbs to a higher one",
     [("PlimsekKit/Shell.h", "VantoroShared/HelperScript.h"),
      ("VantoroShared/HelperScript.h", "VantoroKit/Core/FS.h")], "",
     ["PlimsekKit may include only Platform, here VantoroShared",
      "VantoroShared may include only Platform, PlimsekKit, here VantoroKit"]),
    ("Core reaches up into a tool area",
     [("VantoroKit/Core/FS.h", "VantoroKit/Junk/JunkScanner.h")], "",
     ['VantoroKit/Core/FS.h:1: includes "VantoroKit/Junk/JunkScanner.h": Core (tier 0) includes Junk (tier 3)']),
    ("Admin reaches up into Components, a tool area into the shell",
     [("VantoroKit/Admin/Admin.h", "VantoroKit/Components/Tool.h"),
      ("VantoroKit/Widget/WidgetFeed.h", "VantoroKit/MenuBar/MenuBarExtra.h")], "",
     ["Admin (tier 1) includes Components (tier 2)", "Widget (tier 3) includes MenuBar (tier 4)"]),
    ("a tool area includes another without an allowed pair",
     [("VantoroKit/AutoClean/AutoClean.h", "VantoroKit/Junk/JunkScanner.h"),
      ("VantoroKit/AutoClean/AutoClean.h", "VantoroKit/Widget/WidgetFeed.h")],
     "AutoClean -> Junk: cleans the junk scan's safe items\n",
     ["tool area AutoClean includes tool area Widget, a pair not in allowed-pairs.txt"]),
    ("two areas include each other",
     [("VantoroKit/UI/AppStore.h", "VantoroKit/MenuBar/MenuBarExtra.h"),
      ("VantoroKit/MenuBar/MenuBarExtra.h", "VantoroKit/UI/AppStore.h")], "",
     ["VantoroKit/MenuBar and VantoroKit/UI include each other"]),
    ("an allowed pair in both directions is still a cycle",
     [("VantoroKit/Junk/JunkScanner.h", "VantoroKit/Widget/WidgetFeed.h"),
      ("VantoroKit/Widget/WidgetFeed.h", "VantoroKit/Junk/JunkScanner.h")],
     "Junk -> Widget: a\nWidget -> Junk: b\n",
     ["VantoroKit/Junk and VantoroKit/Widget include each other"]),
    ("library code includes a program or a test",
     [("VantoroKit/UI/AppStore.h", "Vantoro/main.cpp"),
      ("VantoroKit/Core/FS.h", "tests/TestEnv.h"),
      ("Vantoro/main.cpp", "VantoroAgent/main.cpp")], "",
     ["VantoroKit/UI includes program Vantoro", "VantoroKit/Core includes tests",
      "program Vantoro includes program VantoroAgent"]),
    ("a model includes another area's model",
     [("VantoroKit/Security/SecurityModel.h", "VantoroKit/Startup/BackgroundModel.h"),
      ("VantoroKit/Security/SecurityModel.h", "VantoroKit/Startup/StartupJob.h"),    # its engine: fine
      ("VantoroKit/Security/SecurityModel.h", "VantoroKit/Components/ListRows.h"),   # shared model part
      ("VantoroKit/UI/AppStore.h", "VantoroKit/Security/SecurityModel.h"),          # the app store makes it
      ("VantoroKit/MenuBar/MenuBarExtra.h", "VantoroKit/Startup/BackgroundModel.h")],
     "Security -> Startup: adware jobs are startup items\n"
     "model MenuBar -> Startup: shown in the menu\n",
     ['VantoroKit/Security/SecurityModel.h:1: includes "VantoroKit/Startup/BackgroundModel.h": '
      "a model of Security includes a model of Startup"]),
    ("the tray's label reads the monitor's engine, never its model",
     [("VantoroKit/MenuBar/MenuBarLabel.h", "VantoroKit/Monitor/SystemMonitor.h"),
      ("VantoroKit/Monitor/MonitorModel.h", "VantoroKit/Monitor/SystemMonitor.h"),
      ("VantoroKit/MenuBar/MenuBarExtra.h", "VantoroKit/Monitor/MonitorModel.h")], "",
     ["a model of MenuBar includes a model of Monitor"]),
    ("a model pair allowed needs a use",
     [], "model Security -> Startup: adware jobs are startup items\n",
     ["model Security -> Startup is allowed but no longer included"]),
    ("allowed pairs need a reason and a use",
     [], "Junk -> Widget\nAutoClean -> Junk: cleans the junk scan's safe items\n",
     ['expected "From -> To: reason"', "AutoClean -> Junk is allowed but no longer included"]),
]


def plant(root, includes, allowed):
    for path in BASE:
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        open(os.path.join(root, path), "w").close()
    for path, text in CMAKE.items():
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    for path, target in includes:
        with open(os.path.join(root, path), "a") as f:
            f.write(f"#include {target}\n" if target.startswith("<") else f'#include "{target}"\n')
    with open(os.path.join(root, "allowed-pairs.txt"), "w") as f:
        f.write(allowed)


def run(root):
    return subprocess.run([sys.executable, CHECK, "--root", root, "--allowed", os.path.join(root, "allowed-pairs.txt")],
                          capture_output=True, text=True)


class IncludeCheck(unittest.TestCase):
    def test_cases(self):
        for name, includes, allowed, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, includes, allowed)
                out = run(root)
                problems = [l for l in out.stdout.splitlines() if not l.endswith("problem(s) with the includes")]
                self.assertEqual(out.returncode, 1 if expected else 0, out.stdout + out.stderr)
                self.assertEqual(len(problems), len(expected), out.stdout)
                for want in expected:
                    self.assertTrue(any(want in l for l in problems), f"{want!r} not in:\n{out.stdout}")

    def test_counts_between_areas(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, [("VantoroKit/Junk/JunkScanner.h", "VantoroKit/Core/FS.h"),
                         ("VantoroKit/AutoClean/AutoClean.h", "VantoroKit/Core/FS.h"),
                         ("VantoroKit/Junk/JunkScanner.h", "Platform/Files/Paths.h")], "")
            out = subprocess.run([sys.executable, CHECK, "--root", root, "--counts"], capture_output=True, text=True)
            self.assertEqual(out.stdout.split("\n"), [
                "    1  VantoroKit/AutoClean -> VantoroKit/Core",
                "    1  VantoroKit/Junk -> Platform",
                "    1  VantoroKit/Junk -> VantoroKit/Core",
                ""])


if __name__ == "__main__":
    unittest.main()
