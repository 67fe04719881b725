#!/usr/bin/env python3
"""Compares two folders of the model's outputs (for example tests/golden/examples before and after
a change that is meant to move last digits) and says how much moved:

    compare_outputs.py OLD NEW

For every file of either folder, by its path below the folder:
  text (reports, SVG): the lines that differ, and of their numbers how many differ, by how much
      (relative), and by how many units of their last printed digit;
  CSV (the dumps of units 12 and 13): the values that differ and by how much;
  other files (binary): the bytes that differ.
Exits 0 whatever it finds; it only tells.
"""

import os
import re
import sys

NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[EeDd][-+]?\d+)?")


def files_below(top):
    out = set()
    for root, _, names in os.walk(top):
        for n in names:
            out.add(os.path.relpath(os.path.join(root, n), top))
    return out


def last_digit_units(a, b):
    """How many units of the last printed digit separate two printed numbers of one field."""
    if "." not in a or "." not in b or re.search("[EeDd]", a + b):
        return None
    da, db = len(a.split(".")[1]), len(b.split(".")[1])
    if da != db:
        return None
    return abs(round((float(b) - float(a)) * 10 ** da))


class Moves:
    def __init__(self):
        self.count = 0
        self.max_rel = 0.0
        self.max_abs = 0.0
        self.max_units = 0

    def add(self, old, new, units=None):
        self.count += 1
        d = abs(new - old)
        self.max_abs = max(self.max_abs, d)
        if old != 0:
            self.max_rel = max(self.max_rel, d / abs(old))
        if units is not None:
            self.max_units = max(self.max_units, units)

    def text(self, what):
        if self.count == 0:
            return "no %s differ" % what
        s = "%d %s differ, at most %.2g relative (%.3g absolute)" % (
            self.count, what, self.max_rel, self.max_abs)
        if self.max_units:
            s += ", at most %d in the last printed digit" % self.max_units
        return s


def compare_text(old, new):
    a = old.decode("latin-1").split("\n")
    b = new.decode("latin-1").split("\n")
    if len(a) != len(b):
        return "%d lines against %d: the layouts differ" % (len(a), len(b))
    lines, numbers, other = 0, Moves(), 0
    for x, y in zip(a, b):
        if x == y:
            continue
        lines += 1
        nx, ny = NUMBER.findall(x), NUMBER.findall(y)
        if len(nx) != len(ny) or NUMBER.sub("#", x) != NUMBER.sub("#", y):
            other += 1
            continue
        for p, q in zip(nx, ny):
            if p != q:
                fp, fq = (float(v.replace("D", "E").replace("d", "e")) for v in (p, q))
                numbers.add(fp, fq, last_digit_units(p, q))
    s = "%d of %d lines differ; %s" % (lines, len(a), numbers.text("numbers"))
    if other:
        s += "; %d lines differ otherwise" % other
    return s


def compare_csv(old, new):
    a = old.decode().splitlines()
    b = new.decode().splitlines()
    if len(a) != len(b) or (a and a[0] != b[0]):
        return "the tables differ in shape"
    cells, moves = 0, Moves()
    for x, y in zip(a[1:], b[1:]):
        for p, q in zip(x.split(","), y.split(",")):
            cells += 1
            if p != q:
                moves.add(float(p), float(q))
    return "%s of %d" % (moves.text("values"), cells)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    old_top, new_top = sys.argv[1:]
    for rel in sorted(files_below(old_top) | files_below(new_top)):
        po, pn = os.path.join(old_top, rel), os.path.join(new_top, rel)
        if not os.path.exists(po) or not os.path.exists(pn):
            print("%s: only in %s" % (rel, old_top if os.path.exists(po) else new_top))
            continue
        with open(po, "rb") as f:
            old = f.read()
        with open(pn, "rb") as f:
            new = f.read()
        if old == new:
            print("%s: identical" % rel)
        elif rel.endswith(".csv"):
            print("%s: %s" % (rel, compare_csv(old, new)))
        elif rel.endswith((".txt", ".svg", ".md")):
            print("%s: %s" % (rel, compare_text(old, new)))
        else:
            n = sum(1 for x, y in zip(old, new) if x != y) + abs(len(old) - len(new))
            print("%s: %d of %d bytes differ" % (rel, n, max(len(old), len(new))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
