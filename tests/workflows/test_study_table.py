"""The study's table across runs, on small made-up statistics whose results are worked out by
hand below."""

import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "workflows", "study", "scripts")
sys.path.insert(0, SCRIPTS)
import study_table  # noqa: E402

HEADER = ("receptor,name,x,y,elevation_m,statistic,window,averaging_hours,value,ending,julian_day,"
          "hour,wind_direction,calm,shares")

# Two receptors, three statistics; R2 is not evaluated for the period mean (empty value).
# (year, scenario) -> rows of receptor, statistic, hours, value, ending
RUNS = {
    (1988, "A"): [(1, "highest", 24, "10.5", "1988-01-03T24:00"), (2, "highest", 24, "7", "1988-01-02T24:00"),
                  (1, "period-mean", 168, "2.25", ""), (2, "period-mean", 168, "", ""),
                  (1, "second-highest", 1, "0.1", "1988-01-05T13:00"), (2, "second-highest", 1, "0", "")],
    (1989, "A"): [(1, "highest", 24, "12.25", "1989-01-04T24:00"), (2, "highest", 24, "7", "1989-01-06T24:00"),
                  (1, "period-mean", 168, "2.5", ""), (2, "period-mean", 168, "", ""),
                  (1, "second-highest", 1, "0.2", "1989-01-02T09:00"), (2, "second-highest", 1, "0", "")],
    (1988, "B"): [(1, "highest", 24, "11", "1988-01-03T24:00"), (2, "highest", 24, "12.25", "1988-01-05T24:00"),
                  (1, "period-mean", 168, "3", ""), (2, "period-mean", 168, "", ""),
                  (1, "second-highest", 1, "1e-07", "1988-01-01T02:00"), (2, "second-highest", 1, "0", "")],
    (1989, "B"): [(1, "highest", 24, "9.5", "1989-01-07T24:00"), (2, "highest", 24, "3", "1989-01-01T24:00"),
                  (1, "period-mean", 168, "1", ""), (2, "period-mean", 168, "", ""),
                  (1, "second-highest", 1, "2e-07", "1989-01-01T03:00"), (2, "second-highest", 1, "0", "")],
}
NAMES = {1: ("SCHOOL", "1.2", "-0.8", "0"), 2: ("20, 1.0", "0.34202", "0.939693", "12.5")}
WINDOW = {"highest": "block", "second-highest": "block", "period-mean": "run"}


def write_stats(folder, year, scen):
    path = os.path.join(folder, f"{year}-{scen}.csv")
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(HEADER.split(","))
        for rec, stat, hours, value, ending in RUNS[(year, scen)]:
            name, x, y, z = NAMES[rec]
            w.writerow([rec, name, x, y, z, stat, WINDOW[stat], hours, value, ending, "", "", "", "0", ""])
    return path


class StudyTableTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        d = self.tmp.name
        self.argv = ["--title", "Made-up <study>", "--csv", f"{d}/study.csv", "--governing",
                     f"{d}/governing.csv", "--html", f"{d}/index.html"]
        for year in (1988, 1989):
            for scen in ("A", "B"):
                stats = write_stats(d, year, scen)
                summary = f"{d}/runs/{year}/{scen}/summary.html"
                self.argv += ["--run", f"{year}/{scen}", "", str(year), scen, stats, summary]

    def tearDown(self):
        self.tmp.cleanup()

    def rows(self, name):
        with open(os.path.join(self.tmp.name, name), newline="") as f:
            return list(csv.DictReader(f))

    def test_max_over_years_with_its_year_and_the_mean(self):
        self.assertEqual(study_table.main(self.argv), 0)
        got = {(r["scenario"], r["receptor"], r["statistic"], r["measure"]): (r["year"], r["value"], r["ending"])
               for r in self.rows("study.csv")}
        cases = [
            # scenario, receptor, statistic: max (year, value, ending) and mean
            ("A", "1", "highest", ("1989", "12.25", "1989-01-04T24:00"), "11.375"),  # (10.5+12.25)/2
            ("A", "2", "highest", ("1988", "7", "1988-01-02T24:00"), "7"),  # a tie: the first year
            ("A", "1", "period-mean", ("1989", "2.5", ""), "2.375"),
            ("B", "1", "highest", ("1988", "11", "1988-01-03T24:00"), "10.25"),
            ("B", "2", "highest", ("1988", "12.25", "1988-01-05T24:00"), "7.625"),
            ("B", "1", "period-mean", ("1988", "3", ""), "2"),
            # (0.1+0.2)/2 is 0.15000000000000002 in double: 0.15 in single precision
            ("A", "1", "second-highest", ("1989", "0.2", "1989-01-02T09:00"), "0.15"),
            # small values keep the statistics' exponent form
            ("B", "1", "second-highest", ("1989", "2e-07", "1989-01-01T03:00"), "1.5e-07"),
            ("A", "2", "second-highest", ("1988", "0", ""), "0"),
        ]
        for scen, rec, stat, top, mean in cases:
            with self.subTest(scenario=scen, receptor=rec, statistic=stat):
                self.assertEqual(got[(scen, rec, stat, "max")], top)
                self.assertEqual(got[(scen, rec, stat, "mean")], ("", mean, ""))
        # A receptor that is never evaluated has empty max and mean.
        self.assertEqual(got[("A", "2", "period-mean", "max")], ("", "", ""))
        self.assertEqual(got[("B", "2", "period-mean", "mean")], ("", "", ""))
        # Every year's value is there as it stood in its run's statistics.
        self.assertEqual(got[("B", "1", "second-highest", "year")][1], "2e-07")
        self.assertEqual(len([r for r in self.rows("study.csv") if r["measure"] == "year"]), 4 * 6)

    def test_governing_scenario_per_statistic(self):
        self.assertEqual(study_table.main(self.argv), 0)
        got = {r["statistic"]: (r["scenario"], r["value"], r["year"], r["receptor"], r["name"])
               for r in self.rows("governing.csv")}
        # highest 24 h: A reaches 12.25 at R1 (1989), B 12.25 at R2 (1988): a tie, the first scenario.
        self.assertEqual(got["highest"], ("A", "12.25", "1989", "1", "SCHOOL"))
        # period mean: A at most 2.5, B 3 (R1, 1988).
        self.assertEqual(got["period-mean"], ("B", "3", "1988", "1", "SCHOOL"))
        # second-highest 1 h: A 0.2 against B 2e-07.
        self.assertEqual(got["second-highest"], ("A", "0.2", "1989", "1", "SCHOOL"))

    def test_design_values_of_the_standards_join_both_tables(self):
        # kestravon-stats --standard of each scenario over both years: A reaches 70.4 ppb at R2,
        # B 80.6 at R1 (a fail), so B governs.
        head = ("receptor,name,x,y,elevation_m,standard,pollutant,averaging,statistic,unit,limit,design_value,"
                "unrounded,percent_of_limit,verdict,years,valid_days,ranks,year_values,lowest,lowest_year,"
                "highest,highest_year,behind,shares")
        tables = {"A": [(1, "60.25", "pass"), (2, "70.4", "pass")], "B": [(1, "80.625", "fail"), (2, "")]}
        for scen, rows in tables.items():
            path = os.path.join(self.tmp.name, f"standards-{scen}.csv")
            with open(path, "w", newline="") as f:
                w = csv.writer(f, lineterminator="\n")
                w.writerow(head.split(","))
                for rec, value, *verdict in rows:
                    name, x, y, z = NAMES[rec]
                    w.writerow([rec, name, x, y, z, "SO2-1h", "SO2", "1h", "99th percentile", "ppb", "75",
                                value and str(round(float(value))), value, "", verdict[0] if verdict else "",
                                "1988;1989", "7;7", "1;1", "", "", "", "", "", "", "background 5.0 (8%)"])
            self.argv += ["--standards", "", scen, path]
        self.assertEqual(study_table.main(self.argv), 0)
        got = {(r["scenario"], r["receptor"]): r for r in self.rows("study.csv") if r["measure"] == "design-value"}
        self.assertEqual(len(got), 4)
        r = got[("B", "1")]
        self.assertEqual((r["statistic"], r["window"], r["averaging_hours"], r["year"], r["value"], r["shares"]),
                         ("SO2-1h", "standard", "1", "1988-1989", "80.625", "background 5.0 (8%)"))
        self.assertEqual(got[("B", "2")]["value"], "")
        gov = [r for r in self.rows("governing.csv") if r["statistic"] == "SO2-1h"]
        self.assertEqual([(r["scenario"], r["receptor"], r["value"], r["year"]) for r in gov],
                         [("B", "1", "80.625", "1988-1989")])
        page = open(os.path.join(self.tmp.name, "index.html"), encoding="utf-8").read()
        self.assertIn("<h2>Standards</h2>", page)
        self.assertIn("<td>fail</td>", page)

    def test_index_page_links_every_summary_and_escapes_text(self):
        self.assertEqual(study_table.main(self.argv), 0)
        with open(os.path.join(self.tmp.name, "index.html"), encoding="utf-8") as f:
            page = f.read()
        self.assertIn("<title>Made-up &lt;study&gt;</title>", page)
        for year in (1988, 1989):
            for scen in ("A", "B"):
                self.assertIn(f'href="runs/{year}/{scen}/summary.html"', page)
        # The governing year's value marked, shown to three digits with the whole value beside.
        self.assertIn('<td class="n gov" data-value="12.25">12.2</td>', page)
        # The full tables are linked, not written out: one row per statistic, none per receptor.
        self.assertIn('<a href="study.csv">study.csv</a>', page)
        self.assertIn('<a href="governing.csv">governing.csv</a>', page)
        self.assertEqual(page.count('<tr id="s'), 3)
        # The footer of the printed pages carries the title as a CSS string, the markup defused.
        self.assertIn('content: "Made-up \\3c study>"', page)

    @unittest.skipIf(shutil.which("chromium") is None, "chromium is not installed")
    def test_index_page_in_a_browser(self):
        self.assertEqual(study_table.main(self.argv), 0)
        d = self.tmp.name
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={d}/chromium",
                 "--enable-logging=stderr", "--v=0", "--window-size=1000,900"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        page = f"file://{d}/index.html"
        r = subprocess.run(["chromium", *flags, "--dump-dom", page], capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertNotIn("CONSOLE", r.stderr)
        dom = r.stdout
        # The governing rows as the browser has them: statistic, scenario, receptor, the value of
        # each year (the governing one marked) and the mean over the years.
        rows = re.findall(r'<tr id="s\d+"><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td>'
                          r'<td class="n( gov)?" data-value="([^"]*)">[^<]*</td>'
                          r'<td class="n( gov)?" data-value="([^"]*)">[^<]*</td>'
                          r'<td class="n" data-value="([^"]*)">', dom)
        self.assertEqual(rows, [("highest, 24 h (block)", "A", "1 SCHOOL", "", "10.5", " gov", "12.25", "11.375"),
                                ("period-mean, 168 h (run)", "B", "1 SCHOOL", " gov", "3", "", "1", "2"),
                                ("second-highest, 1 h (block)", "A", "1 SCHOOL", "", "0.1", " gov", "0.2", "0.15")])
        self.assertEqual(dom.count('class="n gov"'), 3)
        self.assertEqual(dom.count('<svg class="years"'), 3)
        # The report printed to PDF (A4) and to a picture, without a console message either.
        self.assertEqual(study_table.main(self.argv + ["--pdf", f"{d}/index.pdf"]), 0)
        with open(f"{d}/index.pdf", "rb") as f:
            pdf = f.read()
        self.assertTrue(pdf.startswith(b"%PDF-"))
        self.assertRegex(pdf, rb"/MediaBox \[0 0 59[45]\.\d+ 84[12]\.\d+\]")
        for action in ("--screenshot=" + f"{d}/index.png", f"--print-to-pdf={d}/browser.pdf"):
            r = subprocess.run(["chromium", *flags, "--no-pdf-header-footer", action, page],
                               capture_output=True, text=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr[-2000:])
            self.assertNotIn("CONSOLE", r.stderr)
        self.assertGreater(os.path.getsize(f"{d}/index.png"), 10000)
        shot = os.environ.get("KV_SCREENSHOT_DIR")
        if shot:
            shutil.copyfile(f"{d}/index.png", f"{shot}/study-index.png")

    def test_faults_name_the_file_and_line(self):
        d = self.tmp.name
        cases = [
            ("no value column", "receptor,name,x,y,elevation_m,statistic\n1,A,0,0,0,highest\n", "no column 'value'"),
            ("short row", HEADER + "\n1,A,0,0,0,highest,block,24\n", "line 2: 8 fields"),
            ("not a number", HEADER + "\n1,A,0,0,0,highest,block,24,x,,,,,0,\n", "line 2: value 'x'"),
            ("twice", HEADER + "\n" + "1,A,0,0,0,highest,block,24,1,,,,,0,\n" * 2, "line 3: receptor 1"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                bad = os.path.join(d, "bad.csv")
                with open(bad, "w") as f:
                    f.write(text)
                argv = self.argv[:8] + ["--run", "x", "", "1988", "A", bad, "-"]
                r = subprocess.run([sys.executable, os.path.join(SCRIPTS, "study_table.py"), *argv],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 1)
                self.assertIn(bad, r.stderr)
                self.assertIn(message, r.stderr)

    def test_a_scenario_with_fewer_years(self):
        # Without the run 1989/B (an explicit list of runs), B's max and mean are its 1988 values.
        i = self.argv.index("1989/B")
        del self.argv[i - 1 : i + 6]
        self.assertEqual(study_table.main(self.argv), 0)
        got = {(r["scenario"], r["receptor"], r["statistic"], r["measure"]): (r["year"], r["value"])
               for r in self.rows("study.csv")}
        self.assertEqual(got[("B", "2", "highest", "max")], ("1988", "12.25"))
        self.assertEqual(got[("B", "2", "highest", "mean")], ("", "12.25"))
        self.assertEqual(got[("A", "2", "highest", "mean")], ("", "7"))
        self.assertFalse(any(r["scenario"] == "B" and r["year"] == "1989" for r in self.rows("study.csv")))

    def test_a_statistic_missing_in_one_year_is_refused(self):
        RUNS[(1989, "B")].pop()
        try:
            d = self.tmp.name
            write_stats(d, 1989, "B")
            r = subprocess.run([sys.executable, os.path.join(SCRIPTS, "study_table.py"), *self.argv],
                               capture_output=True, text=True)
        finally:
            RUNS[(1989, "B")].append((2, "second-highest", 1, "0", ""))
        self.assertEqual(r.returncode, 1)
        self.assertIn("scenario B, receptor 2", r.stderr)
        self.assertIn("missing in the year 1989", r.stderr)


if __name__ == "__main__":
    unittest.main()
