#!/usr/bin/env python3
"""Writes the capacity case of the benchmark: decks and a year of hourly weather.

    gen_case.py [--report-days N] OUTDIR

writes into OUTDIR:
  met.table                       8760 hours (Julian days 1 to 365) for kestravon-met
  flat-{quarter,half,full}.deck   compute only, flat terrain, no hourly or period pages
  terrain-full.deck               the same with terrain adjustment (option 1)
  complex{1..5}-full.deck         terrain adjustment with complex-terrain option 1 to 5
  report-N.deck                   every hourly and period page on, the first N days (default 3)
  compute-N.deck                  the same N days, compute only: the report's own cost
  alloc-CASE-{1,3}.deck           decks that differ only in their number of days, for the
                                  allocation count per hour (CASE flat, complex2, complex5, report)
  case.txt                        what the case holds (counts, lowest stack top, receptors above)
  naive-case.txt                  the full case's sources (as the cards round them), receptor
                                  rings and model parameters for the naive reference (naive.cpp)

Sizes (see SIZES): full is 250 sources x 180 receptors x 8760 hours, 394,200,000
source-receptor-hours; half runs the first 125 sources for the whole year; quarter runs them
for the first 182 days. Every deck reads the same year of weather (a deck with fewer days reads
only the first ones).

Everything comes from fixed seeds: the same files on every machine, no network, standard
library only.
"""

import math
import os
import random
import sys

YEAR = 88
SURFACE_STATION = 14735
MIXING_STATION = 14735
DAYS = 365
NSRC = 250
RADII = (1.0, 3.0, 6.0, 10.0, 15.0)  # km around the centre of the source field
HALF_LIFE = 14400.0  # s; a 4-hour half-life makes every evaluated pair pay for the decay

# size name -> (sources, days); pairs = sources x 180 x 24 x days
SIZES = {
    "quarter": (125, 182),
    "half": (125, 365),
    "full": (250, 365),
}


def terrain(x, y):
    """Ground elevation (m) of the synthetic landscape at (x, y) km: a plain at 5-25 m with a
    ridge to the north-east and a hill to the south-west."""
    ridge = 260.0 * math.exp(-(((x - 8.0) ** 2) / 18.0 + ((y - 9.0) ** 2) / 60.0))
    hill = 140.0 * math.exp(-(((x + 7.0) ** 2 + (y + 6.0) ** 2) / 12.0))
    plain = 15.0 + 10.0 * math.sin(0.3 * x) * math.cos(0.25 * y)
    return plain + ridge + hill


def make_sources(rng):
    """250 stacks over a 20 km square: mostly small boilers, some power-plant stacks."""
    sources = []
    for i in range(NSRC):
        kind = rng.random()
        if kind < 0.55:  # small industrial stacks
            h = rng.uniform(35.0, 65.0)
            d = rng.uniform(0.5, 2.0)
            v = rng.uniform(4.0, 15.0)
            t = rng.uniform(310.0, 450.0)
            q = rng.uniform(1.0, 40.0)
        elif kind < 0.85:  # process stacks
            h = rng.uniform(50.0, 120.0)
            d = rng.uniform(1.5, 4.0)
            v = rng.uniform(8.0, 22.0)
            t = rng.uniform(350.0, 520.0)
            q = rng.uniform(20.0, 200.0)
        elif kind < 0.95:  # power-plant stacks
            h = rng.uniform(120.0, 250.0)
            d = rng.uniform(4.0, 8.0)
            v = rng.uniform(15.0, 30.0)
            t = rng.uniform(400.0, 450.0)
            q = rng.uniform(200.0, 900.0)
        else:  # cool vents: exit gas at or below ambient, the momentum branch
            h = rng.uniform(35.0, 45.0)
            d = rng.uniform(0.3, 1.5)
            v = rng.uniform(2.0, 10.0)
            t = rng.uniform(280.0, 293.0)
            q = rng.uniform(0.5, 10.0)
        x = rng.uniform(-10.0, 10.0)
        y = rng.uniform(-10.0, 10.0)
        elev = round(terrain(x, y))
        name = ("STACK %03d" % (i + 1)).ljust(12)
        sources.append((name, x, y, q, 0.3 * q, h, t, d, v, elev))
    return sources


def source_card(s):
    name, x, y, qso2, qpart, h, t, d, v, elev = s
    card = "%-12s%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f%4d" % (
        name, x, y, qso2, qpart, h, t, d, v, elev)
    assert len(card) == 80, card
    return card


def ring_elevations():
    """Elevation of every ring receptor (azimuth 10 x I degrees, ring J), in metres."""
    elev = {}
    for i in range(1, 37):
        a = i * 0.1745329
        for j, r in enumerate(RADII, start=1):
            elev[(i, j)] = terrain(r * math.sin(a), r * math.cos(a))
    return elev


def deck(title, nper, nsrc, sources, options, elevations, nsigp=25, navg=24):
    lines = [t[:80] for t in title]
    # IYR JDAY IHSTRT NPER NAVG IPOL NSIGP NAV5 FACT HCONV HAFLIF
    lines.append("%d 1 1 %d %d 3 %d 12 1.0 1.0 %.1f" % (YEAR, nper, navg, nsigp, HALF_LIFE))
    lines.append(" ".join(str(o) for o in options))
    # ZA, PEXP(1..6), CONTER(1..6), ZMIN: classes E and F keep the plume's elevation (CTER 0)
    lines.append("10.0 0.10 0.15 0.20 0.25 0.30 0.30 0.5 0.5 0.5 0.5 0.0 0.0 10.0")
    lines += [source_card(s) for s in sources[:nsrc]]
    lines.append("ENDP")
    lines.append("%d %d %d %d" % (SURFACE_STATION, YEAR, MIXING_STATION, YEAR))
    lines.append(" ".join("%.1f" % r for r in RADII) + " 0.0 0.0")
    if options[0] != 0:
        for i in range(1, 37):
            lines.append("%2d%8s" % (i, "") + "".join("%10.1f" % elevations[(i, j)]
                                                    for j in range(1, 6)))
    lines.append("ENDR")
    return "".join(line + "\n" for line in lines)


def options_of(terrain_adjust=0, complex_option=0, pages=False, hourly_emissions=False):
    o = [0] * 27
    o[0] = terrain_adjust  # 1 terrain adjustments
    o[5] = 1 if hourly_emissions else 0  # 6 hourly emission records on unit 15
    o[3] = 1  # 4 initial plume size (buoyancy-induced dispersion)
    o[7] = 1  # 8 rings of receptors
    o[25] = 1  # 26 calm processing
    o[24] = complex_option  # 25 complex terrain
    if not pages:
        for k in (10, 11, 14, 17, 18):  # no period met summary, hourly or period pages
            o[k - 1] = 1
    return o


def classify(day_hour, speed, sunny, rng):
    """Pasquill class from speed and day or night, with some scatter."""
    if day_hour:
        if speed < 2.0:
            c = 1 if sunny > 0.5 else 2
        elif speed < 3.0:
            c = 2 if sunny > 0.4 else 3
        elif speed < 5.0:
            c = 3 if sunny > 0.5 else 2
        elif speed < 6.0:
            c = 3 if sunny > 0.6 else 4
        else:
            c = 4
    else:
        if speed < 2.0:
            c = 6
        elif speed < 3.0:
            c = 5 if rng.random() < 0.5 else 6
        elif speed < 5.0:
            c = 5 if rng.random() < 0.6 else 4
        else:
            c = 4
    return c


def make_met(rng):
    lines = ["# hourly weather of the capacity case: year, Julian day, hour, class, speed (m/s),",
             "# temperature (K), direction FROM (deg), mixing height (m)",
             "#! header %d %d %d %d" % (SURFACE_STATION, YEAR, MIXING_STATION, YEAR)]
    direction = 225.0
    speed = 4.0
    calm_left = 0
    counts = [0] * 7
    calms = 0
    for day in range(1, DAYS + 1):
        season = -math.cos(2.0 * math.pi * (day - 20) / 365.0)  # -1 in winter, +1 in summer
        sunny = rng.random()
        day_max_mix = 600.0 + 900.0 * (1.0 + season) + 600.0 * sunny
        if rng.random() < 0.15:  # a front: the wind swings round
            direction += rng.uniform(-150.0, 150.0)
        for hour in range(1, 25):
            day_hour = 7 + int(-season * 1.5) <= hour <= 18 + int(season * 1.5)
            if calm_left == 0 and not day_hour and rng.random() < 0.03:
                calm_left = rng.randint(1, 4)
            if calm_left > 0:
                calm_left -= 1
                calms += 1
                s = 1.0  # the calm test: below 1.009 m/s with the direction of the hour before
                c = 6 if rng.random() < 0.7 else 5
            else:
                direction += rng.gauss(0.0, 12.0)
                speed += rng.gauss(0.0, 0.6) + 0.05 * (4.5 - speed)
                speed = min(max(speed, 1.2), 14.0)
                s = speed
                c = classify(day_hour, s, sunny, rng)
            direction %= 360.0
            counts[c] += 1
            diurnal = math.sin(math.pi * (hour - 9) / 12.0)
            temp = 281.0 + 12.0 * season + 5.0 * diurnal + rng.gauss(0.0, 1.0)
            if day_hour:
                mix = max(150.0, day_max_mix * max(0.2, math.sin(math.pi * (hour - 6) / 13.0)))
            else:
                mix = rng.uniform(80.0, 400.0)
            lines.append("%d %d %d %d %.2f %.1f %.1f %.0f" % (YEAR, day, hour, c, s, temp,
                                                               direction, mix))
    return "".join(line + "\n" for line in lines), counts, calms


def make_emissions(rng, sources):
    """An hourly emission table for kestravon-emis: every stack's card rate times a load that
    follows the day (0.6 at night to 1.2 in the afternoon) and wanders from hour to hour."""
    lines = ["# year, Julian day, hour, then the SO2 rate (g/s) of each of the %d stacks"
             % len(sources)]
    for day in range(1, DAYS + 1):
        for hour in range(1, 25):
            load = 0.9 + 0.3 * math.sin(math.pi * (hour - 9) / 12.0)
            rates = ("%.2f" % (s[3] * load * rng.uniform(0.8, 1.2)) for s in sources)
            lines.append("%d %d %d " % (YEAR, day, hour) + " ".join(rates))
    return "".join(line + "\n" for line in lines)


def main():
    args = sys.argv[1:]
    report_days = 3
    if len(args) >= 2 and args[0] == "--report-days":
        report_days = int(args[1])
        args = args[2:]
    if len(args) != 1:
        sys.stderr.write("usage: gen_case.py [--report-days N] OUTDIR\n")
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(19880101)
    sources = make_sources(rng)
    elevations = ring_elevations()
    met, counts, calms = make_met(random.Random(42))

    def write(name, text):
        with open(os.path.join(out, name), "w") as f:
            f.write(text)

    write("met.table", met)
    for size, (nsrc, days) in SIZES.items():
        write("flat-%s.deck" % size,
              deck(["KESTRAVON CAPACITY CASE: FLAT TERRAIN, COMPUTE ONLY (%s SIZE)" % size.upper(),
                    "%d STACKS OVER A 20 KM SQUARE, 180 RING RECEPTORS, %d DAYS OF HOURLY MET"
                    % (nsrc, days), "SULFUR DIOXIDE, 24-HOUR PERIODS, 4-HOUR HALF-LIFE"],
                   days, nsrc, sources, options_of(), elevations))
    # The flat year with one-hour averaging periods, and with an emission record every hour.
    write("flat-1h-full.deck",
          deck(["KESTRAVON CAPACITY CASE: FLAT TERRAIN, COMPUTE ONLY, ONE-HOUR PERIODS",
                "250 STACKS OVER A 20 KM SQUARE, 180 RING RECEPTORS, 365 DAYS OF HOURLY MET",
                "SULFUR DIOXIDE, 1-HOUR PERIODS, 4-HOUR HALF-LIFE"],
               DAYS * 24, NSRC, sources, options_of(), elevations, navg=1))
    write("flat-emis-full.deck",
          deck(["KESTRAVON CAPACITY CASE: FLAT TERRAIN, COMPUTE ONLY, HOURLY EMISSIONS",
                "250 STACKS OVER A 20 KM SQUARE, 180 RING RECEPTORS, 365 DAYS OF HOURLY MET",
                "SULFUR DIOXIDE, 24-HOUR PERIODS, AN EMISSION RECORD EVERY HOUR"],
               DAYS, NSRC, sources, options_of(hourly_emissions=True), elevations))
    write("emissions.table", make_emissions(random.Random(7), sources))
    write("terrain-full.deck",
          deck(["KESTRAVON CAPACITY CASE: TERRAIN ADJUSTMENT, COMPUTE ONLY",
                "250 STACKS OVER A 20 KM SQUARE, 180 RING RECEPTORS, 365 DAYS OF HOURLY MET",
                "SULFUR DIOXIDE, 24-HOUR PERIODS, 4-HOUR HALF-LIFE"],
               DAYS, NSRC, sources, options_of(terrain_adjust=1), elevations))
    for k in range(1, 6):
        write("complex%d-full.deck" % k,
              deck(["KESTRAVON CAPACITY CASE: COMPLEX TERRAIN OPTION %d, COMPUTE ONLY" % k,
                    "250 STACKS OVER A 20 KM SQUARE, 180 RING RECEPTORS, 365 DAYS OF HOURLY MET",
                    "SULFUR DIOXIDE, 24-HOUR PERIODS, 4-HOUR HALF-LIFE"],
                   DAYS, NSRC, sources, options_of(terrain_adjust=1, complex_option=k),
                   elevations))
    write("report-%d.deck" % report_days,
          deck(["KESTRAVON CAPACITY CASE: THE FULL REPORT, EVERY PAGE ON",
                "250 STACKS OVER A 20 KM SQUARE, 180 RING RECEPTORS, %d DAYS OF HOURLY MET"
                % report_days, "SULFUR DIOXIDE, 24-HOUR PERIODS, 25 SIGNIFICANT SOURCES"],
               report_days, NSRC, sources, options_of(pages=True), elevations))
    write("compute-%d.deck" % report_days,
          deck(["KESTRAVON CAPACITY CASE: COMPUTE ONLY, THE DAYS OF THE FULL REPORT",
                "250 STACKS OVER A 20 KM SQUARE, 180 RING RECEPTORS, %d DAYS OF HOURLY MET"
                % report_days, "SULFUR DIOXIDE, 24-HOUR PERIODS, 25 SIGNIFICANT SOURCES"],
               report_days, NSRC, sources, options_of(), elevations))
    # Pairs of decks that differ only in their number of days: the difference of their
    # allocation counts, divided by the extra hours, is what one hour allocates.
    alloc_cases = {
        "flat": options_of(),
        "complex2": options_of(terrain_adjust=1, complex_option=2),
        "complex5": options_of(terrain_adjust=1, complex_option=5),
        "report": options_of(pages=True),
    }
    for name, options in alloc_cases.items():
        for days in (1, 3):
            write("alloc-%s-%d.deck" % (name, days),
                  deck(["KESTRAVON CAPACITY CASE: ALLOCATION COUNT, %s, %d DAYS"
                        % (name.upper(), days), "250 STACKS OVER A 20 KM SQUARE, 180 RING RECEPTORS",
                        "SULFUR DIOXIDE, 24-HOUR PERIODS"],
                       days, NSRC, sources, options, elevations))

    # The naive reference reads the same sources as the cards give them, and the met table.
    naive = ["# sources: x y (km) qso2 (g/s) height (m) exit temperature (K) diameter (m) "
             "exit velocity (m/s)", "half-life %.1f" % HALF_LIFE,
             "profile 10.0 0.10 0.15 0.20 0.25 0.30 0.30",
             "rings " + " ".join("%.1f" % r for r in RADII), "sources %d" % NSRC]
    for s in sources:
        card = source_card(s)
        naive.append(" ".join(card[12 + 8 * k:20 + 8 * k].strip() for k in (0, 1, 2, 4, 5, 6, 7)))
    write("naive-case.txt", "".join(line + "\n" for line in naive))

    htopmn = min(s[5] + s[9] for s in sources)
    above = sum(1 for e in elevations.values() if e > htopmn)
    classes = " ".join("%s %d" % ("ABCDEF"[c - 1], counts[c]) for c in range(1, 7))
    write("case.txt",
          "sources %d, receptors %d, hours %d, source-receptor-hours %d\n"
          "stability classes: %s; calm hours %d\n"
          "lowest stack top %.1f m; ring receptors above it %d (skipped with option 1 alone)\n"
          "receptor elevations %.0f to %.0f m\n"
          % (NSRC, 36 * len(RADII), DAYS * 24, NSRC * 36 * len(RADII) * DAYS * 24, classes, calms,
             htopmn, above, min(elevations.values()), max(elevations.values())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
