#!/usr/bin/env python3
"""The example study (examples/study) run through kestravon-study, checked against the same runs
made by hand.

    test_example_study.py --bin BUILD [--cluster slurm] [--keep DIR]

Every file of every run (met file, deck, report, hourly and period files, statistics) must be
byte for byte what the companion programs and the model give when run by hand in a folder of
their own, with the commands a user would type; the study's table must hold the maximum over the
years (with its year) and the mean of the three years' statistics, worked out here from the
hand-made runs; a second launch must find nothing to do, and a change to one scenario must
recompute that scenario's runs and the table only. Exits 77 (a skip) without snakemake.
"""

import argparse
import csv
import filecmp
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
EXAMPLE = os.path.join(ROOT, "examples", "study")
FLAT_DECK = os.path.join(ROOT, "examples", "flat-week", "deck.txt")
YEARS = (1988, 1989, 1990)
SCENARIOS = ("today", "full-load")
SKIP = 77

# The source cards of the full-load scenario: every SO2 rate times 1.25 (150, 90, 12 and 25 g/s
# become 187.5, 112.5, 15 and 31.25), the boiler house's stack 45 m instead of 30 m.
FULL_LOAD_SOURCES = [
    "POWER UNIT 1    0.00    0.00  187.50   20.00  120.00  420.00    5.00   20.00   0",
    "POWER UNIT 2    0.20    0.00  112.50   12.00   80.00  400.00    3.50   15.00   0",
    "BOILER HOUSE   -0.50    0.30   15.00    4.00   45.00  350.00    1.50    8.00   0",
    "CEMENT KILN     0.80   -0.60   31.25   30.00   45.00  450.00    2.50   12.00   0",
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}")


def run(argv, **kw):
    r = subprocess.run(argv, **kw)
    if r.returncode != 0:
        said = r.stderr.decode(errors="replace") if isinstance(r.stderr, bytes) else ""
        raise SystemExit(f"{' '.join(argv)}: exit status {r.returncode}\n{said}".rstrip())
    return r


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def deck_by_hand(year, scenario):
    """The run's deck as a user would edit it: the year on the control card and the identifiers
    card, and for full load the source cards above."""
    yy = f"{year % 100}"
    lines = open(FLAT_DECK, newline="").read().splitlines(keepends=True)
    out = []
    for line in lines:
        if line.startswith("88 1 1 7 24"):
            line = yy + line[2:]
        elif line.startswith("14732 88 14735 88"):
            line = f"14732 {yy} 14735 {yy}" + line[len("14732 88 14735 88"):]
        elif scenario == "full-load" and line[:12].strip() in ("POWER UNIT 1", "POWER UNIT 2", "BOILER HOUSE", "CEMENT KILN"):
            card = next(c for c in FULL_LOAD_SOURCES if c[:12] == line[:12])
            line = card + line[len(line.rstrip("\r\n")):]
        out.append(line)
    return "".join(out)


def by_hand(bin_dir, year, scenario, folder):
    """Makes the run in `folder` with the programs, as the example's README shows."""
    os.makedirs(folder)
    yy = str(year % 100)
    run([os.path.join(bin_dir, "kestravon-met"), "--observations", os.path.join(EXAMPLE, f"observations-{year}.csv"),
         "--mixing-heights", os.path.join(EXAMPLE, f"mixing-{year}.csv"), "--station", "51.45", "0.35", "0",
         "--year", str(year), "--seed", "1", "--surface", "14732", yy, "--mixing", "14735", yy,
         os.path.join(folder, "met.bin")], stderr=subprocess.PIPE)
    with open(os.path.join(folder, "deck.txt"), "w", newline="") as f:
        f.write(deck_by_hand(year, scenario))
    with open(os.path.join(folder, "deck.txt"), "rb") as deck, open(os.path.join(folder, "report.txt"), "wb") as rep:
        run([os.path.join(bin_dir, "kestravon"), "--met", "met.bin", "--hourly", "hourly.bin", "--period", "period.bin"],
            stdin=deck, stdout=rep,
            stderr=subprocess.PIPE, cwd=folder)
    stats = os.path.join(bin_dir, "kestravon-stats")
    if os.access(stats, os.X_OK):
        run([stats, "--deck", "deck.txt", "--hourly", "hourly.bin", "--met", "met.bin", "--year", str(year),
             "--rank", "3", "--threshold", "25.0", "--out", "stats.csv"], cwd=folder)
    gis = os.path.join(bin_dir, "kestravon-gis")
    if os.access(gis, os.X_OK):
        run([gis, "--deck", "deck.txt", "--met", "met.bin", "--hourly", "hourly.bin", "--period", "period.bin",
             "--year", str(year), "--rank", "3", "--threshold", "25.0", "--crs", "EPSG:32631", "--origin",
             "315869.6", "5703199.7", "--unit", "km", "--format", "gpkg", "--out", "results.gpkg"],
            cwd=folder, stderr=subprocess.PIPE)


def layers(path):
    """The GIS layers of a GeoPackage as GDAL reads them: every feature of every layer (the file
    itself carries the time it was written)."""
    return subprocess.run(["ogrinfo", "-ro", "-al", "-q", path], capture_output=True, text=True, check=True).stdout


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def check_table(out, hand):
    """study.csv and governing.csv against the statistics of the hand-made runs."""
    key_cols = ("receptor", "statistic", "window", "averaging_hours")
    values = {}  # (scenario, key) -> [(year, text, ending)]
    for year in YEARS:
        for scen in SCENARIOS:
            for r in read_csv(os.path.join(hand, f"{year}-{scen}", "stats.csv")):
                values.setdefault((scen, tuple(r[c] for c in key_cols)), []).append((year, r["value"], r["ending"]))
    rows = [r for r in read_csv(os.path.join(out, "study.csv")) if r["measure"] != "design-value"]
    got = {(r["scenario"], tuple(r[c] for c in key_cols), r["measure"], r["year"]): r for r in rows}
    check(len(rows) == len(values) * (len(YEARS) + 2), f"study.csv has {len(rows)} rows, {len(values) * 5} wanted")
    best = {}
    for (scen, key), per_year in values.items():
        for year, text, ending in per_year:
            r = got.get((scen, key, "year", str(year)))
            check(r is not None and r["value"] == text, f"study.csv {scen} {key} {year}: {r and r['value']} != {text}")
        given = [(y, float(t), t, e) for y, t, e in per_year if t != ""]
        if not given:
            continue
        top = max(given, key=lambda g: (g[1], -YEARS.index(g[0])))
        mean = f32(math.fsum(g[1] for g in given) / len(given))
        r = got.get((scen, key, "max", str(top[0])))
        check(r is not None and r["value"] == top[2] and r["ending"] == top[3],
              f"study.csv {scen} {key}: max {top[2]} in {top[0]} wanted, got {r and (r['value'], r['year'])}")
        r = got.get((scen, key, "mean", ""))
        check(r is not None and f32(float(r["value"])) == mean, f"study.csv {scen} {key}: mean {mean} wanted, got {r and r['value']}")
        stat = key[1:]
        cand = (top[1], scen, key[0], top[0], top[2])
        b = best.get(stat)
        # The highest value; on a tie the first scenario, then the first receptor.
        if b is None or cand[0] > b[0]:
            best[stat] = cand
    gov = {tuple(r[c] for c in key_cols[1:]): r for r in read_csv(os.path.join(out, "governing.csv"))
           if r["window"] != "standard"}
    check(len(gov) == len(best), f"governing.csv has {len(gov)} statistics, {len(best)} wanted")
    for stat, (_, scen, rec, year, text) in best.items():
        r = gov.get(stat, {})
        check((r.get("scenario"), r.get("receptor"), r.get("year"), r.get("value")) == (scen, rec, str(year), text),
              f"governing {stat}: {scen} receptor {rec} {year} {text} wanted, got {r}")
    return len(values), len(best)


# Micrograms per cubic metre per ppb of SO2 at 25 degrees C and 1013.25 hPa: the molar mass over
# the molar volume R T / p.
SO2_PER_PPB = 64.07 / (8.314462618 * 298.15 / 101325.0 * 1000.0)
BACKGROUND_PPB = 5.0


def daily_maxima_ppb(bin_dir, hourly):
    """Per receptor, the daily maxima of the 1-hour values of an hourly file, in ppb."""
    text = subprocess.run([os.path.join(bin_dir, "kestravon-dump"), "hourly", hourly], capture_output=True,
                          text=True, check=True).stdout
    rows = list(csv.reader(text.splitlines()))
    head, days = rows[0], {}
    for row in rows[1:]:
        day = days.setdefault(row[0], [0.0] * (len(row) - 2))
        for j, v in enumerate(row[2:]):
            day[j] = max(day[j], f32(float(v)) / SO2_PER_PPB)
    return [[days[d][j] for d in days] for j in range(len(head) - 2)]


def check_standards(bin_dir, out, hand):
    """The SO2 1-hour design value of each scenario over the three years, against the years'
    daily maxima worked out here: 7 days a year put the 99th percentile at the highest, and the
    background adds to every hour."""
    checked = 0
    gov = [r for r in read_csv(os.path.join(out, "governing.csv")) if r["statistic"] == "SO2-1h"]
    best = None
    for scen in SCENARIOS:
        maxima = [daily_maxima_ppb(bin_dir, os.path.join(hand, f"{y}-{scen}", "hourly.bin")) for y in YEARS]
        rows = [r for r in read_csv(os.path.join(out, "standards", f"{scen}.csv")) if r["standard"] == "SO2-1h"]
        check(len(rows) == len(maxima[0]), f"standards/{scen}.csv: {len(rows)} SO2-1h rows, {len(maxima[0])} wanted")
        for r in rows:
            j = int(r["receptor"]) - 1
            want = math.fsum(max(m[j]) + BACKGROUND_PPB for m in maxima) / len(YEARS)
            got = float(r["unrounded"])
            check(abs(got - want) <= 1e-12 * want, f"standards/{scen}.csv receptor {j + 1}: {got} != {want}")
            check(r["ranks"] == "1;1;1" and r["valid_days"] == "7;7;7", f"standards/{scen}.csv receptor {j + 1}: {r}")
            check(r["verdict"] == ("pass" if got <= 75 else "fail"), f"standards/{scen}.csv receptor {j + 1}: verdict")
            if best is None or got > best[0]:
                best = (got, scen, r["receptor"])
            checked += 1
    check(len(gov) == 1 and (gov[0]["scenario"], gov[0]["receptor"]) == best[1:],
          f"governing.csv SO2-1h: {best[1:]} wanted, got {gov}")
    return checked


def job_counts(dry_run_output):
    """The counts of the plan's table 'job count min threads max threads'."""
    counts, inside = {}, False
    for line in dry_run_output.splitlines():
        if line.startswith("job ") and "count" in line:
            inside = True
            continue
        if inside:
            m = re.match(r"^(\S+)\s+(\d+)\s+\d+\s+\d+\s*$", line)
            if m:
                counts[m.group(1)] = int(m.group(2))
            elif counts:
                break
    counts.pop("total", None)
    return counts


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--cluster")
    ap.add_argument("--keep", help="leave the results in this folder")
    a = ap.parse_args(argv)
    if shutil.which("snakemake") is None:
        print("SKIP: snakemake is not installed (Debian package snakemake)")
        return SKIP
    b = os.path.abspath(a.bin)
    launcher = os.path.join(b, "kestravon-study")
    met_help = subprocess.run([os.path.join(b, "kestravon-met"), "--help"], capture_output=True, text=True)
    if "--observations" not in met_help.stdout:
        print(f"SKIP: {b}/kestravon-met does not read observations (--observations), which the example study needs")
        return SKIP
    tmp = tempfile.mkdtemp(prefix="kv-study-test.")
    try:
        # A copy of the example and the deck it names, so that a change can be tried on it.
        ex = os.path.join(tmp, "examples")
        shutil.copytree(EXAMPLE, os.path.join(ex, "study"))
        shutil.copytree(os.path.dirname(FLAT_DECK), os.path.join(ex, "flat-week"))
        study = os.path.join(ex, "study", "study.toml")
        out = a.keep or os.path.join(tmp, "out")
        launch = [launcher, study, "--out", out] + (["--cluster", a.cluster, "--jobs", "8"] if a.cluster else ["--jobs", "4"])
        started = time.monotonic()
        r = subprocess.run(launch, capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stderr[-6000:])
            raise SystemExit(f"kestravon-study ended with status {r.returncode}")
        print(f"study made in {out} in {time.monotonic() - started:.1f} s: {' '.join(launch[1:])}")

        hand = os.path.join(tmp, "by-hand")
        with_stats = os.access(os.path.join(b, "kestravon-stats"), os.X_OK)
        compared = 0
        for year in YEARS:
            for scen in SCENARIOS:
                folder = os.path.join(hand, f"{year}-{scen}")
                by_hand(b, year, scen, folder)
                pairs = [("met.bin", f"met/{year}.bin")] + [
                    (f, f"runs/{year}/{scen}/{f}") for f in ("deck.txt", "report.txt", "hourly.bin", "period.bin")]
                if with_stats:
                    pairs.append(("stats.csv", f"runs/{year}/{scen}/stats.csv"))
                for mine, theirs in pairs:
                    same = filecmp.cmp(os.path.join(folder, mine), os.path.join(out, theirs), shallow=False)
                    check(same, f"{theirs} differs from the run made by hand ({folder}/{mine})")
                    compared += 1
        print(f"{compared} files of 6 runs compared with the runs made by hand (cmp)")

        # The today scenario's deck is written from the flat-week run description.
        base = os.path.join(hand, "today-base.txt")
        with open(base, "wb") as f:
            run([os.path.join(b, "kestravon-deck"), os.path.join(ROOT, "examples", "flat-week", "run.toml")], stdout=f)
        check(filecmp.cmp(base, os.path.join(out, "decks", "today.txt"), shallow=False),
              "decks/today.txt differs from kestravon-deck examples/flat-week/run.toml")
        if os.access(os.path.join(b, "kestravon-gis"), os.X_OK) and shutil.which("ogrinfo"):
            for year in YEARS:
                for scen in SCENARIOS:
                    check(layers(os.path.join(hand, f"{year}-{scen}", "results.gpkg")) ==
                          layers(os.path.join(out, f"runs/{year}/{scen}/results.gpkg")),
                          f"runs/{year}/{scen}/results.gpkg: the layers differ from those made by hand")
            print("GIS layers of 6 runs compared with those made by hand (every feature, ogrinfo)")

        if with_stats:
            n, g = check_table(out, hand)
            print(f"study.csv: {n} receptor-statistic-scenario series checked (3 years, max with its year, "
                  f"mean); governing.csv: {g} statistics")
            print(f"standards: {check_standards(b, out, hand)} SO2 1-hour design values checked against the "
                  "daily maxima of the hourly files")
            page = open(os.path.join(out, "index.html"), encoding="utf-8").read()
            has_summaries = os.access(os.path.join(b, "kestravon-summary"), os.X_OK)
            for year in YEARS:
                for scen in SCENARIOS:
                    if has_summaries:
                        check(f'href="runs/{year}/{scen}/summary.html"' in page, f"index.html links runs/{year}/{scen}/summary.html")
                        check(os.path.getsize(os.path.join(out, f"runs/{year}/{scen}/summary.html")) > 0,
                              f"runs/{year}/{scen}/summary.html is empty")
            check(os.path.getsize(os.path.join(out, "index.html")) < 100_000,
                  "index.html is a report, not a dump of the tables (it links study.csv)")
            if shutil.which("chromium"):
                with open(os.path.join(out, "index.pdf"), "rb") as f:
                    check(f.read(5) == b"%PDF-", "index.pdf is the report printed")
                # The report in the browser, as a picture and as a PDF: no console message.
                with tempfile.TemporaryDirectory() as profile:
                    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                             "--enable-logging=stderr", "--v=0", "--window-size=1000,1300", "--no-pdf-header-footer"]
                    if os.geteuid() == 0:
                        flags.append("--no-sandbox")
                    for action in (f"--screenshot={profile}/index.png", f"--print-to-pdf={profile}/index.pdf"):
                        r = subprocess.run(["chromium", *flags, action, "file://" + os.path.join(out, "index.html")],
                                           capture_output=True, text=True, timeout=300)
                        check(r.returncode == 0 and "CONSOLE" not in r.stderr,
                              f"index.html in chromium {action.split('=')[0]}: {r.stderr[-500:]}")
                    check(os.path.getsize(f"{profile}/index.png") > 10000, "index.html renders blank")
                print("index.html rendered to PNG and PDF in chromium without a console message; index.pdf made")
        else:
            print("kestravon-stats is not built: the statistics and the study table are not checked")

        if a.cluster == "slurm":
            logs = sorted(f for f in os.listdir(os.path.join(out, "logs", "slurm")) if f.endswith(".log"))
            # One job per model run, and with the statistics one per scenario's standards.
            want = 6 + (len(SCENARIOS) if with_stats else 0)
            check(len(logs) == want, f"one Slurm job per model run and scenario's standards: {len(logs)} job logs, {want} wanted")
            print(f"Slurm jobs: {' '.join(logs)}")
            print("submitted:\n" + open(os.path.join(out, "logs", "slurm", "submitted.txt")).read().rstrip())

        # Nothing to do the second time; a change to one scenario reruns its runs and the table.
        r = subprocess.run(launch + ["--dry-run"], capture_output=True, text=True)
        check(r.returncode == 0 and "Nothing to be done" in r.stdout + r.stderr, "a second launch has nothing to do")
        text = open(study).read().replace("emission_factor = 1.25", "emission_factor = 1.5")
        open(study, "w").write(text)
        r = subprocess.run(launch + ["--dry-run"], capture_output=True, text=True)
        counts = job_counts(r.stdout + r.stderr)
        want = {"all": 1, "run_deck": 3, "model": 3}
        if with_stats:
            want.update(stats=3, study_table=1, standards=1)
        if os.access(os.path.join(b, "kestravon-summary"), os.X_OK):
            want["summary"] = 3
        if os.access(os.path.join(b, "kestravon-gis"), os.X_OK):
            want["gis"] = 3
        check(counts == want, f"after a change to one scenario the plan is {counts}, {want} wanted")
        print(f"after changing full-load's emission factor: {counts}")
    finally:
        if not failures:
            shutil.rmtree(tmp)
        elif failures:
            print(f"results kept in {tmp}")
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("example study: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
