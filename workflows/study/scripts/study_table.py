#!/usr/bin/env python3
"""The study's table across all its runs: a tidy CSV, the governing scenarios and an HTML index.

    study_table.py --title TITLE --csv study.csv --governing governing.csv --html index.html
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
the value and the year. index.html shows all of it with a link to every run's summary page.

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
import struct
import sys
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
body { font-family: sans-serif; margin: 1.5em; color: #111; }
h1 { font-size: 1.4em; } h2 { font-size: 1.2em; margin-top: 1.6em; } h3 { font-size: 1.05em; }
table { border-collapse: collapse; margin: 0.5em 0 1em; font-size: 0.85em; }
th, td { border: 1px solid #bbb; padding: 0.15em 0.45em; }
th { background: #eee; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.gov { background: #fde9a9; font-weight: bold; }
.note { color: #444; font-size: 0.9em; }
@media print { body { margin: 0; } h2 { break-before: page; } }
"""


def standards_html(standards):
    """The governing receptor of every standard, site and scenario, with its verdict."""
    e = html.escape
    if not standards:
        return []
    out = ["<h2>Standards</h2>",
           '<p class="note">Design values over all the years of each scenario, in the standard\'s '
           "unit, at the receptor with the highest value (kestravon-stats --standard).</p>",
           "<table><tr><th>site</th><th>standard</th><th>scenario</th><th>receptor</th><th>name</th>"
           "<th>design value</th><th>limit</th><th>% of limit</th><th>verdict</th><th>years</th>"
           "<th>shares</th></tr>"]
    for site, rows in standards.items():
        top = {}
        for scen, d in rows:
            key = (d["standard"], scen)
            if d["unrounded"] and (key not in top or float(d["unrounded"]) > float(top[key]["unrounded"])):
                top[key] = d
        for (name, scen), d in top.items():
            cls = "n gov" if d.get("verdict") == "fail" else "n"
            out.append(
                f"<tr><td>{e(site)}</td><td>{e(name)}</td><td>{e(scen)}</td><td class=n>{e(d['receptor'])}</td>"
                f"<td>{e(d['name'])}</td><td class='{cls}'>{e(d.get('design_value', ''))} {e(d.get('unit', ''))}</td>"
                f"<td class=n>{e(d.get('limit', ''))}</td><td class=n>{e(d.get('percent_of_limit', ''))}</td>"
                f"<td>{e(d.get('verdict', ''))}</td><td>{e(d['years'].replace(';', ', '))}</td>"
                f"<td>{e(d.get('shares', ''))}</td></tr>"
            )
    out.append("</table>")
    return out


def write_html(path, title, runs, stat_cols, when_cols, sites, summary, standards=None):
    e = html.escape
    out = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        f"<title>{e(title)}</title><style>{STYLE}</style></head><body>",
        f"<h1>{e(title)}</h1>",
        f'<p class="note">{len(runs)} runs. Values in micrograms per cubic metre (counts for '
        "threshold statistics). The maximum over the years gives the year it occurred; the mean "
        "is over the years. The governing scenario of a statistic is the one with the highest "
        "value at any receptor; its cell is marked.</p>",
        "<h2>Runs</h2>",
    ]
    with_sites = any(r.site for r in runs)
    out.append("<table><tr>" + ("<th>site</th>" if with_sites else "") +
               "<th>year</th><th>scenario</th><th>summary</th><th>statistics</th></tr>")
    for r in runs:
        summ = f'<a href="{link(path, r.summary)}">summary</a>' if r.summary else "none"
        out.append(
            "<tr>" + (f"<td>{e(r.site)}</td>" if with_sites else "") +
            f"<td>{r.year}</td><td>{e(r.scenario)}</td><td>{summ}</td>"
            f'<td><a href="{link(path, r.stats)}">stats.csv</a></td></tr>'
        )
    out.append("</table>")
    out.extend(standards_html(standards))

    def label(stat):
        named = dict(zip(stat_cols, stat))
        if {"statistic", "averaging_hours"} <= named.keys():
            text = f"{named['statistic']}, {named['averaging_hours']} h"
            if named.get("window"):
                text += f" ({named['window']})"
            rest = [f"{c} {v}" for c, v in named.items() if c not in ("statistic", "averaging_hours", "window") and v]
            return ", ".join([text] + rest)
        return ", ".join(f"{c} {v}" for c, v in named.items() if v != "")

    def when(v):
        # The date the value's last hour ends, and whether a calm hour lay in its hours.
        occurred = dict(zip(when_cols, v[2]))
        text = occurred.get("ending", "")
        return text + (" (calm)" if occurred.get("calm") == "1" else "")

    anchors = {}
    for site, s in sites.items():
        for stat in s["stats"]:
            anchors[(site, stat)] = f"s{len(anchors) + 1}"
    for site, s in sites.items():
        agg, gov = summary[site]
        out.append(f"<h2>Governing scenarios{e(' at ' + site) if site else ''}</h2>")
        out.append("<table><tr><th>statistic</th><th>scenario</th><th>value</th><th>year</th>"
                   "<th>receptor</th><th>name</th><th>ending</th></tr>")
        for stat in s["stats"]:
            g = gov[stat]
            if g is None:
                out.append(f'<tr><td><a href="#{anchors[(site, stat)]}">{e(label(stat))}</a></td>'
                           "<td colspan=6>no value</td></tr>")
                continue
            scen, rec, (year, v) = g
            out.append(
                f'<tr><td><a href="#{anchors[(site, stat)]}">{e(label(stat))}</a></td>'
                f"<td>{e(scen)}</td><td class=n>{e(v[1])}</td><td>{year}</td>"
                f"<td class=n>{e(rec)}</td><td>{e(s['receptors'][rec][1])}</td><td>{e(when(v))}</td></tr>"
            )
        out.append("</table>")
        for stat in s["stats"]:
            out.append(f'<h3 id="{anchors[(site, stat)]}">{e(label(stat))}{e(" at " + site) if site else ""}</h3>')
            out.append("<table><tr><th rowspan=2>receptor</th><th rowspan=2>name</th>")
            for scen in s["scenarios"]:
                out.append(f"<th colspan={len(s['years'][scen]) + 2}>{e(scen)}</th>")
            out.append("</tr><tr>")
            for scen in s["scenarios"]:
                out.extend(f"<th>{y}</th>" for y in s["years"][scen])
                out.append("<th>max (year)</th><th>mean</th>")
            out.append("</tr>")
            g = gov[stat]
            for rec, recrow in s["receptors"].items():
                out.append(f"<tr><td class=n>{e(rec)}</td><td>{e(recrow[1])}</td>")
                for scen in s["scenarios"]:
                    for y in s["years"][scen]:
                        v = s["values"].get((rec, stat, scen, y))
                        out.append(f"<td class=n>{e(v[1]) if v else ''}</td>")
                    top, mean = agg[(rec, stat, scen)]
                    cls = "n gov" if g is not None and g[0] == scen and g[1] == rec else "n"
                    if top is None:
                        out.append(f"<td class='{cls}'></td><td class=n></td>")
                    else:
                        out.append(f"<td class='{cls}'>{e(top[1][1])} ({top[0]})</td><td class=n>{e(mean)}</td>")
                out.append("</tr>")
            out.append("</table>")
    out.append("</body></html>")
    tmp = path + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, path)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--title", default="Study")
    ap.add_argument("--csv", required=True)
    ap.add_argument("--governing", required=True)
    ap.add_argument("--html", required=True)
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
        write_html(a.html, a.title, runs, stat_cols, when_cols, sites, summary, standards)
    except TableError as e:
        print(f"study_table: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
