#!/usr/bin/env python3
"""Emission limits by superposition on a year of 25 sources and 180 receptors.

    limits_bench.py --build BUILD [--days N]

Writes the deck of the capacity case's first 25 stacks with the hourly file on (option 22) and
the year of weather of gen_case.py into BUILD/bench-limits, then times: the unit runs
(kestravon-limits prepare and run: 26 model runs side by side), loading the contributions and
solving the three problems against the 1-hour SO2 standard with a background of 5 ppb, and the
model's check of the common factor. The table is printed and left in
BUILD/limits-results.txt.
"""

import argparse
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_case  # noqa: E402

NSRC = 25


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--days", type=int, default=gen_case.DAYS)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    work = os.path.join(build, "bench-limits")
    os.makedirs(work, exist_ok=True)
    sources = gen_case.make_sources(random.Random(19880101))
    met, _, _ = gen_case.make_met(random.Random(42))
    options = gen_case.options_of()
    options[21] = 1  # 22: the hourly file, which holds the contributions
    with open(os.path.join(work, "met.table"), "w") as f:
        f.write(met)
    with open(os.path.join(work, "deck.txt"), "w") as f:
        f.write(gen_case.deck(["KESTRAVON LIMITS CASE: 25 STACKS, 180 RING RECEPTORS, A YEAR",
                               "THE FIRST 25 STACKS OF THE CAPACITY CASE, HOURLY FILE ON",
                               "SULFUR DIOXIDE, 24-HOUR PERIODS, 4-HOUR HALF-LIFE"],
                              a.days, NSRC, sources, options, gen_case.ring_elevations()))
    subprocess.run([os.path.join(build, "kestravon-met"), "met.table", "met.bin"], cwd=work,
                   check=True)
    limits = os.path.join(build, "kestravon-limits")
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    def timed(what, args):
        t = time.perf_counter()
        r = subprocess.run([limits] + args, cwd=work, check=True, capture_output=True, text=True)
        s = time.perf_counter() - t
        say("%-58s %8.2f s" % (what, s))
        return r

    say("KESTRAVON limits by superposition: %d sources x 180 receptors x %d days, %d CPUs"
        % (NSRC, a.days, os.cpu_count()))
    subprocess.run(["rm", "-rf", os.path.join(work, "units")], check=True)
    timed("prepare (26 decks)", ["prepare", "--dir", "units", "--deck", "deck.txt", "--met",
                                 "met.bin"])
    timed("unit runs, side by side (26 model runs of the year)", ["run", "--dir", "units"])
    common = ["--dir", "units", "--standard", "SO2-1h", "--background", "5ppb"]
    timed("superpose at the deck's rates (every receptor's design value)",
          ["superpose"] + common + ["--out", "superposed.csv"])
    r = timed("solve: largest common factor", ["solve"] + common + ["--out", "factor.csv"])
    for line in r.stderr.splitlines():
        say("    " + line)
    # The other two problems from a scenario below the common factor: every group at 30 % of
    # its rate.
    with open(os.path.join(work, "scenario.csv"), "w") as f:
        f.write("group,rate\n")
        for g in range(NSRC):
            f.write("%d,%r\n" % (g + 1, 0.3 * round(sources[g][3], 2)))
    common += ["--rates", "scenario.csv"]
    r = timed("solve: largest rate of group 1, the others at 30 %", ["solve"] + common +
              ["--rate", "1", "--out", "rate.csv"])
    for line in r.stderr.splitlines():
        say("    " + line)
    r = timed("solve: largest total of groups 1-5 in the ratio 1:2:3:4:5",
              ["solve"] + common + ["--total"] +
              sum([["--free", str(g), "--weight", "%d=%d" % (g, g)] for g in range(1, 6)], []) +
              ["--out", "total.csv"])
    for line in r.stderr.splitlines():
        say("    " + line)
    r = timed("solve the largest rate of group 1 with the model's check (2 runs)",
              ["solve"] + common + ["--rate", "1", "--check", "--out", "checked.csv"])
    for line in r.stderr.splitlines():
        say("    " + line)
    size = sum(os.path.getsize(os.path.join(root, f))
               for root, _, files in os.walk(os.path.join(work, "units"))
               for f in files if f == "hourly.bin")
    say("stored contributions (the runs' hourly files): %.1f MB" % (size / 1e6))
    with open(os.path.join(build, "limits-results.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
