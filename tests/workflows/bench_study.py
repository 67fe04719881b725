#!/usr/bin/env python3
"""Wall time of a study with 1, 4 and all cores against the sum of its runs' own times.

    bench_study.py --bin BUILD [--case example|capacity|both] [--reps N]

example   the example study (examples/study: 6 runs of a week each);
capacity  the capacity case of the benchmark (bench/gen_case.py: 250 sources, 180 receptors, a
          year) for three years (the same weather under three year numbers) x two scenarios
          (as it is, and every rate 1.1 times).

For each case the study is made from nothing with --jobs 1, 4 and the machine's core count
(the median of --reps launches each), and every step of every run is then made by hand, one after
the other, with the same commands the rules run, each timed on its own: their sum is the work
the engine has to schedule. (wall time with one core - sum) / steps is the engine's own cost per
step. Not a test: the figures go into bench/README.md.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "workflows", "study", "scripts"))
import study_description as sd  # noqa: E402


def timed(argv, **kw):
    """Wall time of one command; what it says is kept in memory and shown if it fails."""
    t = time.perf_counter()
    r = subprocess.run(argv, stdout=kw.pop("stdout", subprocess.PIPE), stderr=subprocess.PIPE, **kw)
    wall = time.perf_counter() - t
    if r.returncode != 0:
        sys.exit(f"{' '.join(argv)}: exit status {r.returncode}\n{r.stderr.decode(errors='replace')}")
    return wall


def example_case(tmp):
    ex = os.path.join(tmp, "examples")
    shutil.copytree(os.path.join(ROOT, "examples", "study"), os.path.join(ex, "study"))
    shutil.copytree(os.path.join(ROOT, "examples", "flat-week"), os.path.join(ex, "flat-week"))
    return os.path.join(ex, "study", "study.toml")


def capacity_case(tmp):
    case = os.path.join(tmp, "case")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_case.py"), case], check=True,
                   stdout=subprocess.PIPE)
    table = open(os.path.join(case, "met.table")).read().splitlines(keepends=True)
    years = []
    for year in (1988, 1989, 1990):
        yy = str(year % 100)
        with open(os.path.join(case, f"met-{year}.table"), "w") as f:
            for line in table:
                f.write(line if line.startswith("#") or not line.strip() else yy + line[line.index(" "):])
        years.append(f'[[years]]\nyear = {year}\nmet_table = "met-{year}.table"\n')
    study = os.path.join(case, "study.toml")
    with open(study, "w") as f:
        f.write('[study]\nname = "Capacity case, three years, two scenarios"\n'
                "[met]\nsurface_station = 14735\nmixing_station = 14735\n" + "".join(years) +
                '[[scenarios]]\nname = "base"\ndeck = "flat-full.deck"\n'
                '[[scenarios]]\nname = "more"\ndeck = "flat-full.deck"\nemission_factor = 1.1\n')
    return study


def by_hand(study_path, out, bin_dir, tmp):
    """Every step of every run again, one after the other, each timed: the met files, the decks
    written from descriptions, the run decks, the runs, the statistics, the summary pages and the
    GIS layers. Returns (sum of the steps, steps, sum of the model runs alone)."""
    s = sd.read_study(study_path, out=out)
    work = os.path.join(tmp, "hand")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    total, steps, model = 0.0, 0, 0.0
    for mid, r in s.mets.items():
        yy = str(r.year % 100)
        header = ["--surface", str(r.settings.get("surface_station", 0)), yy,
                  "--mixing", str(r.settings.get("mixing_station", 0)), yy]
        if r.kind == "table":
            argv = [os.path.join(bin_dir, "kestravon-met"), *header, r.inputs["table"], f"{work}/met-{r.year}.bin"]
        else:
            st = r.settings
            argv = [os.path.join(bin_dir, "kestravon-met"), "--observations", r.inputs["observations"],
                    "--mixing-heights", r.inputs["mixing_heights"], "--station", str(st["latitude"]),
                    str(st["longitude"]), str(st["utc_offset"]), "--year", str(r.year), "--seed",
                    str(st.get("seed", 1)), *header, f"{work}/met-{r.year}.bin"]
        total += timed(argv)
        steps += 1
    bases = {}
    for b in s.bases.values():
        if b.kind == "description":
            bases[b.id] = f"{work}/base-{b.id}.txt"
            with open(bases[b.id], "wb") as f:
                total += timed([os.path.join(bin_dir, "kestravon-deck"), b.path], stdout=f, cwd=os.path.dirname(b.path))
            steps += 1
        else:
            bases[b.id] = b.path
    stats_prog = os.path.join(bin_dir, "kestravon-stats")
    summary_prog = os.path.join(bin_dir, "kestravon-summary")
    gis_prog = os.path.join(bin_dir, "kestravon-gis")
    for run in s.runs:
        d = os.path.join(work, run.id.replace("/", "-"))
        os.makedirs(d)
        base = bases[run.base]
        with open(f"{d}/edits.toml", "w") as f:
            f.write(sd.run_edits(s, run, f"{work}/met-{run.year}.bin"))
        with open(f"{d}/deck.txt", "wb") as f:
            total += timed([os.path.join(bin_dir, "kestravon-deck"), "--edit", f"{d}/edits.toml", base], stdout=f)
        with open(f"{d}/deck.txt", "rb") as deck, open(f"{d}/report.txt", "wb") as rep:
            t = timed([os.path.join(bin_dir, "kestravon"), "--met", f"../met-{run.year}.bin", "--hourly", "hourly.bin",
                       "--period", "period.bin"],
                      stdin=deck, stdout=rep, cwd=d)
        total += t
        model += t
        steps += 2
        common = ["--deck", "deck.txt", "--met", f"../met-{run.year}.bin", "--hourly", "hourly.bin"]
        if os.access(stats_prog, os.X_OK):
            total += timed([stats_prog, *common, "--year", str(run.year), *s.stats_args, "--out", "stats.csv"], cwd=d)
            steps += 1
        if os.access(summary_prog, os.X_OK):
            total += timed([summary_prog, *common, "--period", "period.bin", "--year", str(run.year),
                            *s.stats_args, "--out", "summary.html"], cwd=d)
            steps += 1
        if s.gis and os.access(gis_prog, os.X_OK):
            total += timed([gis_prog, *common, "--period", "period.bin", "--year", str(run.year), *s.stats_args,
                            *run.gis, "--format", s.gis["format"], *s.gis["levels"], "--out", "results.gpkg"], cwd=d)
            steps += 1
    return total, steps, model


def bench(name, study, bin_dir, tmp, reps):
    cores = os.cpu_count() or 1
    rows = []
    out = os.path.join(tmp, f"out-{name}")
    for jobs in sorted({1, 4, cores}):
        walls = []
        for _ in range(reps):
            shutil.rmtree(out, ignore_errors=True)
            walls.append(timed([os.path.join(bin_dir, "kestravon-study"), study, "--out", out, "--jobs", str(jobs)]))
        rows.append((jobs, statistics.median(walls), min(walls)))
    total, steps, model = by_hand(study, out, bin_dir, tmp)
    runs = len(sd.read_study(study, out=out).runs)
    print(f"\n{name}: {runs} runs, {steps} steps; by hand one after the other: {total:.2f} s "
          f"(of which the model runs {model:.2f} s)")
    print(f"    {'cores':>5} {'median s':>9} {'min s':>7} {'x sum':>6}")
    for jobs, med, low in rows:
        print(f"    {jobs:>5} {med:9.2f} {low:7.2f} {med / total:6.2f}")
    one = rows[0][1]
    print(f"    engine cost per step (1 core): {(one - total) / steps * 1000:.0f} ms")


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--case", choices=["example", "capacity", "both"], default="both")
    ap.add_argument("--reps", type=int, default=3)
    a = ap.parse_args(argv)
    bin_dir = os.path.abspath(a.bin)
    tmp = tempfile.mkdtemp(prefix="kv-study-bench.")
    try:
        print(f"machine: {os.cpu_count()} logical CPUs; snakemake {subprocess.run(['snakemake', '--version'], capture_output=True, text=True).stdout.strip()}")
        if a.case in ("example", "both"):
            bench("example", example_case(tmp), bin_dir, tmp, a.reps)
        if a.case in ("capacity", "both"):
            bench("capacity", capacity_case(tmp), bin_dir, tmp, a.reps)
    finally:
        shutil.rmtree(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
