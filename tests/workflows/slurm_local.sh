#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for as long as the test runs: the example study is run
# through the Slurm profile (kestravon-study --cluster slurm) and checked as the local run is
# (tests/workflows/test_example_study.py), then a study of hostile names
# (tests/workflows/test_hostile_names.py).
#
#   tests/workflows/slurm_local.sh BUILD
#
# Everything lives in a fresh temporary folder: a generated munge key, munged on its own socket,
# a slurm.conf for localhost (slurmctld and slurmd on free ports, no accounting, no cgroups) that
# every Slurm command finds through SLURM_CONF. Every daemon started here is stopped again on any
# exit. Exit status 77 (a skip, with a line saying why) when Slurm or munge is not installed or
# the daemons do not come up; 0 when the study passed its checks, 1 otherwise.
set -uo pipefail

SKIP=77
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: slurm_local.sh BUILD}" && pwd)

skip() {
  echo "SKIP: $*"
  exit $SKIP
}

for p in slurmctld slurmd munged sbatch scontrol squeue scancel snakemake; do
  command -v "$p" >/dev/null 2>&1 || skip "$p is not installed (Debian packages slurm-wlm, munge, snakemake)"
done
[ "$(id -u)" -eq 0 ] || skip "a private Slurm needs root here (slurmd starts job steps as their user)"

tmp=$(mktemp -d /tmp/kv-slurm.XXXXXX)
# munged wants every folder above its socket searchable by all.
chmod 755 "$tmp"
mkdir -m 755 "$tmp/run"
mkdir "$tmp/state" "$tmp/spool"
pids=()

stop() {
  local rc=$?
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    # Give each daemon ten seconds to go, then end it.
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ "$rc" -eq 0 ] || [ "$rc" -eq $SKIP ]; then
    rm -rf "$tmp"
  else
    echo "daemon logs and results kept in $tmp"
  fi
  exit "$rc"
}
trap stop EXIT
trap 'exit 1' INT TERM

logtail() {
  for f in "$tmp"/*.log "$tmp"/*.out; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 15 "$f"; }
  done
}

# The munge key: 1024 random bits, readable by root only.
if command -v mungekey >/dev/null 2>&1; then
  mungekey --create --keyfile="$tmp/munge.key" 2>/dev/null
else
  dd if=/dev/urandom of="$tmp/munge.key" bs=128 count=1 status=none
fi
chmod 600 "$tmp/munge.key"
munged --foreground --key-file="$tmp/munge.key" --socket="$tmp/run/munge.socket" \
  --pid-file="$tmp/run/munged.pid" --log-file="$tmp/munged.log" --seed-file="$tmp/munged.seed" \
  >"$tmp/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$tmp/run/munge.socket" ] && break; sleep 0.1; done
[ -S "$tmp/run/munge.socket" ] || { logtail; skip "munged did not start"; }

# Two free ports for slurmctld and slurmd.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
node=$(hostname -s)
cpus=4
cat >"$tmp/slurm.conf" <<EOF
ClusterName=kvtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$tmp/run/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/run/slurmctld.pid
SlurmdPidFile=$tmp/run/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
PlugStackConfig=$tmp/plugstack.conf
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=4096 State=UNKNOWN
PartitionName=kvtest Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
: >"$tmp/plugstack.conf"
export SLURM_CONF=$tmp/slurm.conf
unset SBATCH_PARTITION SBATCH_ACCOUNT

slurmctld -D -f "$SLURM_CONF" >"$tmp/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$node" >"$tmp/slurmd.out" 2>&1 &
pids+=($!)
up=
for _ in $(seq 60); do
  if [ "$(sinfo -h -o %T 2>/dev/null)" = idle ]; then up=1; break; fi
  sleep 0.5
done
[ -n "$up" ] || { logtail; skip "the local Slurm did not come up (node state: $(sinfo -h -o %T 2>&1))"; }
echo "one-node Slurm up: $(sinfo -h -o '%P %D %c %m %T' | head -1) (controller port $ctld_port)"

python3 "$here/test_example_study.py" --bin "$build" --cluster slurm
rc=$?
# Paths and names that hold shell code, through the Slurm profile.
python3 "$here/test_hostile_names.py" --bin "$build" --cluster slurm || rc=1
[ $rc -eq 0 ] || logtail
exit $rc
