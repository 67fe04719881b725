#!/usr/bin/env python3
"""Runs the capacity benchmark and prints its table.

    run_bench.py --build BUILD [--reps N] [--big-reps N] [--report-days N] [--quick]

BUILD is a release build folder of the model holding kestravon and kestravon-met, with the
benchmark programs in BUILD/bench. The case is generated into BUILD/bench-case, the results are
printed and also written to BUILD/bench-results.txt.

Each case runs the program as a user would (deck on standard input, report to a file, the met
file as its one argument, started by the small launcher kvbench_run) several times; the table
shows the median wall time, the nanoseconds per source-receptor-hour, and the peak resident
memory of the run (from wait4). Every
repetition must end with exit status 0 and give the same report byte for byte.
"""

import argparse
import datetime
import hashlib
import json
import os
import platform
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RECEPTORS = 180
HOURS_PER_DAY = 24


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def run_once(launcher, program, args, deck, report):
    """One run: returns (wall seconds, peak RSS in KiB, sha256 of the report)."""
    out = subprocess.run([launcher, deck, report, program] + args, check=True,
                         capture_output=True, text=True).stdout.split()
    # "wall_ns N cpu_ns C maxrss_kib M status S"
    wall, cpu, peak, status = int(out[1]) * 1e-9, int(out[3]) * 1e-9, int(out[5]), int(out[7])
    if status != 0:
        sys.exit("%s %s < %s: exit status %d" % (program, " ".join(args), deck, status))
    h = hashlib.sha256()
    with open(report, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    with open(report, "rb") as f:
        f.seek(max(0, os.path.getsize(report) - 64))
        if not f.read().endswith(b"Stop - Program terminated.\r\n"):
            sys.exit("%s: the report does not end with the stop line" % report)
    return wall, cpu, peak, h.hexdigest()


def deck_counts(deck):
    """Sources and days of a generated deck (its fourth card is the control card)."""
    with open(deck) as f:
        lines = f.read().splitlines()
    control = lines[3].split()
    nper, navg = int(control[3]), int(control[4])
    nsrc = lines.index("ENDP") - 6
    return nsrc, nper * navg // HOURS_PER_DAY


def measure(name, program, metfile, deck, reps, workdir, note="", threads=None):
    """Runs the model on one deck; threads None is the default thread count. metfile is the
    met file, or the list of the run's file arguments."""
    launcher = os.path.join(os.path.dirname(program), "bench", "kvbench_run")
    report = os.path.join(workdir, name + ".report")
    files = metfile if isinstance(metfile, list) else [metfile]
    args = (["--threads", str(threads)] if threads else []) + files
    walls, cpus, rss, digests = [], [], [], set()
    for _ in range(reps):
        wall, cpu, peak, digest = run_once(launcher, program, args, deck, report)
        walls.append(wall)
        cpus.append(cpu)
        rss.append(peak)
        digests.add(digest)
    if len(digests) != 1:
        sys.exit("%s: the repetitions gave different reports" % name)
    nsrc, days = deck_counts(deck)
    pairs = nsrc * RECEPTORS * days * HOURS_PER_DAY
    med = statistics.median(walls)
    return {
        "case": name,
        "sources": nsrc,
        "days": days,
        "pairs": pairs,
        "reps": reps,
        "median_s": med,
        "min_s": min(walls),
        "cpu_s": statistics.median(cpus),
        "ns_per_pair": med / pairs * 1e9,
        "peak_mib": max(rss) / 1024.0,
        "report_bytes": os.path.getsize(report),
        "note": note,
        "digest": digest,
    }


def measure_naive(naive, work, reps):
    """The naive reference of the full flat case (naive.cpp): median wall time and peak."""
    launcher = os.path.join(os.path.dirname(naive), "kvbench_run")
    out = os.path.join(work, "naive.out")
    # It reads no deck: its standard input is an empty file.
    nothing = os.path.join(work, "naive.in")
    open(nothing, "wb").close()
    walls, rss = [], []
    for _ in range(reps):
        res = subprocess.run([launcher, nothing, out, naive,
                              os.path.join(work, "naive-case.txt"),
                              os.path.join(work, "met.table")],
                             check=True, capture_output=True, text=True).stdout.split()
        if int(res[7]) != 0:
            sys.exit("kvbench_naive: exit status %s" % res[7])
        walls.append(int(res[1]) * 1e-9)
        rss.append(int(res[5]))
    return statistics.median(walls), min(walls), max(rss) / 1024.0


def side_by_side(build, work, metfile, emisfile, rounds):
    """The naive reference, the flat year on one thread and on all, and the flat year with
    one-hour periods and with hourly emissions on all, in interleaved rounds: the load of a
    shared machine moves them together. Returns the medians and minima by case, and the load
    averages at the start and the end."""
    naive = os.path.join(build, "bench", "kvbench_naive")
    kestravon = os.path.join(build, "kestravon")
    deck = lambda n: os.path.join(work, n + ".deck")  # noqa: E731
    emis = ["--met", metfile, "--emissions", emisfile]
    cases = [("naive", None, None, None), ("24-hour, 1 thread", "flat-full", 1, [metfile]),
             ("24-hour, all", "flat-full", None, [metfile]),
             ("1-hour, all", "flat-1h-full", None, [metfile]),
             ("hourly emissions, all", "flat-emis-full", None, emis)]
    times = {name: [] for name, _, _, _ in cases}
    loads = [os.getloadavg()]
    for _ in range(rounds):
        for name, d, threads, files in cases:
            if d is None:
                wall, _, _ = measure_naive(naive, work, 1)
            else:
                wall = measure("side-" + d, kestravon, files, deck(d), 1, work,
                               threads=threads)["median_s"]
            times[name].append(wall)
    loads.append(os.getloadavg())
    return {k: (statistics.median(v), min(v)) for k, v in times.items()}, loads


def processors():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def alloc_count(program, deck, metfile, workdir):
    out = subprocess.run([program, deck, os.path.join(workdir, "alloc.report"), metfile],
                         check=True, capture_output=True, text=True).stdout.split()
    # "allocations N bytes B status S"
    if out[5] != "0":
        sys.exit("%s: exit status %s" % (deck, out[5]))
    return int(out[1]), int(out[3])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--reps", type=int, default=5, help="repetitions of the small cases")
    ap.add_argument("--big-reps", type=int, default=3, help="repetitions of the full-year cases")
    ap.add_argument("--report-days", type=int, default=30)
    ap.add_argument("--quick", action="store_true", help="one repetition, fewer cases")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    if a.quick:
        a.reps = a.big_reps = 1
    kestravon = os.path.join(build, "kestravon")
    metmaker = os.path.join(build, "kestravon-met")
    micro = os.path.join(build, "bench", "kvbench_micro")
    allocp = os.path.join(build, "bench", "kvbench_alloc")
    work = os.path.join(build, "bench-case")
    os.makedirs(work, exist_ok=True)

    subprocess.run([sys.executable, os.path.join(HERE, "gen_case.py"), "--report-days",
                    str(a.report_days), work], check=True)
    metfile = os.path.join(work, "met.bin")
    subprocess.run([metmaker, os.path.join(work, "met.table"), metfile], check=True)
    emisfile = os.path.join(work, "emissions.bin")
    subprocess.run([os.path.join(build, "kestravon-emis"), os.path.join(work, "emissions.table"),
                    emisfile], check=True)

    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    say("KESTRAVON capacity benchmark, %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"))
    say("machine: %s, %d logical CPUs (nproc), %s %s" % (cpu_model(), os.cpu_count(),
                                                          platform.system(), platform.release()))
    with open(os.path.join(work, "case.txt")) as f:
        for line in f.read().splitlines():
            say("case: " + line)
    say()

    deck = lambda n: os.path.join(work, n + ".deck")  # noqa: E731
    rows = []
    sizes = ["quarter", "half", "full"]
    for size in sizes:
        reps = a.big_reps if size == "full" else a.reps
        rows.append(measure("flat-" + size, kestravon, metfile, deck("flat-" + size), reps, work,
                            "compute only, flat"))
        print("  %-14s %8.3f s" % (rows[-1]["case"], rows[-1]["median_s"]), file=sys.stderr)
    naive = os.path.join(build, "bench", "kvbench_naive")
    naive_med, naive_min, naive_peak = measure_naive(naive, work, a.big_reps)
    print("  %-14s %8.3f s" % ("naive-full", naive_med), file=sys.stderr)
    ncpu = processors()
    counts = sorted({1, 2, 4, 8, ncpu} if not a.quick else {1, ncpu})
    scaling = []
    for n in counts:
        if n > ncpu:
            continue
        r = measure("flat-full-t%d" % n, kestravon, metfile, deck("flat-full"), a.big_reps, work,
                    "compute only, flat, --threads %d" % n, threads=n)
        scaling.append((n, r))
        print("  %-14s %8.3f s" % (r["case"], r["median_s"]), file=sys.stderr)
    variants = [("terrain-full", "option 1 (terrain adjustment)")]
    variants += [("complex%d-full" % k, "option 1, option 25 = %d" % k) for k in range(1, 6)]
    if a.quick:
        variants = variants[:1] + variants[2:3]
    for name, note in variants:
        rows.append(measure(name, kestravon, metfile, deck(name), a.big_reps, work, note))
        print("  %-14s %8.3f s" % (rows[-1]["case"], rows[-1]["median_s"]), file=sys.stderr)
    rd = a.report_days
    compute_rd = measure("compute-%d" % rd, kestravon, metfile, deck("compute-%d" % rd),
                         a.big_reps, work, "compute only, the report's days")
    report_rd = measure("report-%d" % rd, kestravon, metfile, deck("report-%d" % rd),
                        a.big_reps, work, "NSIGP 25, every page on")
    rows += [compute_rd, report_rd]

    say("%-14s %7s %5s %12s %4s %9s %9s %9s %8s %8s  %s" % (
        "case", "sources", "days", "pairs", "reps", "median s", "min s", "cpu s", "ns/pair",
        "peak MiB", "what"))
    for r in rows:
        say("%-14s %7d %5d %12d %4d %9.3f %9.3f %9.3f %8.2f %8.1f  %s" % (
            r["case"], r["sources"], r["days"], r["pairs"], r["reps"], r["median_s"], r["min_s"],
            r["cpu_s"], r["ns_per_pair"], r["peak_mib"], r["note"]))
    say()

    say("Against the naive reference (naive.cpp: the same year in one thread, the formulas as they")
    say("read, the C library's expf and powf; median of %d: %.3f s, min %.3f s, peak %.1f MiB):"
        % (a.big_reps, naive_med, naive_min, naive_peak))
    say("  %-8s %9s %9s %9s %8s %9s %8s %7s" % ("threads", "median s", "min s", "cpu s",
                                                 "speedup", "x naive", "peak MiB", "serial"))
    one = scaling[0][1]["median_s"]
    for n, r in scaling:
        # Amdahl's serial fraction: s = (T_n / T_1 - 1 / n) / (1 - 1 / n).
        serial = "%.3f" % ((r["median_s"] / one - 1.0 / n) / (1.0 - 1.0 / n)) if n > 1 else ""
        say("  %-8s %9.3f %9.3f %9.3f %8.2f %9.3f %8.1f %7s" % (
            "%d%s" % (n, " (all)" if n == ncpu else ""), r["median_s"], r["min_s"], r["cpu_s"],
            one / r["median_s"], r["median_s"] / naive_med, r["peak_mib"], serial))
    if len({r["digest"] for _, r in scaling} | {rows[2]["digest"]}) != 1:
        sys.exit("flat-full: the thread counts gave different reports")
    say("  every thread count gave the same report (sha256 %s...)" % scaling[0][1]["digest"][:16])
    say("  flat-full at the default thread count (%d): %.3f x naive" % (
        min(ncpu, 24), rows[2]["median_s"] / naive_med))
    say()

    full = rows[2]
    say("Linear growth (time relative to the full case, against the share of its pairs):")
    for r in rows[:3]:
        say("  %-8s pairs %5.3f of full, time %5.3f of full, %6.2f ns/pair" % (
            r["case"][5:], r["pairs"] / full["pairs"], r["median_s"] / full["median_s"],
            r["ns_per_pair"]))
    say()
    for r in rows[3:3 + len(variants)]:
        say("  %-14s %5.2f x the flat compute-only time" % (r["case"], r["median_s"] /
                                                              full["median_s"]))
    say()
    mb = report_rd["report_bytes"] / 1e6
    say("Full report, %d days: %.1f MB of report in %.3f s: %.0f MB/s for the whole run;"
        % (rd, mb, report_rd["median_s"], mb / report_rd["median_s"]))
    extra = report_rd["median_s"] - compute_rd["median_s"]
    say("  the same days compute only take %.3f s, so the pages cost %.3f s (%.0f MB/s of pages)"
        % (compute_rd["median_s"], extra, mb / extra if extra > 0 else float("inf")))
    say("  and the full run takes %.2f x the compute-only run; a year of it would write about "
        "%.0f MB." % (report_rd["median_s"] / compute_rd["median_s"], mb * 365.0 / rd))
    say()

    rounds = max(5, a.big_reps) if not a.quick else 1
    side, loads = side_by_side(build, work, metfile, emisfile, rounds)
    say("Side by side, %d interleaved rounds (load average %.1f at the start, %.1f at the end, "
        "on %d processors):" % (rounds, loads[0][0], loads[1][0], ncpu))
    naive_side = side["naive"][0]
    all24 = side["24-hour, all"][0]
    say("  %-24s %9s %9s %9s %9s" % ("case", "median s", "min s", "x naive", "x 24-hour"))
    for name, (med, low) in side.items():
        say("  %-24s %9.3f %9.3f %9.3f %9s" % (
            name, med, low, med / naive_side,
            "%.2f" % (med / all24) if name.endswith(", all") else ""))
    say()

    say("Heap allocations (counting allocator, whole run in one process; 1-day and 3-day decks):")
    for name in ("flat", "complex2", "complex5", "report"):
        c1, b1 = alloc_count(allocp, deck("alloc-%s-1" % name), metfile, work)
        c3, b3 = alloc_count(allocp, deck("alloc-%s-3" % name), metfile, work)
        hours = 2 * HOURS_PER_DAY
        say("  %-9s 1 day: %6d allocations (%8d bytes); 3 days: %6d; per extra hour: %.2f "
            "allocations, %.1f bytes" % (name, c1, b1, c3, (c3 - c1) / hours, (b3 - b1) / hours))
    say()

    say("Micro-benchmarks (Google Benchmark, median of 3 repetitions):")
    mj = subprocess.run([micro, "--benchmark_format=json", "--benchmark_repetitions=3",
                         "--benchmark_min_time=0.2", "--benchmark_report_aggregates_only=true"],
                        check=True, capture_output=True, text=True).stdout
    say("  %-28s %10s %14s %10s" % ("benchmark", "ns/item", "items/s", "MB/s"))
    for b in json.loads(mj)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        ns = b["real_time"] if b["time_unit"] == "ns" else b["real_time"] * {
            "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        # A call may handle a batch (eight values, 256 pairs): the time per item then.
        if b.get("items_per_second"):
            ns = 1e9 / b["items_per_second"]
        mbs = b.get("bytes_per_second", 0.0) / 1e6
        say("  %-28s %10.1f %14.0f %10s" % (name, ns, b.get("items_per_second", 0.0),
                                            "%.0f" % mbs if mbs else ""))

    with open(os.path.join(build, "bench-results.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\nresults written to %s" % os.path.join(build, "bench-results.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
