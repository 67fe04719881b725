#!/usr/bin/env bash
# Installs the Debian packages a fresh machine lacks for what is asked of it:
#
#   scripts/setup.sh run     building the programs and running the examples (make run, install)
#   scripts/setup.sh test    the above, and every test (make test)
#   scripts/setup.sh ci      the above, the formatting check and the fuzz targets, and (optional,
#                            at most five minutes) Slurm for the local Slurm test (.ci/run)
#
# Run as root, it installs the missing packages with apt-get. Run as another user, it changes
# nothing: with every package there it says nothing and exits 0; else it prints the one
# `apt-get install` line to run and exits 1, so that make stops before building.
#
# Which packages are installed is asked of dpkg (KV_DPKG_ADMINDIR: another dpkg database, for
# the test of this script).
set -euo pipefail

level=${1:-test}
case "$level" in
  run | test | ci) ;;
  *)
    echo "usage: scripts/setup.sh [run|test|ci]" >&2
    exit 2
    ;;
esac

# Building: the compiler, CMake, and the libraries of the companion programs: run descriptions
# (toml++), coordinate systems (PROJ), terrain models and GIS layers (GDAL/OGR); and the model's:
# the SHA-256 of a segment's manifest (Nettle, found through pkg-config).
want=(g++ cmake make libtomlplusplus-dev libproj-dev libgdal-dev nettle-dev pkg-config)
# The examples write their maps' PNGs with rsvg-convert.
want+=(librsvg2-bin)
if [ "$level" != run ]; then
  # The tests: GoogleTest and the capacity benchmark's library; python3 for the helpers, the
  # independent computation and the study workflow's scripts; setsid (util-linux); headless
  # Chromium for the summary pages; poppler-utils (pdftotext) to read the printed summary back;
  # strace for the fault tests; gdal-bin for the guide's picture of the GIS layers; Snakemake for
  # studies.
  want+=(libgtest-dev libbenchmark-dev python3 util-linux chromium poppler-utils strace gdal-bin
    snakemake)
fi
if [ "$level" = ci ]; then
  # The formatting check and the fuzz smoke run (clang with libFuzzer and the sanitizer runtimes).
  want+=(clang-format clang libclang-rt-14-dev)
fi

admindir=()
[ -n "${KV_DPKG_ADMINDIR:-}" ] && admindir=(--admindir="$KV_DPKG_ADMINDIR")
installed() {
  [ "$(dpkg-query "${admindir[@]}" -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
for p in "${want[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing Debian packages for '$level'; as root, run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# CI also tries slurm-wlm and munge for the local Slurm test: optional, so when they cannot be
# installed within five minutes the test skips with a line saying so, and CI goes on.
if [ "$level" = ci ] && [ "$(id -u)" -eq 0 ] && { ! installed slurm-wlm || ! installed munge; }; then
  export DEBIAN_FRONTEND=noninteractive
  if ! timeout 300 bash -c 'apt-get update && apt-get install -y --no-install-recommends slurm-wlm munge'; then
    echo "setup: slurm-wlm and munge could not be installed: the local Slurm test (workflows.slurm_local) will skip"
  fi
fi
