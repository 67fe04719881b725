#!/usr/bin/env python3
"""Prints the state of a Slurm job as Snakemake wants it: running, success or failed.

Asks sacct when the cluster keeps accounting, else scontrol (which knows a finished job for
MinJobAge seconds, 300 by default: far longer than between two checks). A job neither knows any
more has ended; Snakemake then checks its output files itself.
"""

import subprocess
import sys
import time

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED", "RESIZING",
           "STAGE_OUT", "SIGNALING", "PREEMPTED", "REQUEUE_HOLD", "REQUEUE_FED", "RESV_DEL_HOLD"}


def sacct(jobid):
    r = subprocess.run(["sacct", "-n", "-P", "-X", "-j", jobid, "-o", "State"], capture_output=True,
                       text=True)
    if r.returncode != 0 or not r.stdout.strip():
        return None
    return r.stdout.split()[0].rstrip("+")


def scontrol(jobid):
    r = subprocess.run(["scontrol", "-o", "show", "job", jobid], capture_output=True, text=True)
    if r.returncode != 0:
        return "GONE" if "Invalid job id" in r.stderr else None
    for field in r.stdout.split():
        if field.startswith("JobState="):
            return field[len("JobState="):]
    return None


def main(argv):
    if len(argv) != 1:
        raise SystemExit("usage: status.py JOBID")
    jobid = argv[0]
    state = None
    for attempt in range(5):
        state = sacct(jobid) or scontrol(jobid)
        if state:
            break
        time.sleep(2)
    if state is None:
        print(f"status.py: no state for Slurm job {jobid}", file=sys.stderr)
        return 1
    if state in ("COMPLETED", "GONE"):
        print("success")
    elif state in RUNNING:
        print("running")
    else:
        print("failed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
