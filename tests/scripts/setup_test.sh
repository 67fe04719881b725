#!/usr/bin/env bash
# scripts/setup.sh on a machine that lacks every package: as a user other than root it installs
# nothing, names every package the level needs in one `apt-get install` line and exits 1 (so that
# make stops before building); on this machine, which has them all, it says nothing and exits 0.
# The "fresh machine" is an empty dpkg database (KV_DPKG_ADMINDIR). Exit 77 (a skip) without
# setpriv or when not run as root (the test drops to nobody).
set -uo pipefail
setup=$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup.sh
command -v setpriv >/dev/null 2>&1 || { echo "SKIP: no setpriv"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to become another user"; exit 77; }
tmp=$(mktemp -d /tmp/kv-setup.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
# The other user runs a copy: the checkout may lie in a folder that only its owner can enter.
install -m 755 "$setup" "$tmp/setup.sh"
setup=$tmp/setup.sh
mkdir -m 755 "$tmp/dpkg"
: >"$tmp/dpkg/status"
fail=0
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

# level | packages the line must name | packages it must not name
cases=(
  "run|g++ cmake make libtomlplusplus-dev libproj-dev libgdal-dev nettle-dev pkg-config|libgtest-dev snakemake clang"
  "test|g++ libgdal-dev libgtest-dev chromium snakemake strace|clang-format"
  "ci|g++ libgtest-dev clang-format clang libclang-rt-14-dev|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r level want unwanted <<<"$c"
  out=$(KV_DPKG_ADMINDIR=$tmp/dpkg as_user bash "$setup" "$level" 2>&1)
  rc=$?
  line=$(grep -c '^  apt-get update && apt-get install -y --no-install-recommends ' <<<"$out")
  [ $rc -eq 1 ] || { echo "FAIL: $level on a fresh machine: exit $rc, 1 wanted"; fail=1; }
  [ "$line" -eq 1 ] || { echo "FAIL: $level: one apt-get install line wanted in: $out"; fail=1; }
  for p in $want; do
    grep -q -- " $p\( \|$\)" <<<"$(grep 'apt-get install' <<<"$out")" ||
      { echo "FAIL: $level: $p is not named in: $out"; fail=1; }
  done
  for p in $unwanted; do
    grep -q -- " $p\( \|$\)" <<<"$(grep 'apt-get install' <<<"$out")" &&
      { echo "FAIL: $level: $p is named but not needed: $out"; fail=1; }
  done
  # Here, with every package installed: silent, exit 0.
  out=$(as_user bash "$setup" "$level" 2>&1)
  rc=$?
  [ $rc -eq 0 ] && [ -z "$out" ] || { echo "FAIL: $level on this machine: exit $rc, '$out'"; fail=1; }
done
out=$(as_user bash "$setup" everything 2>&1)
[ $? -eq 2 ] || { echo "FAIL: an unknown level is not a usage error: $out"; fail=1; }
[ $fail -eq 0 ] && echo "setup: every level names its packages on a fresh machine, none here"
exit $fail
