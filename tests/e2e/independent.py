#!/usr/bin/env python3
"""Independent hourly concentrations for the end-to-end decks of tests/decks/e2e-*.

Worked out from the model's formulas (plume rise, sigma-z, the sector kernel with its
reflections, the complex-terrain cases and the hourly pair loop) in plain Python double
precision. Every value the model stores as a 32-bit real is rounded to single precision here as
well (f32), so the two differ only by the rounding inside formulas, far below the 1e-5 relative
tolerance of the tests.

Usage: python3 tests/e2e/independent.py [--table] [--calm]
  without options: a readable listing of every deck, hour and receptor
  --table          the rows of the expected-value table of EndToEndDispersionTest.cpp
  --calm           the unit 12 values of the calm-processing run of CalmRunEndToEndTest.cpp
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DECKS = os.path.join(HERE, "..", "decks")


SEEN = {}


def seen(what):
    SEEN[what] = SEEN.get(what, 0) + 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# ---------------------------------------------------------------- reading the decks

def free_values(card):
    return card.replace(",", " ").split()


def read_deck(name):
    lines = open(os.path.join(DECKS, name)).read().split("\n")
    pos = 3
    c = free_values(lines[pos]); pos += 1
    run = {
        "IYR": int(c[0]), "JDAY": int(c[1]), "IHSTRT": int(c[2]), "NPER": int(c[3]),
        "NAVG": int(c[4]), "IPOL": int(c[5]), "NSIGP": int(c[6]), "NAV5": int(c[7]),
        "FACT": f32(float(c[8])), "HCONV": f32(float(c[9])), "HAFLIF": f32(float(c[10])),
    }
    iopt = [0] + [int(v) for v in free_values(lines[pos])]; pos += 1
    p = [f32(float(v)) for v in free_values(lines[pos])]; pos += 1
    run["IOPT"] = iopt
    run["ZA"] = p[0]
    run["PEXP"] = [0.0] + p[1:7]
    run["CONTER"] = [0.0] + p[7:13]
    run["ZMIN"] = p[13]
    if iopt[27] == 1:  # valley mode settings
        run["ZMIN"] = f32(10.0)
        run["PEXP"][6] = 0.0
        run["CONTER"][6] = 0.0
        for k in (5, 10, 12, 15, 17, 18):
            iopt[k] = 1
        for k in (6, 20, 21, 22, 23, 24, 25, 26):
            iopt[k] = 0
    run["DECAY"] = f32(693.0 / run["HAFLIF"]) if run["HAFLIF"] > 0 else 0.0
    sources = []
    while not lines[pos].startswith("ENDP"):
        s = lines[pos]
        v = [f32(float(s[12 + 8 * k:20 + 8 * k])) for k in range(8)]
        sources.append({
            "XS": v[0], "YS": v[1], "Q": v[run["IPOL"] - 1], "HSTACK": v[4], "TEXIT": v[5],
            "DSTACK": v[6], "VEXIT": v[7], "SELEV": f32(float(s[76:80])),
            "FPRIME": f32(v[7] * v[6] * v[6] * f32(2.45153)),
        })
        pos += 1
    pos += 1
    if iopt[5] != 1:
        pos += 1  # the met identifiers card
    receptors = []
    while not lines[pos].startswith("ENDR"):
        s = lines[pos].ljust(48)
        receptors.append({"XR": f32(float(s[8:18])), "YR": f32(float(s[18:28])),
                          "ZR": f32(float(s[28:38])), "ZG": f32(float(s[38:48]))})
        pos += 1
    pos += 1
    htopmn = f32(99999.0)
    if iopt[1] != 0:
        for s in sources:
            top = f32(f32(s["HSTACK"] / run["HCONV"]) + s["SELEV"])
            htopmn = min(htopmn, top)
    run["HTOPMN"] = htopmn
    if iopt[27] == 1:
        run["TVAL"] = f32(float(lines[pos][0:10]))
        dirs = []
        pos += 1
        while len(dirs) < run["NPER"]:
            card = lines[pos].ljust(80)
            for k in range(16):
                if len(dirs) < run["NPER"]:
                    dirs.append(f32(float(card[5 * k:5 * k + 5] or "0")))
            pos += 1
        run["WDIR"] = dirs
    return run, sources, receptors


def read_met_table(name):
    """Hours of the met table as the model holds them after reading the met file: the file keeps
    the flow vector (direction + or - 180), the model adds 180 and takes 360 off above 360."""
    hours = {}
    for line in open(os.path.join(DECKS, name)):
        line = line.split("#")[0].strip()
        if not line:
            continue
        v = line.replace(",", " ").split()
        day, hour = int(v[1]), int(v[2])
        frm = float(v[6])
        fv = frm - 180.0 if frm >= 180.0 else frm + 180.0
        fv = f32(fv)
        if fv >= 360.0:
            fv = 0.0
        theta = f32(fv + 180.0)
        if theta > 360.0:
            theta = f32(theta - 360.0)
        kst = int(v[3])
        if kst == 7:
            kst = 6
        calm_fv = f32(float(v[8])) if len(v) > 8 else fv
        hours[(day, hour)] = {"KST": kst, "UA": f32(float(v[4])), "TA": f32(float(v[5])),
                              "WD": theta, "HL": f32(float(v[7])),
                              "IFV": int(calm_fv + 0.5)}
    return hours


# ---------------------------------------------------------------- plume rise

def plume_rise(run, s, hour):
    HS = s["HSTACK"]
    if HS < 1:
        HS = 1.0
    U = f32(hour["UA"] * (HS / run["ZA"]) ** run["PEXP"][hour["KST"]])
    if U < 1:
        U = 1.0
    TS, DS, VS, TA = s["TEXIT"], s["DSTACK"], s["VEXIT"], hour["TA"]
    DT = f32(TS - TA)
    F = f32(s["FPRIME"] * DT / TS)
    HSP = HS
    if run["IOPT"][2] != 1:
        if VS / U < 1.5:
            seen("rise: downwash")
            HSP = f32(HS + 2 * DS * (VS / U - 1.5))
        if HSP < 0:
            HSP = 0.0
    KST = hour["KST"]
    momentum = False
    XF = 0.0
    if KST <= 4:
        if TA > TS:
            momentum = True
        elif F < 55:
            DTC = f32(0.0297 * TS * VS ** 0.33333 / DS ** 0.66667)
            if DT >= DTC:
                XF = f32(0.049 * F ** 0.625)
                DH = f32(21.425 * F ** 0.75 / U)
            else:
                momentum = True
        else:
            DTC = f32(0.00575 * TS * VS ** 0.66667 / DS ** 0.33333)
            if DT >= DTC:
                XF = f32(0.119 * F ** 0.4)
                DH = f32(38.71 * F ** 0.6 / U)
            else:
                momentum = True
        if momentum:
            seen("rise: momentum, classes A-D")
            DH = f32(3 * VS * DS / U)
            XF = 0.0
        else:
            seen("rise: buoyant, classes A-D, F %s 55" % ("<" if F < 55 else ">="))
    else:
        DTHDZ = 0.02 if KST == 5 else 0.035
        S = f32(9.80616 * DTHDZ / TA)
        if TA > TS:
            momentum = True
        else:
            DTC = f32(0.019582 * TA * VS * math.sqrt(S))
            if DT >= DTC:
                DH = f32(2.6 * (F / (U * S)) ** 0.333333)
                XF = f32(0.0020715 * U / math.sqrt(S))
            else:
                momentum = True
        seen("rise: stable, %s" % ("momentum" if momentum else "buoyant"))
        if momentum:
            DHM = f32(3 * VS * DS / U)
            DH = f32(1.5 * (TA * VS * VS * DS * DS / (4 * TS * U)) ** 0.333333 / S ** 0.166667)
            if DH > DHM:
                DH = DHM
            XF = 0.0
    return {"HFIN": f32(HSP + DH), "DHFIN": DH, "XFIN": XF, "USTK": U, "HSTK": HSP, "FBUOY": F}


def gradual_rise(p, X):
    DH = f32(160 * p["FBUOY"] ** 0.333333 * X ** 0.666667 / p["USTK"])
    return p["DHFIN"] if p["DHFIN"] < DH else DH


# ---------------------------------------------------------------- sigma-z

SZ_TABLES = {
    1: [(0.5, 453.85, 2.1166), (0.4, 346.75, 1.7283), (0.3, 258.89, 1.4094),
        (0.25, 217.41, 1.2644), (0.2, 179.52, 1.1262), (0.15, 170.22, 1.0932),
        (0.1, 158.08, 1.0542), (None, 122.8, 0.9447)],
    2: [(0.4, 109.3, 1.0971), (0.2, 98.483, 0.98332), (None, 90.673, 0.93198)],
    3: [(None, 61.141, 0.91465)],
    4: [(30, 44.053, 0.51179), (10, 36.65, 0.56589), (3, 33.504, 0.60486),
        (1, 32.093, 0.64403), (0.3, 32.093, 0.81066), (None, 34.459, 0.86974)],
    5: [(40, 47.618, 0.29592), (20, 35.42, 0.37615), (10, 26.97, 0.46713),
        (4, 24.703, 0.50527), (2, 22.534, 0.57154), (1, 21.628, 0.63077),
        (0.3, 21.628, 0.7566), (0.1, 23.331, 0.81956), (None, 24.26, 0.8366)],
    6: [(60, 34.219, 0.21716), (30, 27.074, 0.27436), (15, 22.651, 0.32681),
        (7, 17.836, 0.41507), (3, 16.187, 0.4649), (2, 14.823, 0.54503),
        (1, 13.953, 0.63227), (0.7, 13.953, 0.68465), (0.2, 14.457, 0.78407),
        (None, 15.209, 0.81558)],
}


def sigma_z(X, KST):
    if KST not in SZ_TABLES:
        KST = 1
    if KST == 1 and X > f32(3.11):
        return 5000.0
    if KST == 2 and X > 35:
        return 5000.0
    for lower, a, b in SZ_TABLES[KST]:
        if lower is None or f32(lower) <= X:
            sz = f32(f32(a) * X ** f32(b))
            break
    if KST != 1 and sz > 5000:
        sz = 5000.0
    return sz


# ---------------------------------------------------------------- the sector kernel

def ex(a):
    return 0.0 if a >= 50 else math.exp(-a)


def sector_chi(ps, iopt4):
    """ps: dict with U, Z, H, HL, X, Y, KST, DH. Returns CHI; sets ps['X'] to R when evaluated."""
    U, Z, H, HL, X, Y, KST = ps["U"], ps["Z"], ps["H"], ps["HL"], ps["X"], ps["Y"], ps["KST"]
    if KST < 5:
        if H <= HL and Z > HL:
            return 0.0
        if H > HL:
            seen("kernel: plume above the lid")
            if Z >= HL:
                ps["messages"] = ps.get("messages", 0) + 1
            return 0.0
    if X < f32(0.001):
        return 0.0
    if abs(Y) > f32(0.19891) * X:
        return 0.0
    R = f32(math.sqrt(X * X + Y * Y))
    ps["X"] = R
    ARC = f32(f32(392.7) * R)
    SZ = sigma_z(R, KST)
    if iopt4 != 0:
        SZ = f32(math.sqrt(SZ * SZ + (ps["DH"] / 3.5) ** 2))
    T = 2 * SZ * SZ
    seen("kernel: class %d" % KST)
    if KST >= 5 or HL >= 5000:
        seen("kernel: no lid, Z %s 0" % ("=" if Z == 0 else "<>"))
        if Z < 0:
            return 0.0
        if Z == 0:
            A = H * H / T
            if A >= 50:
                return 0.0
            return f32(0.79788 * math.exp(-A) / (U * SZ * ARC))
        E1 = ex((Z - H) ** 2 / T)
        E2 = ex((Z + H) ** 2 / T)
        return f32((E1 + E2) / (U * SZ * ARC * 2.5066))
    if SZ / HL > 1.6:
        seen("kernel: uniform mixing")
        return f32(1 / (U * HL * ARC))
    if Z < 0:
        return 0.0
    seen("kernel: reflections, Z %s 0" % ("=" if Z == 0 else "<>"))
    C = 1 / (U * SZ * ARC * 2.5066)
    total = 0.0
    N = 1
    while True:
        D = N * 2 * HL
        if Z > 0:
            TERM = (ex((Z - H - D) ** 2 / T) + ex((Z + H - D) ** 2 / T) +
                    ex((Z - H + D) ** 2 / T) + ex((Z + H + D) ** 2 / T))
        else:
            TERM = 2 * ex((H - D) ** 2 / T) + 2 * ex((H + D) ** 2 / T)
        total += TERM
        if TERM < 0.01:
            break
        N += 1
    if Z > 0:
        E = ex((Z - H) ** 2 / T) + ex((Z + H) ** 2 / T)
    else:
        E = 2 * ex(H * H / T)
    return f32((E + total) * C)


# ---------------------------------------------------------------- complex terrain

def terrain_case(iopt25, CTER):
    k = 0
    if iopt25 == 1 and CTER < f32(0.001):
        k = 1
    if iopt25 == 2:
        k = 2
    if iopt25 == 3:
        k = 3
    if iopt25 == 4:
        k = 4
    if iopt25 == 4 and CTER < f32(0.001):
        k = 5
    if iopt25 == 5:
        k = 6
    return k


def complex_terrain_chi(ps, run, CTER, kcase, X0):
    """Each kernel evaluation starts from the pair's downwind distance X0."""
    Z0, H0, HL0 = ps["Z"], ps["H"], ps["HL"]
    HC, ZMIN = run["HCONV"], run["ZMIN"]
    ZREC = f32(ps["ZGCUR"] * HC + Z0)
    HTOP = f32(ps["SELCUR"] * HC + H0)
    DZ = f32((ps["ZGCUR"] - ps["SELCUR"]) * HC)
    DIFF = f32(ZREC - HTOP)
    iopt4 = run["IOPT"][4]

    def evaluate():
        ps["X"] = X0
        return sector_chi(ps, iopt4)

    def adjusted():
        HE = f32(H0 - (1 - CTER) * DZ)
        if HE < f32(CTER * H0):
            HE = f32(CTER * H0)
        ps["H"] = ZMIN if ZMIN > HE else HE

    def centreline():
        if DZ < 0:
            ps["HL"] = f32(HL0 - DZ)
            ps["H"] = f32(H0 - DZ)
        ps["Z"] = ps["H"]
        c1 = evaluate()
        ps["Z"] = Z0
        return c1

    def case0():
        adjusted()
        return evaluate()

    def case1():
        FAC = 1.0
        ps["HL"] = 5000.0
        if DZ >= 0:
            if DIFF >= 400:
                return 0.0
            if ZREC > HTOP:
                FAC = f32((400 - DIFF) / 400)
        adjusted()
        return f32(FAC * evaluate())

    def case4():
        adjusted()
        return evaluate()

    def case5():
        ps["HL"] = 5000.0
        if DZ > 0:
            HE = f32(H0 - DZ)
            if ZMIN < HE:
                ps["H"] = HE
            else:
                ps["H"] = ZMIN
                ps["Z"] = f32(ZREC - f32(HTOP - ZMIN))
            return evaluate()
        return case4()

    seen("case %d, CTER %s 0.001" % (kcase, "<=" if CTER <= f32(0.001) else ">"))
    if kcase == 0:
        chi = case0()
    elif kcase == 1:
        chi = case1()
    elif kcase == 2:
        chi1 = centreline()
        chi = case1() if CTER <= f32(0.001) else case0()
        chi = min(chi, chi1)
    elif kcase == 3:
        if DZ < 0:
            ps["HL"] = f32(HL0 - DZ)
            ps["H"] = f32(H0 - DZ)
        else:
            ps["HL"] = f32(HL0 + DZ)
            ps["Z"] = f32(Z0 + DZ)
        chi = evaluate()
    elif kcase == 4:
        chi = case4()
    elif kcase == 5:
        chi = case5()
    else:
        chi1 = centreline()
        chi = case5() if CTER <= f32(0.001) else case4()
        chi = min(chi, chi1)
    ps["Z"], ps["H"], ps["HL"] = Z0, H0, HL0
    return chi


# ---------------------------------------------------------------- the hour

def hour_totals(run, sources, receptors, hour, calm=False):
    """TOTALL(1..NREC) and, per receptor, the per-source concentrations of one hour."""
    iopt = run["IOPT"]
    KST = hour["KST"]
    CTER = run["CONTER"][KST]
    kcase = terrain_case(iopt[25], CTER)
    WD = hour["WD"]
    ang = f32(WD * f32(0.01745329))
    SINT, COST = f32(math.sin(ang)), f32(math.cos(ang))
    rise = [None] * len(sources)
    totals, parts = [], []
    for r in receptors:
        ZGCUR = 0.0
        if iopt[1] != 0 or iopt[25] > 0:
            ZGCUR = r["ZG"]
        if iopt[1] != 0 and iopt[25] == 0 and iopt[27] != 1 and r["ZG"] > run["HTOPMN"]:
            totals.append(f32(9.9999e30))
            parts.append(None)
            continue
        tot = 0.0
        cp = []
        for i, s in enumerate(sources):
            if calm:
                cp.append(0.0)
                continue
            DX = f32(s["XS"] - r["XR"])
            DY = f32(s["YS"] - r["YR"])
            X = f32((DY * COST + DX * SINT) * run["FACT"])
            Y = f32((DY * SINT - DX * COST) * run["FACT"])
            if X <= 0:
                cp.append(0.0)
                continue
            if rise[i] is None:
                rise[i] = plume_rise(run, s, hour)
            p = rise[i]
            H, DH = p["HFIN"], p["DHFIN"]
            if p["XFIN"] > X and not (iopt[4] == 0 and iopt[3] == 1):
                seen("gradual rise")
                DH = gradual_rise(p, X)
                if iopt[3] != 1:
                    H = f32(p["HSTK"] + DH)
            U = p["USTK"]
            if KST <= 4 and H >= hour["HL"]:
                seen("plume at or above the mixing height")
                cp.append(0.0)
                continue
            ps = {"U": U, "Z": r["ZR"], "H": H, "HL": hour["HL"], "X": X, "Y": Y, "KST": KST,
                  "DH": DH, "ZGCUR": ZGCUR, "SELCUR": s["SELEV"]}
            RED = 1.0
            if iopt[25] > 0:
                chi = complex_terrain_chi(ps, run, CTER, kcase, X)
            else:
                if iopt[1] != 0:
                    DZ = f32(ZGCUR - s["SELEV"])
                    H0 = H
                    H = f32(H + (CTER * DZ - DZ) * run["HCONV"])
                    if iopt[27] == 1:
                        # A plume below 10.0001 m keeps its unadjusted height, with no
                        # floor; the 10 m floor belongs to the adjusted height only.
                        if H0 < f32(10.0001):
                            seen("valley: unadjusted below 10.0001")
                            H = H0
                        else:
                            if H <= 0:
                                seen("valley: adjusted at or below 0")
                                if H <= -400:
                                    seen("valley: at or below -400")
                                    cp.append(0.0)
                                    continue
                                RED = f32(400 / (H + 400))
                            if H < 10:
                                seen("valley: floor 10")
                                H = 10.0
                    ps["H"] = H
                chi = sector_chi(ps, iopt[4])
            TT = f32(ps["X"] / U)
            if iopt[27] == 1:
                chi = f32(chi * f32(0.25) / RED)
            c = f32(s["Q"] * chi / math.exp(run["DECAY"] * TT))
            cp.append(c)
            tot = f32(tot + c)
        totals.append(tot)
        parts.append(cp)
    return totals, parts


def run_file_deck(name, table="e2e-met.table"):
    run, sources, receptors = read_deck(name)
    met = read_met_table(table)
    out = []
    ihr = run["IHSTRT"]
    ifvprv = 9999
    for n in range(run["NPER"] * run["NAVG"]):
        day = run["JDAY"] + (ihr - 1 + n) // 24
        hr = (ihr - 1 + n) % 24 + 1
        h = met[(day, hr)]
        calm = run["IOPT"][26] == 1 and h["UA"] < f32(1.009) and h["IFV"] == ifvprv
        ifvprv = h["IFV"]
        totals, _ = hour_totals(run, sources, receptors, h, calm)
        out.append((day, hr, calm, totals))
    return out


def run_valley_deck(name):
    run, sources, receptors = read_deck(name)
    out = []
    for n, wd in enumerate(run["WDIR"], 1):
        h = {"KST": 6, "UA": f32(2.5), "TA": run["TVAL"], "WD": wd, "HL": f32(9999.0)}
        totals, _ = hour_totals(run, sources, receptors, h)
        out.append((1, n, False, totals))
    return out


FILE_DECKS = ["e2e-flat.deck", "e2e-terrain.deck", "e2e-ct1.deck", "e2e-ct2.deck",
              "e2e-ct3.deck", "e2e-ct4.deck", "e2e-ct5.deck"]


def main():
    results = [(d, run_file_deck(d)) for d in FILE_DECKS]
    results.append(("e2e-valley.deck", run_valley_deck("e2e-valley.deck")))
    if "--calm" in sys.argv:
        for day, hr, calm, totals in run_file_deck("e2e-calm.deck", "e2e-calm.table"):
            print("    {%d, %2d, %s, {%s}}," % (day, hr, "true" if calm else "false",
                                               ", ".join("%.8e" % t for t in totals)))
        return
    if "--table" in sys.argv:
        for deck, hours in results:
            for day, hr, calm, totals in hours:
                for j, t in enumerate(totals, 1):
                    print('    {"%s", %d, %2d, %.8e},' % (deck, j, hr, t))
        return
    for k in sorted(SEEN):
        print("#", k, SEEN[k])
    for deck, hours in results:
        print(deck)
        for day, hr, calm, totals in hours:
            print("  %3d %2d %s" % (day, hr, " ".join("%14.6e" % t for t in totals)))


if __name__ == "__main__":
    main()
