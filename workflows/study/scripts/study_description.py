"""The study description (study.toml): which runs a study makes and from which files.

A study is the product of its axes, years x scenarios (x sites), or an explicit list of runs
that picks from them. Reading it gives a `Study`: every run with its folder name, the recipe of
every met file (one per year, or per site and year when the sites have their own weather) and of
every base deck (the deck a scenario or site starts from, before the year and the overrides are
put on it). The Snakefile, the launcher and the tests all read a study through this module, so
that the plan is the same everywhere.

Every error names the file and the key (`years[2].observations`) and says what is wanted; the
line is given where the TOML reader knows it.
"""

from __future__ import annotations

import dataclasses
import calendar
import difflib
import json
import os
import re
import subprocess
import tempfile
import tomllib

# Names become folder names and parts of Snakemake targets: letters, digits and . _ + - only,
# matched whole (a name with a line end after it is not one).
NAME_RE = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.+-]{0,63}")

# On a cluster the workflow engine writes the results folder, the workflow's own files and the
# Python it runs on into shell command lines (the submit command, the job script's cd): each of
# them must be made of characters no shell reads as anything but a name.
SHELL_SAFE_RE = re.compile(r"[\w./+,:@%=-]+")

# The model's files a run of the study may write; the hourly file is always written because the
# statistics are made from it.
OUTPUT_KINDS = ("hourly", "period", "partial", "cards")

# What a scenario may override on a point-source card: the card's fields by the keys of a run
# description (pm_gs is the study's older name of part_gs), `rate_gs`, the rate of the deck's own
# pollutant (IPOL 3: sulfur dioxide, 4: particulates), and `rate_factor`, which multiplies that
# rate. kestravon-deck --edit makes the changes.
SOURCE_FIELDS = ("x", "y", "so2_gs", "part_gs", "height_m", "temperature_k", "diameter_m",
                 "velocity_ms", "elevation")
SOURCE_KEYS = set(SOURCE_FIELDS) | {"pm_gs", "source", "rate_gs", "rate_factor"}

MET_KEYS = {
    "surface_station",
    "mixing_station",
    "latitude",
    "longitude",
    "utc_offset",
    "seed",
    "max_gap",
    "randomise",
}


class StudyError(Exception):
    """A fault of the study description, with the file and the key it concerns."""


@dataclasses.dataclass
class MetRecipe:
    """How one met file is made: from observations, from a met table, or taken as it is."""

    id: str
    year: int
    kind: str  # "observations", "table" or "file"
    inputs: dict  # role -> absolute path ("observations", "mixing_heights", "table", "file")
    settings: dict  # station numbers, position, seed, ...: the MET_KEYS given


@dataclasses.dataclass
class BaseDeck:
    """The deck a run starts from: a card deck as it is, or one written from a run description."""

    id: str
    kind: str  # "deck" or "description"
    path: str  # absolute
    extra_inputs: list  # files the description names (source and receptor tables, terrain)


@dataclasses.dataclass
class Run:
    id: str  # the run's folder below runs/: [site/]year/scenario
    site: str  # "" when the study has no sites
    year: int
    scenario: str
    met: str  # MetRecipe id
    base: str  # BaseDeck id
    overrides: dict  # emission_factor and the source overrides of the scenario
    gis: list = dataclasses.field(default_factory=list)  # kestravon-gis's placement arguments
    gis_inputs: list = dataclasses.field(default_factory=list)  # files the placement reads


@dataclasses.dataclass
class Study:
    path: str  # absolute path of study.toml
    name: str
    out: str  # absolute results folder
    outputs: list  # OUTPUT_KINDS written by every run, "hourly" first
    gis: dict  # {} without GIS layers, else format ("gpkg" or "kml") and levels
    stats_args: list  # extra arguments of kestravon-stats
    years: list
    scenarios: list
    sites: list
    runs: list
    mets: dict
    bases: dict
    # [stats] standards: the standards every scenario is judged by over all its years, and the
    # arguments and input files of kestravon-stats that go with them
    standards: dict = dataclasses.field(default_factory=dict)

    def run(self, run_id: str) -> Run:
        for r in self.runs:
            if r.id == run_id:
                return r
        raise KeyError(run_id)


def _where(path: str, key: str) -> str:
    return f"{path}: {key}"


def _fail(path: str, key: str, message: str) -> None:
    raise StudyError(f"{_where(path, key)}: {message}")


def _check_keys(path, key, table, allowed):
    for k in table:
        if k not in allowed:
            near = difflib.get_close_matches(k, sorted(allowed), n=1)
            meant = f" (did you mean {near[0]}?)" if near else ""
            _fail(path, f"{key}.{k}" if key else k, f"unknown key{meant}; known keys: {', '.join(sorted(allowed))}")


def _string(path, key, value):
    if not isinstance(value, str) or not value:
        _fail(path, key, "a non-empty string is wanted")
    return value


def _name(path, key, value):
    _string(path, key, value)
    if not NAME_RE.fullmatch(value):
        _fail(
            path,
            key,
            f"{value!r} cannot name a folder: use letters, digits and . _ + - (at most 64, "
            "not starting with . _ + -)",
        )
    return value


def _number(path, key, value, integer=False, low=None, high=None):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        _fail(path, key, "a number is wanted")
    if integer and not isinstance(value, int):
        _fail(path, key, "a whole number is wanted")
    if value != value or value in (float("inf"), float("-inf")):
        _fail(path, key, "a finite number is wanted")
    if low is not None and value < low or high is not None and value > high:
        _fail(path, key, f"{value} is outside {low} to {high}")
    return value


def _file(path, key, value, here, site=None, year=None):
    """An input file named in the description, relative to the description's folder; `{site}`
    and `{year}` in the name stand for the run's site and year."""
    _string(path, key, value)
    if site is not None:
        value = value.replace("{site}", site)
    if year is not None:
        value = value.replace("{year}", str(year))
    if "{" in value or "}" in value:
        _fail(path, key, f"'{value}': only {{site}} and {{year}} may stand in a file name here")
    full = os.path.normpath(os.path.join(here, value))
    if not os.path.isfile(full):
        _fail(path, key, f"no file {full}")
    return full


def _unique(path, key, names):
    seen = set()
    for i, n in enumerate(names):
        if n in seen:
            _fail(path, f"{key}[{i}].name", f"'{n}' is given twice")
        seen.add(n)


def _met_settings(path, key, table):
    out = {}
    for k in MET_KEYS:
        if k not in table:
            continue
        v = table[k]
        kk = f"{key}.{k}" if key else k
        if k in ("surface_station", "mixing_station"):
            out[k] = _number(path, kk, v, integer=True, low=0, high=2**31 - 1)
        elif k == "latitude":
            out[k] = _number(path, kk, v, low=-90, high=90)
        elif k == "longitude":
            out[k] = _number(path, kk, v, low=-180, high=180)
        elif k == "utc_offset":
            out[k] = _number(path, kk, v, low=-14, high=14)
        elif k == "seed":
            out[k] = _number(path, kk, v, integer=True, low=0, high=2**63 - 1)
        elif k == "max_gap":
            out[k] = _number(path, kk, v, integer=True, low=0, high=8784)
        elif k == "randomise":
            if not isinstance(v, bool):
                _fail(path, kk, "true or false is wanted")
            out[k] = v
    return out


def _deck_source(path, key, table, here):
    """The deck a scenario or site names: `deck` (cards) or `description` (run.toml)."""
    has_deck, has_desc = "deck" in table, "description" in table
    if has_deck and has_desc:
        _fail(path, key, "give either deck or description, not both")
    if has_deck:
        return ("deck", _file(path, f"{key}.deck", table["deck"], here), [])
    if has_desc:
        desc = _file(path, f"{key}.description", table["description"], here)
        return ("description", desc, _description_files(desc))
    return None


def _description_files(desc):
    """The files a run description names (tables of sources and receptors, the terrain model,
    the met file): the deck written from it depends on them too."""
    try:
        with open(desc, "rb") as f:
            data = tomllib.load(f)
    except tomllib.TOMLDecodeError as e:
        raise StudyError(f"{desc}: {e}") from None
    here = os.path.dirname(desc)
    found = []

    def walk(node):
        if isinstance(node, dict):
            for k, v in node.items():
                if isinstance(v, str) and k in ("sources", "receptors", "terrain", "points"):
                    p = os.path.normpath(os.path.join(here, v))
                    if os.path.isfile(p):
                        found.append(p)
                else:
                    walk(v)
        elif isinstance(node, list):
            for v in node:
                walk(v)

    walk(data)
    return sorted(set(found))


def _overrides(path, key, table):
    out = {}
    if "emission_factor" in table:
        out["emission_factor"] = _number(path, f"{key}.emission_factor", table["emission_factor"], low=0)
    sources = table.get("sources", [])
    if not isinstance(sources, list):
        _fail(path, f"{key}.sources", "a list of tables ([[scenarios.sources]]) is wanted")
    out_sources = []
    for i, s in enumerate(sources):
        sk = f"{key}.sources[{i}]"
        if not isinstance(s, dict):
            _fail(path, sk, "a table is wanted")
        _check_keys(path, sk, s, SOURCE_KEYS)
        if "source" not in s:
            _fail(path, f"{sk}.source", "the source's name (as on its card) or number is wanted")
        src = s["source"]
        if isinstance(src, int) and not isinstance(src, bool):
            _number(path, f"{sk}.source", src, integer=True, low=1, high=250)
        else:
            _string(path, f"{sk}.source", src)
            if len(src) > 12:
                _fail(path, f"{sk}.source", "a source name has at most 12 characters")
        o = {"source": src}
        for k, v in s.items():
            if k == "source":
                continue
            key = "part_gs" if k == "pm_gs" else k
            if key in o:
                _fail(path, f"{sk}.{k}", "pm_gs and part_gs are the same field: give one")
            o[key] = _number(path, f"{sk}.{k}", v, low=0 if k in ("rate_factor",) else None)
        if "rate_gs" in o and ("so2_gs" in o or "part_gs" in o):
            _fail(path, sk, "rate_gs is the rate of the deck's pollutant: give it or so2_gs/part_gs")
        if len(o) == 1:
            _fail(path, sk, "nothing to override: give a field such as rate_gs or height_m")
        out_sources.append(o)
    if out_sources:
        out["sources"] = out_sources
    return out


GIS_FORMATS = {"gpkg": "results.gpkg", "kml": "results.kml"}


def _gis_placement(path, key, table, here, extra=()):
    """Where the deck's x = 0, y = 0 lies on the earth, for kestravon-gis: crs and origin (and
    the deck's unit), or a run description whose [site] says it. None when not given."""
    if not isinstance(table, dict):
        _fail(path, key, "a table is wanted")
    _check_keys(path, key, table, {"crs", "origin", "unit", "site", *extra})
    if "site" in table:
        if "crs" in table or "origin" in table:
            _fail(path, key, "give either site (a run description) or crs and origin")
        site = _file(path, f"{key}.site", table["site"], here)
        return ["--site", site], [site]
    if "crs" not in table and "origin" not in table:
        return None
    crs = _string(path, f"{key}.crs", table.get("crs"))
    origin = table.get("origin")
    if not isinstance(origin, list) or len(origin) != 2:
        _fail(path, f"{key}.origin", "[easting, northing] in the crs is wanted")
    e, n = (_number(path, f"{key}.origin[{i}]", v) for i, v in enumerate(origin))
    args = ["--crs", crs, "--origin", repr(float(e)), repr(float(n))]
    if "unit" in table:
        if table["unit"] not in ("km", "m"):
            _fail(path, f"{key}.unit", "km or m is wanted")
        args += ["--unit", table["unit"]]
    return args, []


def _gis_output(path, table):
    fmt = table.get("format", "gpkg")
    if fmt not in GIS_FORMATS:
        _fail(path, "gis.format", f"one of {', '.join(GIS_FORMATS)} is wanted (other formats: kestravon-gis by hand)")
    out = {"format": fmt, "levels": []}
    if "levels" in table:
        levels = table["levels"]
        if not isinstance(levels, list) or not levels:
            _fail(path, "gis.levels", "a list of contour levels in micrograms/m**3 is wanted")
        for i, v in enumerate(levels):
            _number(path, f"gis.levels[{i}]", v, low=0)
        if any(b <= a for a, b in zip(levels, levels[1:])):
            _fail(path, "gis.levels", "the levels must rise")
        out["levels"] = ["--levels", ",".join(repr(float(v)) for v in levels)]
    return out


STANDARDS_KEYS = {"standards", "background", "standards_table"}


def _standards(path, table, here):
    """[stats] standards, background and standards_table: the design values of every scenario
    over its years (kestravon-stats --standard). Files are relative to the description."""
    if "standards" not in table:
        for k in STANDARDS_KEYS - {"standards"}:
            if k in table:
                _fail(path, f"stats.{k}", "goes with stats.standards")
        return {}
    names = table["standards"]
    if not isinstance(names, list) or not names or any(not isinstance(n, str) or not n for n in names):
        _fail(path, "stats.standards", "a list of the names of standards is wanted")
    args, inputs = [], []
    for n in names:
        args += ["--standard", n]
    if "standards_table" in table:
        f = os.path.join(here, _string(path, "stats.standards_table", table["standards_table"]))
        args += ["--standards", f]
        inputs.append(f)
    bg = table.get("background", "none")
    if isinstance(bg, bool) or not isinstance(bg, (int, float, str)):
        _fail(path, "stats.background", "none, a number, a number with its unit or a file is wanted")
    if isinstance(bg, (int, float)):
        bg = repr(float(bg))
    elif bg != "none" and not re.fullmatch(r"[-+]?[0-9.]+(e[-+]?[0-9]+)?(ppb|ppm|ug/m3)?", bg):
        bg = os.path.join(here, bg)
        inputs.append(bg)
    args += ["--background", bg]
    return {"names": list(names), "args": args, "inputs": inputs}


def _stats_args(path, table):
    """Arguments of kestravon-stats from [stats]: rank, threshold, percentile, running."""
    _check_keys(path, "stats", table, {"rank", "threshold", "percentile", "running"} | STANDARDS_KEYS)
    args = []
    for k in ("rank", "threshold", "percentile"):
        if k not in table:
            continue
        vals = table[k] if isinstance(table[k], list) else [table[k]]
        for i, v in enumerate(vals):
            _number(path, f"stats.{k}[{i}]", v, integer=(k == "rank"), low=0)
            args += [f"--{k}", repr(v) if isinstance(v, float) else str(v)]
    if table.get("running") is True:
        args.append("--running")
    elif "running" in table and not isinstance(table["running"], bool):
        _fail(path, "stats.running", "true or false is wanted")
    return args


def read_study(path: str, out: str | None = None) -> Study:
    """Reads and checks study.toml. `out` replaces the description's results folder."""
    path = os.path.abspath(path)
    here = os.path.dirname(path)
    try:
        with open(path, "rb") as f:
            data = tomllib.load(f)
    except OSError as e:
        raise StudyError(f"{path}: cannot read: {e.strerror}") from None
    except tomllib.TOMLDecodeError as e:
        raise StudyError(f"{path}: {e}") from None

    _check_keys(path, "", data, {"study", "stats", "gis", "met", "years", "scenarios", "sites", "runs"})
    head = data.get("study", {})
    _check_keys(path, "study", head, {"name", "out", "outputs", "gis"})
    name = _string(path, "study.name", head.get("name", os.path.basename(here) or "study"))
    out_dir = out or os.path.join(here, _string(path, "study.out", head.get("out", "out")))
    outputs = head.get("outputs", ["hourly", "period"])
    if not isinstance(outputs, list) or any(o not in OUTPUT_KINDS for o in outputs):
        _fail(path, "study.outputs", f"a list of {', '.join(OUTPUT_KINDS)} is wanted")
    outputs = ["hourly"] + [o for o in OUTPUT_KINDS[1:] if o in outputs]
    if not isinstance(head.get("gis", False), bool):
        _fail(path, "study.gis", "true or false is wanted")
    gis_table = data.get("gis", {})
    gis = _gis_output(path, gis_table) if head.get("gis", False) else {}
    gis_default = _gis_placement(path, "gis", gis_table, here, extra=("format", "levels"))
    stats_args = _stats_args(path, data.get("stats", {}))
    standards = _standards(path, data.get("stats", {}), here)

    met_defaults = data.get("met", {})
    _check_keys(path, "met", met_defaults, MET_KEYS)
    met_defaults = _met_settings(path, "met", met_defaults)

    def table_list(key):
        v = data.get(key, [])
        if not isinstance(v, list) or any(not isinstance(t, dict) for t in v):
            _fail(path, key, f"a list of tables ([[{key}]]) is wanted")
        return v

    years_t, scen_t, sites_t, runs_t = (table_list(k) for k in ("years", "scenarios", "sites", "runs"))
    if not years_t:
        _fail(path, "years", "at least one [[years]] entry is wanted")
    if not scen_t:
        _fail(path, "scenarios", "at least one [[scenarios]] entry is wanted")

    # Sites: each a facility with its own deck and, if it says so, its own weather station.
    sites = {}
    for i, s in enumerate(sites_t):
        k = f"sites[{i}]"
        _check_keys(path, k, s, {"name", "deck", "description", "gis"} | MET_KEYS)
        n = _name(path, f"{k}.name", s.get("name"))
        if n in sites:
            _fail(path, f"{k}.name", f"'{n}' is given twice")
        deck = _deck_source(path, k, s, here)
        place = _gis_placement(path, f"{k}.gis", s["gis"], here) if "gis" in s else None
        sites[n] = {"deck": deck, "met": _met_settings(path, k, s), "gis": place}

    # Scenarios: a deck or description (when there are no sites) and overrides.
    scenarios = {}
    for i, s in enumerate(scen_t):
        k = f"scenarios[{i}]"
        _check_keys(path, k, s, {"name", "deck", "description", "emission_factor", "sources"})
        n = _name(path, f"{k}.name", s.get("name"))
        if n in scenarios:
            _fail(path, f"{k}.name", f"'{n}' is given twice")
        deck = _deck_source(path, k, s, here)
        if sites and deck:
            _fail(path, k, "with [[sites]] the deck comes from the site; a scenario gives overrides only")
        if not sites and not deck:
            _fail(path, k, "a deck or a description is wanted (or [[sites]] that give them)")
        scenarios[n] = {"deck": deck, "overrides": _overrides(path, k, s)}
    for n, s in sites.items():
        if not s["deck"]:
            _fail(path, f"sites[{list(sites).index(n)}]", "a deck or a description is wanted")

    # Years: the weather of each, from observations, a met table or a met file.
    years = {}
    for i, y in enumerate(years_t):
        k = f"years[{i}]"
        _check_keys(
            path, k, y, {"year", "observations", "mixing_heights", "met_table", "met"} | MET_KEYS
        )
        if "year" not in y:
            _fail(path, f"{k}.year", "the four-digit year is wanted")
        yr = _number(path, f"{k}.year", y["year"], integer=True, low=1900, high=2099)
        if yr in years:
            _fail(path, f"{k}.year", f"{yr} is given twice")
        kinds = [x for x in ("observations", "met_table", "met") if x in y]
        if len(kinds) != 1:
            _fail(path, k, "give one of observations (with mixing_heights), met_table or met")
        if "mixing_heights" in y and kinds[0] != "observations":
            _fail(path, f"{k}.mixing_heights", "mixing heights go with observations")
        years[yr] = {"key": k, "table": y, "kind": kinds[0], "met": _met_settings(path, k, y)}

    site_names = list(sites) or [""]

    # The met files: one per year, or per site and year when a site has its own station or the
    # year's file names depend on the site.
    mets = {}

    def met_for(site, yr):
        y = years[yr]
        t = y["table"]
        per_site = bool(site) and (
            bool(sites[site]["met"])
            or any("{site}" in str(t.get(x, "")) for x in ("observations", "mixing_heights", "met_table", "met"))
        )
        mid = f"{site}/{yr}" if per_site else str(yr)
        if mid in mets:
            return mid
        settings = dict(met_defaults)
        if per_site:
            settings.update(sites[site]["met"])
        settings.update(y["met"])
        role_of = {"observations": "observations", "met_table": "table", "met": "file"}
        inputs = {}
        for x in ("observations", "mixing_heights", "met_table", "met"):
            if x in t:
                role = role_of.get(x, x)
                inputs[role] = _file(path, f"{y['key']}.{x}", t[x], here, site if per_site else None, yr)
        if y["kind"] == "observations":
            for need in ("latitude", "longitude", "utc_offset"):
                if need not in settings:
                    _fail(path, f"{y['key']}.{need}", "observations need the station's position and "
                          "UTC offset (in [met], the site or the year)")
        kind = {"observations": "observations", "met_table": "table", "met": "file"}[y["kind"]]
        mets[mid] = MetRecipe(mid, yr, kind, inputs, settings)
        return mid

    bases = {}

    def base_for(site, scen):
        if site:
            bid, src = site, sites[site]["deck"]
        else:
            bid, src = scen, scenarios[scen]["deck"]
        if bid not in bases:
            bases[bid] = BaseDeck(bid, src[0], src[1], src[2])
        return bid

    # The runs: the product of the axes, or the explicit list.
    combos = []
    if runs_t:
        for i, r in enumerate(runs_t):
            k = f"runs[{i}]"
            _check_keys(path, k, r, {"site", "year", "scenario"})
            site = r.get("site", "")
            if sites and site not in sites:
                _fail(path, f"{k}.site", f"one of the sites is wanted: {', '.join(sites)}")
            if not sites and site:
                _fail(path, f"{k}.site", "the study has no [[sites]]")
            if r.get("year") not in years:
                _fail(path, f"{k}.year", f"one of the years is wanted: {', '.join(map(str, years))}")
            if r.get("scenario") not in scenarios:
                _fail(path, f"{k}.scenario", f"one of the scenarios is wanted: {', '.join(scenarios)}")
            combos.append((site, r["year"], r["scenario"]))
    else:
        combos = [(s, y, c) for s in site_names for y in years for c in scenarios]

    def placement(site, base):
        """kestravon-gis's placement of a run: the site's, the study's [gis], or the [site] of the
        run description the deck is written from."""
        place = (sites[site]["gis"] if site else None) or gis_default
        if place is None and bases[base].kind == "description":
            place = (["--site", bases[base].path], [bases[base].path])
        if place is None:
            _fail(path, "gis", f"GIS layers of {site or base} need its place on the earth: crs and origin, "
                  "or site = a run description with a [site]")
        return place

    runs, seen = [], set()
    for site, yr, scen in combos:
        rid = "/".join(([site] if site else []) + [str(yr), scen])
        if rid in seen:
            _fail(path, "runs", f"the run {rid} is listed twice")
        seen.add(rid)
        run = Run(rid, site, yr, scen, met_for(site, yr), base_for(site, scen), scenarios[scen]["overrides"])
        if gis:
            run.gis, run.gis_inputs = placement(site, run.base)
        runs.append(run)

    return Study(
        path=path,
        name=name,
        out=os.path.abspath(out_dir),
        outputs=outputs,
        gis=gis,
        stats_args=stats_args,
        years=list(years),
        scenarios=list(scenarios),
        sites=list(sites),
        runs=runs,
        mets=mets,
        bases=bases,
        standards=standards,
    )


def _toml_value(v) -> str:
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (int, float)):
        return repr(v)
    if isinstance(v, list):
        return "[" + ", ".join(_toml_value(x) for x in v) + "]"
    return json.dumps(v)  # a JSON string is a TOML basic string


def run_edits(study: Study, run: Run, met: str | None) -> str:
    """The changes kestravon-deck --edit makes to a run's base deck: the year, the met file's
    identifiers (left out when `met` is None), the files kept and the scenario's overrides."""
    lines = [f"year = {run.year}"]
    if met is not None:
        lines.append(f"met = {_toml_value(met)}")
    lines.append(f"outputs = {_toml_value(study.outputs)}")
    if "emission_factor" in run.overrides:
        lines.append(f"emission_factor = {_toml_value(run.overrides['emission_factor'])}")
    for o in run.overrides.get("sources", []):
        lines.append("[[source]]")
        lines += [f"{k} = {_toml_value(v)}" for k, v in o.items()]
    return "\n".join(lines) + "\n"


def _deck_tool(argv, what, cwd=None, edits=None):
    r = subprocess.run(argv, capture_output=True, cwd=cwd)
    if r.returncode != 0:
        said = r.stderr.decode("utf-8", "replace").strip()
        if edits:
            # The edit file is this check's own: its line means nothing to the user.
            said = re.sub(re.escape(edits) + r":\d+:\d+: ", "", said)
        raise StudyError(f"{what}: {said}")
    return r.stdout


def check_runs(study: Study, kestravon_deck: str) -> None:
    """Makes the deck of every run as the workflow will, but for the met file's identifiers (the
    met files are not made yet): a scenario's override that its deck cannot take, a deck a study
    cannot vary or a run longer than its year stops the study here, before anything is made.
    One deck per base, scenario and length of year is enough."""
    with tempfile.TemporaryDirectory(prefix="kv-study-check.") as tmp:
        bases = {}
        for b in study.bases.values():
            if b.kind == "deck":
                bases[b.id] = b.path
                continue
            deck = _deck_tool([kestravon_deck, b.path], f"{b.path}", cwd=os.path.dirname(b.path))
            bases[b.id] = os.path.join(tmp, f"base-{len(bases)}.txt")
            with open(bases[b.id], "wb") as f:
                f.write(deck)
        seen = set()
        for r in study.runs:
            key = (r.base, r.scenario, calendar.isleap(r.year))
            if key in seen:
                continue
            seen.add(key)
            edits = os.path.join(tmp, "edits.toml")
            with open(edits, "w", encoding="utf-8") as f:
                f.write(run_edits(study, r, None))
            what = f"{study.path}: run {r.id} (scenario {r.scenario}"
            what += f", site {r.site})" if r.site else ")"
            _deck_tool([kestravon_deck, "--edit", edits, bases[r.base]], what, edits=edits)


def shell_unsafe(path: str) -> str | None:
    """The first character of `path` that a shell would read as more than a name (a space, a
    quote, $, `, a line end, ...), or None when the whole path is safe on a command line."""
    if SHELL_SAFE_RE.fullmatch(path):
        return None
    return next(c for c in path if not SHELL_SAFE_RE.fullmatch(c))


def plan_json(study: Study) -> str:
    """The whole plan as JSON (the launcher's --plan and the tests read it)."""
    return json.dumps(dataclasses.asdict(study), indent=2, sort_keys=True)
