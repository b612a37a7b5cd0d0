#!/usr/bin/env python3
"""Compiles sources once more with the build's own command (from its
compile_commands.json) and -Werror, throwing the object away: a warning the
build prints for them fails the test.

Usage: compile_clean.py <compile_commands.json> <source>...
"""
import json
import os
import shlex
import subprocess
import sys


def main():
    database, sources = sys.argv[1], [os.path.realpath(s) for s in sys.argv[2:]]
    with open(database) as f:
        entries = {os.path.realpath(e["file"]): e for e in json.load(f)}
    failed = 0
    for source in sources:
        entry = entries.get(source)
        if entry is None:
            print("FAILED: %s is not in %s" % (source, database))
            failed += 1
            continue
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        if "-o" in args:
            args[args.index("-o") + 1] = os.devnull
        args.append("-Werror")
        made = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
        if made.returncode != 0:
            print("FAILED: %s:\n%s" % (source, made.stderr))
            failed += 1
        else:
            print("clean: %s" % source)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
