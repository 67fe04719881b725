#!/usr/bin/env python3
"""Submits one Snakemake job script to Slurm and prints the Slurm job id.

Snakemake calls this with the job script; the job's rule or group, memory (mem_mb) and wall
time (runtime, minutes) are read from the properties line Snakemake writes into the script,
and sbatch is started with an argument list. The job's own output goes to logs/slurm/ of the
results folder, and logs/slurm/submitted.txt lists every job with what it asked for.
"""

import json
import os
import re
import subprocess
import sys


def properties(jobscript):
    with open(jobscript, encoding="utf-8") as f:
        for line in f:
            if line.startswith("# properties = "):
                return json.loads(line[len("# properties = "):])
    raise SystemExit(f"submit.py: {jobscript}: no properties line")


def main(argv):
    if len(argv) != 1:
        raise SystemExit("usage: submit.py JOBSCRIPT")
    jobscript = argv[0]
    p = properties(jobscript)
    res = p.get("resources", {})
    what = p.get("rule") if p.get("type") == "single" else p.get("groupid", "group")
    # The run a job belongs to, from its first output (runs/[SITE/]YEAR/SCENARIO/...).
    outputs = p.get("output", [])
    parts = outputs[0].split("/") if outputs else []
    label = "-".join([what] + (parts[1:-1] if parts[:1] == ["runs"] else []))
    name = "kv-" + re.sub(r"[^A-Za-z0-9_.+-]", "_", label)[:60]
    os.makedirs("logs/slurm", exist_ok=True)
    # One core per job: the steps of a run that could run side by side (its statistics and
    # summary page after the model) share it.
    cmd = ["sbatch", "--parsable", f"--job-name={name}", "--ntasks=1", "--cpus-per-task=1",
           f"--output=logs/slurm/{name}-%j.log"]
    if "mem_mb" in res:
        cmd.append(f"--mem={int(res['mem_mb'])}")
    if "runtime" in res:
        cmd.append(f"--time={int(res['runtime'])}")
    cmd.append(jobscript)
    out = subprocess.run(cmd, capture_output=True, text=True)
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
        return out.returncode
    # --parsable prints "jobid" or "jobid;cluster".
    jobid = out.stdout.strip().split(";")[0]
    with open("logs/slurm/submitted.txt", "a", encoding="utf-8") as f:
        f.write(f"{jobid} {' '.join(cmd[1:-1])}\n")
    print(jobid)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
