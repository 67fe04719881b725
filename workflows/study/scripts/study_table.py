#!/usr/bin/env python3
"""The study's table across all its runs: a tidy CSV, the governing scenarios and an HTML index.

    study_table.py --title TITLE --csv study.csv --governing governing.csv --html index.html
                   [--pdf index.pdf] [--program "KESTRAVON 0.1.0"]
                   --run ID SITE YEAR SCENARIO STATS.csv SUMMARY.html ...

Each --run names one run of the study (SITE is '' without sites; SUMMARY '-' when the run has
no summary page) and the statistics CSV that kestravon-stats made of it. Per site, receptor and
statistic:

- `measure=year`: the value of each year and scenario, as the run's statistics give it;
- `measure=max`: the highest value over the years of the scenario, with the year it occurred
  (the earliest on a tie) and its date;
- `measure=mean`: the mean over the years (the years whose value is given), computed in double
  precision, rounded to single precision like every value of the model, and written with the
  fewest digits that give that number back.

governing.csv names per site and statistic the scenario with the highest `max` value at any
receptor (the first scenario of the study on a tie, and the first receptor), with the receptor,
the value and the year. index.html is the study's report: per statistic the governing scenario and
receptor, the value in each year, the mean and spread over the years and a small chart of the years
per scenario, the runs with a link to every run's summary page, and links to the two CSV files
that hold the full tables; --pdf prints it on A4 through headless Chromium.

Each --standards SITE SCENARIO TABLE names the design values kestravon-stats --standard made of
a scenario over all its years. They join study.csv as `measure=design-value` rows (the statistic
is the standard's name, the window "standard", the year the span of years, the value the
unrounded design value in the standard's unit) and governing.csv as the scenario with the highest
design value of each standard; the multi-year arithmetic is kestravon-stats's alone.
"""

import argparse
import csv
import html
import math
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import urllib.parse

# The columns of the statistics CSV: those that place the receptor, the value, and those that
# say when the value occurred. Every other column names the statistic (with its averaging time
# and parameters).
RECEPTOR_COLUMNS = ("receptor", "name", "x", "y", "elevation_m")
VALUE_COLUMN = "value"
WHEN_COLUMNS = ("ending", "julian_day", "hour", "wind_direction", "calm", "shares")


class TableError(Exception):
    pass


def shortest_float32(x):
    """The single-precision number nearest x as the statistics write theirs: the fewest
    significant digits that read back as the same number, in fixed or exponent notation,
    whichever is shorter (fixed on a tie)."""
    f = struct.unpack("<f", struct.pack("<f", x))[0]
    if f == 0:
        return "0"
    for p in range(0, 9):
        s = f"{abs(f):.{p}e}"
        if struct.unpack("<f", struct.pack("<f", float(s)))[0] == abs(f):
            break
    mant, e = s.split("e")
    digits, e = mant.replace(".", ""), int(e)
    sci = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + f"e{'-' if e < 0 else '+'}{abs(e):02d}"
    if e >= len(digits) - 1:
        fixed = digits + "0" * (e - len(digits) + 1)
    elif e >= 0:
        fixed = digits[: e + 1] + "." + digits[e + 1 :]
    else:
        fixed = "0." + "0" * (-e - 1) + digits
    sign = "-" if f < 0 else ""
    return sign + (fixed if len(fixed) <= len(sci) else sci)


def read_table(path, columns):
    """A CSV table's header and rows; the header must hold `columns`."""
    try:
        with open(path, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
    except OSError as e:
        raise TableError(f"{path}: cannot read: {e.strerror}") from None
    if not rows:
        raise TableError(f"{path}: empty, no header line")
    head = rows[0]
    for c in columns:
        if c not in head:
            raise TableError(f"{path}: no column '{c}' in the header line")
    return head, rows[1:]


def read_stats(path):
    return read_table(path, RECEPTOR_COLUMNS + (VALUE_COLUMN,))


class Run:
    def __init__(self, rid, site, year, scenario, stats, summary):
        self.id, self.site, self.scenario, self.stats = rid, site, scenario, stats
        self.summary = None if summary == "-" else summary
        try:
            self.year = int(year)
        except ValueError:
            raise TableError(f"run {rid}: year '{year}' is not a number") from None


def build(runs):
    """Reads every run's statistics. Returns the header parts and, per site, the ordered
    receptors and statistics and the value of every (receptor, statistic, scenario, year)."""
    head = None
    sites = {}
    for r in runs:
        h, rows = read_stats(r.stats)
        if head is None:
            head = h
        elif h != head:
            raise TableError(f"{r.stats}: the header differs from that of {runs[0].stats}")
        s = sites.setdefault(r.site, {"receptors": {}, "stats": {}, "values": {}, "scenarios": [], "years": {}})
        if r.scenario not in s["scenarios"]:
            s["scenarios"].append(r.scenario)
        # The years of each scenario at the site, in time order (an explicit list of runs may
        # give a scenario fewer years than another).
        years = s["years"].setdefault(r.scenario, [])
        if r.year in years:
            raise TableError(f"run {r.id}: site {r.site or '-'}, year {r.year} and scenario {r.scenario} come twice")
        years.append(r.year)
        years.sort()
        idx = {c: head.index(c) for c in head}
        stat_cols = [c for c in head if c not in RECEPTOR_COLUMNS + (VALUE_COLUMN,) + WHEN_COLUMNS]
        when_cols = [c for c in WHEN_COLUMNS if c in head]
        for n, row in enumerate(rows, 2):
            if len(row) != len(head):
                raise TableError(f"{r.stats}, line {n}: {len(row)} fields, the header has {len(head)}")
            rec = tuple(row[idx[c]] for c in RECEPTOR_COLUMNS)
            stat = tuple(row[idx[c]] for c in stat_cols)
            key = (rec[0], stat, r.scenario, r.year)
            if key in s["values"]:
                raise TableError(f"{r.stats}, line {n}: receptor {rec[0]} and this statistic come twice")
            s["receptors"].setdefault(rec[0], rec)
            s["stats"].setdefault(stat, None)
            text = row[idx[VALUE_COLUMN]]
            if text:
                try:
                    value = float(text)
                except ValueError:
                    raise TableError(f"{r.stats}, line {n}: value '{text}' is not a number") from None
            else:
                value = None  # a receptor the run did not evaluate
            s["values"][key] = (value, text, tuple(row[idx[c]] for c in when_cols), r)
    return head, stat_cols, when_cols, sites


def summarise(sites):
    """Per site: the max and mean over years of every (receptor, statistic, scenario), and the
    governing scenario of every statistic."""
    out = {}
    for site, s in sites.items():
        agg, gov = {}, {}
        for stat in s["stats"]:
            best = None
            for scen in s["scenarios"]:
                for rec in s["receptors"]:
                    present = [(y, s["values"].get((rec, stat, scen, y))) for y in s["years"][scen]]
                    missing = [y for y, v in present if v is None]
                    if missing and len(missing) < len(present):
                        raise TableError(
                            f"site {site or '-'}, scenario {scen}, receptor {rec}: the statistic "
                            f"{'/'.join(stat)} is missing in the year {missing[0]}"
                        )
                    given = [(y, v) for y, v in present if v is not None and v[0] is not None]
                    if not given:
                        agg[(rec, stat, scen)] = (None, None)
                        continue
                    top = given[0]
                    for y, v in given[1:]:
                        if v[0] > top[1][0]:
                            top = (y, v)
                    mean = shortest_float32(math.fsum(v[0] for _, v in given) / len(given))
                    agg[(rec, stat, scen)] = (top, mean)
                    if best is None or top[1][0] > best[2][1][0]:
                        best = (scen, rec, top)
            gov[stat] = best
        out[site] = (agg, gov)
    return out


def read_standards(groups):
    """The design values of each (site, scenario): per site, a list of (scenario, row as a dict)."""
    out = {}
    for site, scen, path in groups:
        head, rows = read_table(path, RECEPTOR_COLUMNS + ("standard", "averaging", "unrounded", "years"))
        for n, row in enumerate(rows, 2):
            if len(row) != len(head):
                raise TableError(f"{path}, line {n}: {len(row)} fields, the header has {len(head)}")
            out.setdefault(site, []).append((scen, dict(zip(head, row))))
    return out


def standard_fields(stat_cols, when_cols, d):
    """A standard's row in the columns of the statistics: the statistic, its window and hours."""
    named = {"statistic": d["standard"], "window": "standard",
             "averaging_hours": d["averaging"][:-1] if d["averaging"].endswith("h") else ""}
    stat = [named.get(c, "") for c in stat_cols]
    when = [d.get("shares", "") if c == "shares" else "" for c in when_cols]
    years = d["years"].split(";")
    span = years[0] if len(years) == 1 else f"{years[0]}-{years[-1]}"
    return stat, when, span


def governing_standards(standards):
    """Per site and standard: (scenario, row) with the highest design value (first on a tie)."""
    out = {}
    for site, rows in standards.items():
        best = {}
        for scen, d in rows:
            b = best.setdefault(d["standard"], None)
            if d["unrounded"] and (b is None or float(d["unrounded"]) > float(b[1]["unrounded"])):
                best[d["standard"]] = (scen, d)
        out[site] = best
    return out


def write_csv(path, stat_cols, when_cols, sites, summary, standards=None):
    tmp = path + ".part"
    with open(tmp, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["site", "scenario", *RECEPTOR_COLUMNS, *stat_cols, "measure", "year", "value", *when_cols])
        for site, s in sites.items():
            agg, _ = summary[site]
            for stat in s["stats"]:
                for scen in s["scenarios"]:
                    for rec, recrow in s["receptors"].items():
                        lead = [site, scen, *recrow, *stat]
                        for y in s["years"][scen]:
                            v = s["values"].get((rec, stat, scen, y))
                            if v is not None:
                                w.writerow(lead + ["year", y, v[1], *v[2]])
                        top, mean = agg[(rec, stat, scen)]
                        if top is None:
                            w.writerow(lead + ["max", "", "", *([""] * len(when_cols))])
                            w.writerow(lead + ["mean", "", "", *([""] * len(when_cols))])
                        else:
                            w.writerow(lead + ["max", top[0], top[1][1], *top[1][2]])
                            w.writerow(lead + ["mean", "", mean, *([""] * len(when_cols))])
        for site, rows in (standards or {}).items():
            for scen, d in rows:
                stat, when, span = standard_fields(stat_cols, when_cols, d)
                rec = [d[c] for c in RECEPTOR_COLUMNS]
                w.writerow([site, scen, *rec, *stat, "design-value", span, d["unrounded"], *when])
    os.replace(tmp, path)


def write_governing(path, stat_cols, when_cols, sites, summary, standards=None):
    tmp = path + ".part"
    with open(tmp, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["site", *stat_cols, "scenario", "value", "year", *RECEPTOR_COLUMNS, *when_cols])
        for site, s in sites.items():
            _, gov = summary[site]
            for stat in s["stats"]:
                g = gov[stat]
                if g is None:
                    w.writerow([site, *stat, "", "", "", *([""] * (len(RECEPTOR_COLUMNS) + len(when_cols)))])
                    continue
                scen, rec, (year, v) = g
                w.writerow([site, *stat, scen, v[1], year, *s["receptors"][rec], *v[2]])
        for site, best in governing_standards(standards or {}).items():
            for name, g in best.items():
                if g is None:
                    named = {"statistic": name, "window": "standard"}
                    w.writerow([site, *[named.get(c, "") for c in stat_cols], "", "", "",
                                *([""] * (len(RECEPTOR_COLUMNS) + len(when_cols)))])
                    continue
                scen, d = g
                stat, when, span = standard_fields(stat_cols, when_cols, d)
                w.writerow([site, *stat, scen, d["unrounded"], span, *[d[c] for c in RECEPTOR_COLUMNS], *when])
    os.replace(tmp, path)


def link(href_from, target):
    rel = os.path.relpath(target, os.path.dirname(os.path.abspath(href_from)))
    return urllib.parse.quote(rel.replace(os.sep, "/"))


STYLE = """
@page { size: A4; margin: 14mm 12mm; }
body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 10pt; color: #111;
       max-width: 190mm; margin: 0 auto; padding: 6mm 0; line-height: 1.35; }
h1 { font-size: 15pt; margin: 0 0 2mm; }
h2 { font-size: 12pt; margin: 7mm 0 2mm; border-bottom: 1px solid #999; padding-bottom: 1mm;
     break-after: avoid; }
table { border-collapse: collapse; margin: 1mm 0 2mm; font-size: 8.5pt; width: 100%; }
th, td { border: 1px solid #bbb; padding: 1mm 1.5mm; text-align: left; vertical-align: middle; }
th { background: #eee; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.gov { background: #fde9a9; font-weight: bold; }
tr { break-inside: avoid; }
thead { display: table-header-group; }
.note { color: #444; font-size: 8.5pt; }
.key { display: inline-block; width: 10mm; height: 2.5mm; vertical-align: middle; }
section { break-before: page; }
header + section { break-before: avoid; }
@media screen { section { break-before: auto; } }
"""

# The colours of the scenarios in the charts of the years (colour-blind safe, apart in grey).
SCENARIO_COLOURS = ["#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000"]


def three_digits(text):
    """A value of the statistics shown to three significant digits ("252", "4.89", "0.0123";
    below 0.0001 with its power of ten, "3.15e-11"), as the summary pages show them."""
    if text in ("", None):
        return ""
    v = float(text)
    if v == 0:
        return "0"
    if not math.isfinite(v):
        return text
    if abs(v) < 1e-4:  # next to nothing: its three digits with the power of ten
        return f"{v:.2e}"
    decimals = 2 - math.floor(math.log10(abs(v)))
    if decimals >= 0:
        t = f"{v:.{decimals}f}"
        if decimals > 0 and abs(float(t)) >= 10 ** (3 - decimals):
            t = f"{v:.{decimals - 1}f}"
        return t
    unit = 10 ** -decimals
    return f"{round(v / unit) * unit:.0f}"


def css_string(text):
    """Text as a CSS string inside a style element: backslashes and quotes escaped, and "<" as
    its code so that no "</style>" can end the element."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("<", "\\3c ") + '"'


def years_chart(s, stat, scenarios):
    """A small chart of the leading value over the receptors in each year, one line per
    scenario, on one scale from zero."""
    years = sorted({y for scen in scenarios for y in s["years"][scen]})
    lead = {}
    for scen in scenarios:
        for y in s["years"][scen]:
            vals = [s["values"][(rec, stat, scen, y)][0] for rec in s["receptors"]
                    if (rec, stat, scen, y) in s["values"] and s["values"][(rec, stat, scen, y)][0] is not None]
            if vals:
                lead[(scen, y)] = max(vals)
    top = max(lead.values(), default=0)
    if top <= 0 or not years:
        return ""
    w, h, left, right, low, high = 120, 40, 12, 12, 31, 5
    def px(y):
        return left + (0.5 if len(years) == 1 else years.index(y) / (len(years) - 1)) * (w - left - right)
    def py(v):
        return low - v / top * (low - high)
    out = [f'<svg class="years" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {w} {h}" width="{w}" '
           f'height="{h}" font-family="DejaVu Sans, Arial, sans-serif" font-size="7">',
           f'<line x1="{left}" y1="{low}" x2="{w - right}" y2="{low}" stroke="#999" stroke-width="0.5"/>']
    for y in years:
        out.append(f'<text x="{px(y):.1f}" y="{h - 1}" text-anchor="middle">{y}</text>')
    for k, scen in enumerate(scenarios):
        colour = SCENARIO_COLOURS[k % len(SCENARIO_COLOURS)]
        pts = [(px(y), py(lead[(scen, y)])) for y in s["years"][scen] if (scen, y) in lead]
        if len(pts) > 1:
            out.append(f'<polyline fill="none" stroke="{colour}" stroke-width="1.2" points="' +
                       " ".join(f"{x:.1f},{y:.1f}" for x, y in pts) + '"/>')
        out.extend(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="1.8" fill="{colour}"/>' for x, y in pts)
    out.append("</svg>")
    return "".join(out)


def standards_html(standards):
    """The section of the standards: per site, standard and scenario the governing receptor's design
    value over all the years, in the standard's unit and digits, with the limit and the verdict;
    the governing scenario of each standard (the highest design value) marked."""
    e = html.escape
    if not standards:
        return []
    out = ['<section id="standards"><h2>Standards</h2>',
           '<p class="note">Design values over all the years of each scenario, in the standard\'s '
           "unit, at the receptor with the highest value (kestravon-stats --standard); the governing "
           "scenario of each standard is marked.</p>",
           '<table class="standards"><thead><tr><th>Site</th><th>Standard</th><th>Scenario</th>'
           '<th>Receptor</th><th class="n">Design value</th><th class="n">Limit</th>'
           '<th class="n">% of limit</th><th>Verdict</th><th>Years</th><th>Shares</th></tr></thead><tbody>']
    governing = governing_standards(standards)
    for site, rows in standards.items():
        top = {}
        for scen, d in rows:
            key = (d["standard"], scen)
            if d["unrounded"] and (key not in top or float(d["unrounded"]) > float(top[key]["unrounded"])):
                top[key] = d
        for (name, scen), d in top.items():
            g = governing.get(site, {}).get(name)
            cls = "n gov" if g is not None and g[0] == scen else "n"
            out.append(
                f"<tr><td>{e(site)}</td><td>{e(name)}</td><td>{e(scen)}</td>"
                f"<td>{e(d['receptor'])} {e(d['name'])}</td>"
                f'<td class="{cls}" data-value="{e(d["unrounded"])}">{e(d.get("design_value", ""))} '
                f"{e(d.get('unit', ''))}</td><td class=\"n\">{e(d.get('limit', ''))}</td>"
                f"<td class=\"n\">{e(d.get('percent_of_limit', ''))}</td><td>{e(d.get('verdict', ''))}</td>"
                f"<td>{e(d['years'].replace(';', ', '))}</td><td>{e(d.get('shares', ''))}</td></tr>"
            )
    out.append("</tbody></table></section>")
    return out


def write_html(path, title, runs, stat_cols, when_cols, sites, summary, program="KESTRAVON",
               csv_path=None, governing_path=None, standards=None):
    """The study's report: the standards first (when the study judges by them); per statistic the
    governing scenario and receptor, its value in each year and over the years (mean and spread),
    a chart of the years per scenario; the runs with links to their summary pages; the full tables
    as the linked CSV files."""
    e = html.escape
    footer = ("@page { @bottom-left { content: " + css_string(title) +
              "; font: 7pt sans-serif; color: #555; } @bottom-right { content: " +
              css_string(program + " study report \u2014 page ") +
              ' counter(page) " of " counter(pages); font: 7pt sans-serif; color: #555; } }')
    out = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">",
        f"<title>{e(title)}</title><style>{STYLE}{footer}</style></head><body>",
        f"<header><h1>{e(title)}</h1>",
    ]
    years = sorted({r.year for r in runs})
    tables = []
    if csv_path:
        tables.append(f'<a href="{link(path, csv_path)}">{e(os.path.basename(csv_path))}</a> (every receptor, '
                      "statistic, scenario and year, with the maximum and the mean over the years)")
    if governing_path:
        tables.append(f'<a href="{link(path, governing_path)}">{e(os.path.basename(governing_path))}</a> '
                      "(the governing scenario of each statistic)")
    out.append(
        f'<p class="note">{len(runs)} runs: years {years[0]} to {years[-1]}. Values in micrograms per cubic '
        "metre (counts for threshold statistics), shown to three significant digits"
        + ("; the full tables: " + " and ".join(tables) if tables else "") + ".</p></header>")
    out.extend(standards_html(standards))
    anchors = {}
    for site, s in sites.items():
        agg, gov = summary[site]
        scenarios = s["scenarios"]
        all_years = sorted({y for scen in scenarios for y in s["years"][scen]})
        out.append(f'<section id="design{len(anchors) + 1}"><h2>Design values{e(" at " + site) if site else ""}</h2>')
        out.append('<p class="note">Per statistic the governing scenario (the one with the highest value at any '
                   "receptor in any year) and its receptor; the value at that receptor in each year (the "
                   "highest marked), the mean over the years and the spread (lowest to highest year). The "
                   "chart shows the highest value over the receptors in each year, one line per scenario: " +
                   " ".join(f'<span class="key" style="background:{SCENARIO_COLOURS[k % len(SCENARIO_COLOURS)]}">'
                            f"</span> {e(scen)}" for k, scen in enumerate(scenarios)) + ".</p>")
        out.append("<table class=\"design\"><thead><tr><th>Statistic</th><th>Scenario</th><th>Receptor</th>" +
                   "".join(f'<th class="n">{y}</th>' for y in all_years) +
                   '<th class="n">Mean</th><th class="n">Spread</th><th>Years per scenario</th></tr></thead><tbody>')
        for stat in s["stats"]:
            anchors[(site, stat)] = f"s{len(anchors) + 1}"
            g = gov[stat]
            chart = years_chart(s, stat, scenarios)
            if g is None:
                out.append(f'<tr id="{anchors[(site, stat)]}"><td>{e(label(stat_cols, stat))}</td>'
                           f'<td colspan="{len(all_years) + 4}">no value</td><td>{chart}</td></tr>')
                continue
            scen, rec, (year, v) = g
            # A count is shown whole; a concentration to three digits.
            show = (lambda t: t) if any(str(c).startswith("count-over") for c in stat) else three_digits
            cells = []
            given = []
            for y in all_years:
                yv = s["values"].get((rec, stat, scen, y))
                if yv is None or yv[0] is None:
                    cells.append('<td class="n"></td>')
                    continue
                given.append(yv[0])
                cls = "n gov" if y == year else "n"
                cells.append(f'<td class="{cls}" data-value="{e(yv[1])}">{e(show(yv[1]))}</td>')
            _, mean = agg[(rec, stat, scen)]
            spread = f"{show(shortest_float32(min(given)))} \u2013 {show(shortest_float32(max(given)))}" if given else ""
            out.append(
                f'<tr id="{anchors[(site, stat)]}"><td>{e(label(stat_cols, stat))}</td><td>{e(scen)}</td>'
                f"<td>{e(rec)} {e(s['receptors'][rec][1])}</td>" + "".join(cells) +
                f'<td class="n" data-value="{e(mean)}">{e(three_digits(mean))}</td><td class="n">{spread}</td>'
                f"<td>{chart}</td></tr>")
        out.append("</tbody></table></section>")
    out.append('<section id="runs"><h2>Runs</h2>')
    with_sites = any(r.site for r in runs)
    out.append("<table><thead><tr>" + ("<th>Site</th>" if with_sites else "") +
               "<th>Year</th><th>Scenario</th><th>Summary page</th><th>Statistics</th></tr></thead><tbody>")
    for r in runs:
        summ = f'<a href="{link(path, r.summary)}">summary</a>' if r.summary else "none"
        out.append(
            "<tr>" + (f"<td>{e(r.site)}</td>" if with_sites else "") +
            f"<td>{r.year}</td><td>{e(r.scenario)}</td><td>{summ}</td>"
            f'<td><a href="{link(path, r.stats)}">stats.csv</a></td></tr>'
        )
    out.append("</tbody></table></section>")
    out.append("</body></html>")
    tmp = path + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, path)


def label(stat_cols, stat):
    """A statistic in words from its columns ("highest, 24 h (block)")."""
    named = dict(zip(stat_cols, stat))
    if {"statistic", "averaging_hours"} <= named.keys():
        text = f"{named['statistic']}, {named['averaging_hours']} h"
        if named.get("window"):
            text += f" ({named['window']})"
        rest = [f"{c} {v}" for c, v in named.items() if c not in ("statistic", "averaging_hours", "window") and v]
        return ", ".join([text] + rest)
    return ", ".join(f"{c} {v}" for c, v in named.items() if v != "")


def print_pdf(page, pdf):
    """The page printed to PDF through headless Chromium on a private profile (the page's own
    @page rules set the paper and the footer)."""
    with tempfile.TemporaryDirectory(prefix="kestravon-pdf-") as profile:
        argv = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-pdf-header-footer",
                f"--user-data-dir={profile}", f"--print-to-pdf={pdf}.part"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")  # the sandbox refuses to run as root
        argv.append(pathlib.Path(os.path.abspath(page)).as_uri())  # any byte of the name escaped
        try:
            r = subprocess.run(argv, capture_output=True, text=True, timeout=300)
        except FileNotFoundError:
            raise TableError("no PDF: chromium is not installed") from None
        if r.returncode != 0 or not os.path.exists(pdf + ".part"):
            raise TableError(f"no PDF: chromium failed on {page}: {r.stderr[-2000:]}")
    os.replace(pdf + ".part", pdf)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--title", default="Study")
    ap.add_argument("--csv", required=True)
    ap.add_argument("--governing", required=True)
    ap.add_argument("--html", required=True)
    ap.add_argument("--pdf", help="also the report printed on A4 through headless Chromium")
    ap.add_argument("--program", default="KESTRAVON", help="the program and version for the footer")
    ap.add_argument("--run", nargs=6, action="append", default=[],
                    metavar=("ID", "SITE", "YEAR", "SCENARIO", "STATS", "SUMMARY"))
    ap.add_argument("--standards", nargs=3, action="append", default=[],
                    metavar=("SITE", "SCENARIO", "TABLE"))
    a = ap.parse_args(argv)
    if not a.run:
        ap.error("at least one --run is wanted")
    try:
        runs = [Run(*r) for r in a.run]
        head, stat_cols, when_cols, sites = build(runs)
        summary = summarise(sites)
        standards = read_standards(a.standards)
        write_csv(a.csv, stat_cols, when_cols, sites, summary, standards)
        write_governing(a.governing, stat_cols, when_cols, sites, summary, standards)
        write_html(a.html, a.title, runs, stat_cols, when_cols, sites, summary, a.program, a.csv, a.governing,
                   standards)
        if a.pdf:
            print_pdf(a.html, a.pdf)
    except TableError as e:
        print(f"study_table: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
