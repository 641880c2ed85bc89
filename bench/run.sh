#!/usr/bin/env bash
# Runs every benchmark program that was built, then every side-by-side peer script. The studio's
# informational log lines are left out (a script that needs some sets its own rules), and each
# part that fails is named again at the end.
set -uo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"com.quenla.app.*.info=false"}
failed=()
for program in "$build_dir"/bin/bench_*; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    "$program" || failed+=("$(basename "$program") (exit $?)")
done
for script in "$here"/peers/*.sh; do
    [ -f "$script" ] || continue
    echo "== $(basename "$script")"
    bash "$script" "$build_dir" || failed+=("$(basename "$script") (exit $?)")
done
[ ${#failed[@]} -eq 0 ] && exit 0
echo "== failed: ${failed[*]}"
exit 1
