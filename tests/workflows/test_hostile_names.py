#!/usr/bin/env python3
"""A study whose every path and name holds what a shell would run: $(...), backticks, spaces,
both quotes and a line end.

    test_hostile_names.py --bin BUILD [--cluster slurm]

Locally the study folder, its input files and the results folder all carry such a name and the
study is made; on a cluster (through the Slurm profile) the input files and the study folder do,
while a results folder of such a name is refused at launch before anything is submitted. Either
way no command hidden in a name runs (no file PWNED appears), and scenario names with any of
these characters, or a line end after a good name, are refused. Exits 77 (a skip) without
snakemake.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

from study_checks import SKIP, Checks

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
EXAMPLE = os.path.join(ROOT, "examples", "study")
# Each piece would create PWNED in the folder the shell runs in.
HOSTILE = "q'\"$(touch PWNED)`touch PWNED` x;touch PWNED\nz"

checks = Checks()
check = checks.check


def study_text(name, out, obs, mix, deck):
    q = json.dumps  # a JSON string is a TOML basic string
    return f"""[study]
name = {q(name)}
out = {q(out)}
[met]
surface_station = 14732
mixing_station = 14735
latitude = 51.45
longitude = 0.35
utc_offset = 0
seed = 1
[[years]]
year = 1988
observations = {q(obs)}
mixing_heights = {q(mix)}
[[scenarios]]
name = "{{scenario}}"
deck = {q(deck)}
"""


def pwned(tmp):
    return [os.path.join(d, f) for d, _, fs in os.walk(tmp) for f in fs if f == "PWNED"]


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--cluster")
    a = ap.parse_args(argv)
    if shutil.which("snakemake") is None:
        print("SKIP: snakemake is not installed (Debian package snakemake)")
        return SKIP
    launcher = os.path.join(os.path.abspath(a.bin), "kestravon-study")
    with checks.scratch("kv-hostile.") as tmp:
        st = os.path.join(tmp, "study " + HOSTILE)
        os.makedirs(st)
        obs, mix, deck = ("obs " + HOSTILE + ".csv", "mix " + HOSTILE + ".csv", "deck " + HOSTILE + ".txt")
        shutil.copy(os.path.join(EXAMPLE, "observations-1988.csv"), os.path.join(st, obs))
        shutil.copy(os.path.join(EXAMPLE, "mixing-1988.csv"), os.path.join(st, mix))
        shutil.copy(os.path.join(ROOT, "examples", "flat-week", "deck.txt"), os.path.join(st, deck))
        text = study_text("names " + HOSTILE, "out " + HOSTILE, obs, mix, deck)
        study = os.path.join(st, "study.toml")

        def launch(scenario, *extra):
            with open(study, "w") as f:
                f.write(text.replace("{scenario}", json.dumps(scenario)[1:-1]))
            cluster = ["--cluster", a.cluster, "--jobs", "2"] if a.cluster else ["--jobs", "2"]
            return subprocess.run([launcher, study, *cluster, *extra], capture_output=True, text=True, cwd=st)

        # Scenario names become folder names: each hostile piece is refused, as is a line end
        # after a good name.
        for bad in ["to day", "today\n", "a$(touch PWNED)", "a`touch PWNED`", "a'b", 'a"b', "a;b"]:
            r = launch(bad)
            check(r.returncode == 1 and "cannot name a folder" in r.stderr,
                  f"scenario name {bad!r}: exit {r.returncode}, {r.stderr.strip()[-300:]}")

        if a.cluster:
            # The results folder's path goes through the submitting shell: refused, nothing made.
            r = launch("today")
            out = os.path.join(st, "out " + HOSTILE)
            check(r.returncode == 1 and "through a shell" in r.stderr and not os.path.exists(out),
                  f"a hostile results folder on a cluster: exit {r.returncode}, {r.stderr.strip()[-300:]}")
            safe_out = os.path.join(tmp, "out")
            r = launch("today", "--out", safe_out)
        else:
            safe_out = os.path.join(st, "out " + HOSTILE)
            r = launch("today")
        check(r.returncode == 0, f"the study: exit {r.returncode}:\n{r.stderr[-4000:]}")
        report = os.path.join(safe_out, "runs", "1988", "today", "report.txt")
        check(os.path.isfile(report) and os.path.getsize(report) > 0, f"no report at {report}")
        stats = os.path.join(safe_out, "study.csv")
        check(os.path.isfile(stats), f"no study table at {stats}")
        found = pwned(tmp) + pwned(os.getcwd())
        check(not found, f"a command hidden in a name ran: {found}")
        print(f"hostile names ({'through ' + a.cluster if a.cluster else 'locally'}): "
              f"the study is made in {safe_out!r}, no name ran")
    return checks.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
