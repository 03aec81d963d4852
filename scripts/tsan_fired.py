#!/usr/bin/env python3
"""Reads the ThreadSanitizer logs of the test command's third tree (one a process): prints
every report, and every suppression that fired with its count summed over the processes.
Fails on a report, and on a fired suppression, since scripts/tsan.supp keeps none: a
suppression can only be added with a way to see that its reports hold no frame of ours.

  tsan_fired.py <log folder>"""

import collections
import glob
import os
import re
import sys


def main():
    folder = sys.argv[1]
    fired = collections.Counter()
    reports = 0
    for path in sorted(glob.glob(os.path.join(folder, "tsan.*"))):
        text = open(path, errors="replace").read()
        if "WARNING: ThreadSanitizer" in text:
            reports += text.count("WARNING: ThreadSanitizer")
            print(f"== {os.path.basename(path)}\n{text}")
        # "ThreadSanitizer: Matched 3 suppressions (pid=...):" then "3 race:name" lines.
        for block in re.findall(r"Matched \d+ suppressions[^\n]*\n((?:\s*\d+ \S+:\S+\n?)+)", text):
            for count, what in re.findall(r"(\d+) (\S+:\S+)", block):
                fired[what] += int(count)
    for what, count in fired.most_common():
        print(f"tsan: suppression {what} fired {count} times")
    print(f"tsan: {reports} reports, {sum(fired.values())} suppressed")
    return 1 if reports or fired else 0


if __name__ == "__main__":
    sys.exit(main())
