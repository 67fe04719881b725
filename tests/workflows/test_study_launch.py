#!/usr/bin/env python3
"""What a study checks when it is launched, and what a failed rerun leaves.

    test_study_launch.py --bin BUILD

- A scenario's override that its deck cannot take (a misspelt source name, a value too wide for
  its columns) stops the launch with the scenario and the fault, before anything is made.
- A rerun whose new deck cannot be made (the year's met file replaced by one of another year)
  fails and leaves the run's earlier deck and results together, byte for byte.
Exits 77 (a skip) without snakemake.
"""

import argparse
import os
import shutil
import subprocess
import sys

from study_checks import SKIP, Checks

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
checks = Checks()
check = checks.check


STUDY = """\
[study]
name = "one week"
out = "out"
[[years]]
year = 1988
met = "given.bin"
[[scenarios]]
name = "taller"
deck = "deck.txt"
{sources}
"""
TALLER = '[[scenarios.sources]]\nsource = "BOILER HOUSE"\nheight_m = 45.0\n'


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    a = ap.parse_args(argv)
    if shutil.which("snakemake") is None:
        print("SKIP: snakemake is not installed (Debian package snakemake)")
        return SKIP
    b = os.path.abspath(a.bin)
    with checks.scratch("kv-study-launch.") as tmp:
        shutil.copy(os.path.join(ROOT, "examples", "flat-week", "deck.txt"), tmp)
        table = os.path.join(ROOT, "examples", "flat-week", "met.table")

        def met_file(yy):
            subprocess.run([os.path.join(b, "kestravon-met"), "--surface", "14732", yy, "--mixing", "14735", yy,
                            table, os.path.join(tmp, "given.bin")], check=True, capture_output=True)

        def launch(sources):
            with open(os.path.join(tmp, "study.toml"), "w") as f:
                f.write(STUDY.format(sources=sources))
            return subprocess.run([os.path.join(b, "kestravon-study"), os.path.join(tmp, "study.toml"), "--jobs", "2"],
                                  capture_output=True, text=True)

        met_file("88")
        out = os.path.join(tmp, "out")
        for bad, said, where in (
                (TALLER.replace("BOILER HOUSE", "BOILR HOUSE"), "no source named 'BOILR HOUSE'", "scenario taller"),
                (TALLER.replace("height_m = 45.0", "so2_gs = 123456789.0"), "does not fit in the 8 columns",
                 "scenario taller"),
                (TALLER.replace("height_m", "heigth_m"), "unknown key (did you mean height_m?)",
                 "scenarios[0].sources[0].heigth_m")):
            r = launch(bad)
            check(r.returncode == 1 and said in r.stderr and where in r.stderr and not os.path.exists(out),
                  f"a bad override is not stopped at launch ({said}): exit {r.returncode}, {r.stderr[-600:]}")

        r = launch(TALLER)
        check(r.returncode == 0, f"the study: exit {r.returncode}: {r.stderr[-3000:]}")
        run = os.path.join(out, "runs", "1988", "taller")
        kept = {}
        for f in ("deck.txt", "report.txt", "hourly.bin", "period.bin"):
            with open(os.path.join(run, f), "rb") as fh:
                kept[f] = fh.read()
        check(b"BOILER HOUSE   -0.50    0.30   12.00    4.00   45.00" in kept["deck.txt"],
              "the taller scenario's deck has the boiler house at 45 m")

        # The weather of another year under the same name: the new deck cannot be made.
        met_file("89")
        r = launch(TALLER)
        check(r.returncode != 0 and "carries the years 89 and 89, not 88" in r.stderr,
              f"a met file of another year: exit {r.returncode}, {r.stderr[-1500:]}")
        for f, data in kept.items():
            p = os.path.join(run, f)
            now = open(p, "rb").read() if os.path.exists(p) else None
            check(now == data, f"after the failed rerun {f} is {'gone' if now is None else 'changed'}")
        print("launch checks and a failed rerun: the overrides are refused at launch, the earlier deck and "
              "results stay together")
    return checks.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
