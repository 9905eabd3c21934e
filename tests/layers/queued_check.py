#!/usr/bin/env python3
"""Fails on a model continuing after background work other than through a queued call.

QFuture::then(context, ...) runs its continuation at once, inside the call
that attaches it, when the work has already finished: a model would then
publish a result inside the call that started the work. Models continue
through inBackground() (VantoroKit/Components/InBackground.h), which always
posts. This check reads the application's C++ files and prints each line
that attaches a continuation with then().

Usage: queued_check.py [--root DIR]; exits 1 when it printed a line.
"""
import argparse
import os
import re
import sys

FOLDERS = ["VantoroKit", "Vantoro", "VantoroAgent", "VantoroWidget"]
SOURCES = (".h", ".hpp", ".cpp", ".cc")
THEN = re.compile(r"\.then\s*\(")
EXEMPT = {"VantoroKit/Components/InBackground.h"}


def offending(root):
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root)
                if rel in EXEMPT:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        code = line.split("//", 1)[0]
                        if THEN.search(code):
                            yield f"{rel}:{number}: continues with then(); use inBackground(): {line.strip()}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    args = parser.parse_args()
    found = list(offending(args.root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
