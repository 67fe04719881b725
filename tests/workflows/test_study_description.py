"""Reading study.toml into runs, and the edits that make each run's deck from its base deck."""

import filecmp
import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "workflows", "study", "scripts"))
import study_description as sd  # noqa: E402

DECK = """\
TITLE ONE
TITLE TWO
TITLE THREE
88 1 1 7 24 3 4 0 1.0 1.0 0.0   ONE WEEK
0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 0 1 1 0 0 0 0
10.0 0.10 0.15 0.20 0.25 0.30 0.30 0.5 0.5 0.5 0.5 0.5 0.5 10.0
POWER UNIT 1    0.00    0.00  150.00   20.00  120.00  420.00    5.00   20.00   0
BOILER HOUSE   -0.50    0.30   12.00    4.00   30.00  350.00    1.50    8.00   0
ENDP
14732 88 14735 88
1.0 3.0 0.0 0.0 0.0 0.0 0.0
SCHOOL       1.200    -0.800       0.0       0.0
ENDR
"""


class StudyFiles:
    def __init__(self, text, files=()):
        self.tmp = tempfile.TemporaryDirectory()
        for f in files:
            path = os.path.join(self.tmp.name, f)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as fh:
                fh.write(DECK if f.endswith(".txt") else '[site]\nunit = "km"\n' if f.endswith(".toml") else "x\n")
        self.path = os.path.join(self.tmp.name, "study.toml")
        with open(self.path, "w") as fh:
            fh.write(textwrap.dedent(text))

    def read(self):
        try:
            return sd.read_study(self.path)
        finally:
            self.tmp.cleanup()


AXES = """\
[study]
name = "Two years"
[met]
surface_station = 14732
mixing_station = 14735
[[years]]
year = 1988
met_table = "m88.table"
[[years]]
year = 1989
met_table = "m89.table"
[[scenarios]]
name = "base"
deck = "deck.txt"
[[scenarios]]
name = "taller"
deck = "deck.txt"
emission_factor = 1.5
[[scenarios.sources]]
source = "BOILER HOUSE"
height_m = 45.0
"""
AXES_FILES = ("m88.table", "m89.table", "deck.txt")


class ReadStudyTest(unittest.TestCase):
    def test_product_of_the_axes(self):
        s = StudyFiles(AXES, AXES_FILES).read()
        self.assertEqual([r.id for r in s.runs], ["1988/base", "1988/taller", "1989/base", "1989/taller"])
        self.assertEqual(sorted(s.mets), ["1988", "1989"])
        self.assertEqual(s.mets["1989"].kind, "table")
        self.assertEqual(s.mets["1989"].settings, {"surface_station": 14732, "mixing_station": 14735})
        self.assertEqual(list(s.bases), ["base", "taller"])
        self.assertEqual(s.run("1989/taller").overrides,
                         {"emission_factor": 1.5, "sources": [{"source": "BOILER HOUSE", "height_m": 45.0}]})
        self.assertEqual(s.outputs, ["hourly", "period"])
        self.assertEqual(s.out, os.path.join(os.path.dirname(s.path), "out"))

    def test_explicit_list_of_runs(self):
        text = AXES + '[[runs]]\nyear = 1989\nscenario = "taller"\n[[runs]]\nyear = 1988\nscenario = "base"\n'
        s = StudyFiles(text, AXES_FILES).read()
        self.assertEqual([r.id for r in s.runs], ["1989/taller", "1988/base"])

    def test_sites_with_their_own_observations(self):
        text = """\
        [met]
        utc_offset = 0
        [[sites]]
        name = "north"
        deck = "north/deck.txt"
        latitude = 55.0
        longitude = -2.0
        [[sites]]
        name = "south"
        deck = "south/deck.txt"
        latitude = 50.5
        longitude = -1.0
        [[years]]
        year = 1990
        observations = "obs/{site}-{year}.csv"
        mixing_heights = "obs/mixing-{year}.csv"
        [[scenarios]]
        name = "base"
        """
        files = ("north/deck.txt", "south/deck.txt", "obs/north-1990.csv", "obs/south-1990.csv",
                 "obs/mixing-1990.csv")
        s = StudyFiles(text, files).read()
        self.assertEqual([r.id for r in s.runs], ["north/1990/base", "south/1990/base"])
        self.assertEqual(sorted(s.mets), ["north/1990", "south/1990"])
        m = s.mets["south/1990"]
        self.assertTrue(m.inputs["observations"].endswith("obs/south-1990.csv"))
        self.assertEqual(m.settings, {"utc_offset": 0, "latitude": 50.5, "longitude": -1.0})
        self.assertEqual(s.run("north/1990/base").base, "north")

    def test_gis_placement(self):
        text = AXES.replace('name = "Two years"', 'name = "x"\ngis = true')
        with self.assertRaises(sd.StudyError) as e:
            StudyFiles(text, AXES_FILES).read()
        self.assertIn("gis: GIS layers of base need its place on the earth", str(e.exception))
        s = StudyFiles(text + '[gis]\ncrs = "EPSG:32631"\norigin = [315869.6, 5703199]\nunit = "km"\n'
                       'levels = [1, 10, 100]\n', AXES_FILES).read()
        self.assertEqual(s.gis, {"format": "gpkg", "levels": ["--levels", "1.0,10.0,100.0"]})
        self.assertEqual(s.run("1988/taller").gis,
                         ["--crs", "EPSG:32631", "--origin", "315869.6", "5703199.0", "--unit", "km"])
        # A scenario written from a run description is placed by its [site].
        text = text.replace('deck = "deck.txt"\nemission_factor', 'description = "run.toml"\nemission_factor')
        s = StudyFiles(text.replace("[[scenarios]]\nname = \"base\"\ndeck = \"deck.txt\"\n", ""),
                       AXES_FILES + ("run.toml",)).read()
        self.assertEqual(s.run("1989/taller").gis[0], "--site")
        self.assertTrue(s.run("1989/taller").gis[1].endswith("run.toml"))
        for bad, message in (('format = "shp"', "gis.format: one of gpkg, kml"), ("levels = [5, 1]", "gis.levels: the levels must rise"),
                             ('crs = "EPSG:32631"', "gis.origin: [easting, northing]")):
            with self.subTest(bad):
                with self.assertRaises(sd.StudyError) as e:
                    StudyFiles(AXES.replace('name = "Two years"', 'name = "x"\ngis = true') + f"[gis]\n{bad}\n",
                               AXES_FILES).read()
                self.assertIn(message, str(e.exception))

    def test_standards_of_every_scenario(self):
        text = AXES.replace('[met]', '[stats]\nrank = [3]\nstandards = ["SO2-1h", "EU-SO2-1h"]\n'
                                     'background = "bg.csv"\n[met]')
        s = StudyFiles(text, AXES_FILES + ("bg.csv",)).read()
        bg = os.path.join(os.path.dirname(s.path), "bg.csv")
        self.assertEqual(s.standards["args"], ["--standard", "SO2-1h", "--standard", "EU-SO2-1h", "--background", bg])
        self.assertEqual(s.standards["inputs"], [bg])
        self.assertEqual(s.stats_args, ["--rank", "3"])
        for background, arg in ((12, "12.0"), ("5ppb", "5ppb"), ("none", "none")):
            with self.subTest(background=background):
                t = AXES.replace('[met]', f'[stats]\nstandards = ["SO2-1h"]\nbackground = {json.dumps(background)}\n[met]')
                self.assertEqual(StudyFiles(t, AXES_FILES).read().standards["args"][-1], arg)
        self.assertEqual(StudyFiles(AXES, AXES_FILES).read().standards, {})
        for what, stats, message in (
            ("background alone", 'background = "5ppb"', "stats.background: goes with stats.standards"),
            ("not a list", 'standards = "SO2-1h"', "stats.standards: a list of the names"),
            ("bad background", 'standards = ["SO2-1h"]\nbackground = true', "stats.background: none, a number"),
        ):
            with self.subTest(what):
                with self.assertRaises(sd.StudyError) as e:
                    StudyFiles(AXES.replace("[met]", f"[stats]\n{stats}\n[met]"), AXES_FILES).read()
                self.assertIn(message, str(e.exception))

    def test_faults_name_the_key(self):
        cases = [
            ("unknown key", AXES.replace('name = "Two years"', 'name = "x"\ncolour = 1'), "study.colour: unknown key"),
            ("twice", AXES.replace('"taller"', '"base"', 1), "scenarios[1].name: 'base' is given twice"),
            ("folder name", AXES.replace('"taller"', '"a/b"', 1), "scenarios[1].name: 'a/b' cannot name a folder"),
            ("no file", AXES.replace("m89.table", "m90.table"), "years[1].met_table: no file"),
            ("two sources of weather", AXES.replace('met_table = "m88.table"', 'met_table = "m88.table"\nmet = "m88.table"'),
             "years[0]: give one of observations"),
            ("year twice", AXES.replace("1989", "1988"), "years[1].year: 1988 is given twice"),
            ("no deck", AXES.replace('deck = "deck.txt"\nemission_factor', 'emission_factor'),
             "scenarios[1]: a deck or a description is wanted"),
            ("unknown run", AXES + "[[runs]]\nyear = 1990\nscenario = \"base\"\n", "runs[0].year: one of the years"),
            ("source field", AXES.replace("height_m = 45.0", "height = 45.0"),
             "scenarios[1].sources[0].height: unknown key (did you mean height_m?)"),
            ("observations without position", AXES.replace('met_table = "m88.table"', 'observations = "m88.table"'),
             "years[0].latitude: observations need the station's position"),
            ("bad TOML", AXES + "[[years]\n", "study.toml: "),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                with self.assertRaises(sd.StudyError) as e:
                    StudyFiles(text, AXES_FILES).read()
                self.assertIn(message, str(e.exception))
                self.assertIn("study.toml", str(e.exception))


class RunEditsTest(unittest.TestCase):
    def test_the_edits_of_a_run(self):
        s = StudyFiles(AXES, AXES_FILES).read()
        self.assertEqual(sd.run_edits(s, s.run("1989/taller"), "met/1989.bin"),
                         'year = 1989\nmet = "met/1989.bin"\noutputs = ["hourly", "period"]\n'
                         'emission_factor = 1.5\n[[source]]\nsource = "BOILER HOUSE"\nheight_m = 45.0\n')
        # A name with quotes and a line end stays one TOML string; pm_gs is part_gs.
        text = AXES.replace('"BOILER HOUSE"', '"A \\"B\\"\\nC"').replace("height_m", "pm_gs")
        s = StudyFiles(text, AXES_FILES).read()
        self.assertIn('source = "A \\"B\\"\\nC"\npart_gs = 45.0\n', sd.run_edits(s, s.run("1988/taller"), None))

    def test_shell_unsafe_characters(self):
        for path, bad in (("/data/out-1.2_x+y,z:@%=", None), ("/a b", " "), ("/a$(x)", "$"), ("/a`x`", "`"),
                          ("/a'b", "'"), ('/a"b', '"'), ("/a\nb", "\n"), ("/a;b", ";"), ("/a\\b", "\\")):
            with self.subTest(path):
                self.assertEqual(sd.shell_unsafe(path), bad)

    def test_names_are_matched_whole(self):
        for bad in ("base\n", "ba se", "a$(id)", "a`id`", "a'b", 'a"b'):
            with self.subTest(bad):
                text = AXES.replace('name = "base"', f"name = {json.dumps(bad)}")
                with self.assertRaises(sd.StudyError) as e:
                    StudyFiles(text, AXES_FILES).read()
                self.assertIn("cannot name a folder", str(e.exception))


class ExampleWeatherTest(unittest.TestCase):
    def test_the_generator_writes_the_committed_files(self):
        example = os.path.join(HERE, "..", "..", "examples", "study")
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([sys.executable, os.path.join(example, "make_weather.py"), d], check=True)
            names = sorted(os.listdir(d))
            self.assertEqual(len(names), 6)
            for n in names:
                with self.subTest(n):
                    self.assertTrue(filecmp.cmp(os.path.join(d, n), os.path.join(example, n), shallow=False))


if __name__ == "__main__":
    unittest.main()
