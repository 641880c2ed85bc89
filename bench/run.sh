#!/usr/bin/env bash
# Runs every benchmark program that was built, then every side-by-side peer script.
set -uo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for program in "$build_dir"/bin/bench_*; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    "$program" || status=1
done
for script in "$here"/peers/*.sh; do
    [ -f "$script" ] || continue
    echo "== $(basename "$script")"
    bash "$script" "$build_dir" || status=1
done
exit $status
