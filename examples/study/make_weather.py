#!/usr/bin/env python3
"""Writes the example study's weather: the first week of January of 1988, 1989 and 1990 as hourly
surface observations and twice-daily mixing heights, in the project's own CSV layout.

    python3 make_weather.py [FOLDER]      (default: the folder of this script)

The weather is made up, the same on every machine: each year has its own seed for a small
linear congruential generator (Knuth's MMIX constants), so the files depend on nothing but this
script. A week of winter weather over flat land: a front passes every two or three days (the
wind veers from south-west to north-west and strengthens, cloud thickens and the ceiling
lowers), nights are cold and often clear with light winds and a few calms.
"""

import math
import os
import sys

YEARS = (1988, 1989, 1990)
DAYS = 7


class Lcg:
    """x <- a x + c mod 2^64; uniform numbers in [0, 1) from the upper 53 bits."""

    def __init__(self, seed):
        self.x = seed & 0xFFFFFFFFFFFFFFFF

    def uniform(self):
        self.x = (6364136223846793005 * self.x + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return (self.x >> 11) / float(1 << 53)

    def between(self, low, high):
        return low + (high - low) * self.uniform()


def weather(year):
    g = Lcg(year * 7919 + 17)
    obs, mixing = [], []
    direction = g.between(190.0, 250.0)
    front_every = g.between(44.0, 64.0)  # hours between fronts
    phase = g.between(0.0, front_every)
    cloud = g.between(2.0, 8.0)
    for day in range(1, DAYS + 1):
        date = f"{year}-01-{day:02d}"
        mixing.append((date, round(g.between(150.0, 450.0)), round(g.between(500.0, 1100.0))))
        for hour in range(1, 25):
            t = (day - 1) * 24 + hour
            # Where in the passage of a front this hour is: 0 far ahead, 1 just behind it.
            f = ((t + phase) % front_every) / front_every
            behind = f > 0.8
            direction += (45.0 if behind else -6.0) * g.uniform() / 4.0
            direction = (direction - 180.0) % 150.0 + 180.0  # keep it between south and north-west
            night = hour <= 7 or hour >= 17
            speed = g.between(0.5, 3.0) if night else g.between(2.0, 5.0)
            if behind:
                speed += g.between(2.0, 5.0)
            calm = night and not behind and g.uniform() < 0.12
            cloud += g.between(-1.5, 1.5) + (2.0 if f > 0.65 else -0.3)
            cloud = min(10.0, max(0.0, cloud))
            tenths = int(cloud + 0.5)
            ceiling = "none" if tenths < 6 else str(int(g.between(300.0, 2800.0)) // 30 * 30)
            temp = 2.0 - 4.0 * math.cos(2.0 * math.pi * (hour - 4) / 24.0) + (1.5 if behind else 0.0)
            temp += g.between(-0.5, 0.5)
            obs.append((
                date,
                hour,
                0 if calm else int(direction + 5.0) // 10 * 10 or 360,
                "0.0" if calm else f"{speed:.1f}",
                f"{temp:.1f}",
                tenths,
                ceiling,
            ))
    return obs, mixing


def main(argv):
    folder = argv[0] if argv else os.path.dirname(os.path.abspath(__file__))
    for year in YEARS:
        obs, mixing = weather(year)
        with open(os.path.join(folder, f"observations-{year}.csv"), "w", newline="\n") as f:
            f.write("date,hour,wind_from_deg,wind_speed_ms,temp_c,cloud_tenths,ceiling_m\n")
            for row in obs:
                f.write(",".join(str(v) for v in row) + "\n")
        with open(os.path.join(folder, f"mixing-{year}.csv"), "w", newline="\n") as f:
            f.write("date,morning_m,afternoon_m\n")
            for row in mixing:
                f.write(",".join(str(v) for v in row) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
