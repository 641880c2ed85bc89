#!/usr/bin/env bash
# The project store over 200 generated projects of 5 scripts x 200 clips: whole-process time of
# loading them against python3 json.load-ing the same files (goal: at most 2 times python3), then
# the save of one such project (goal: median under 30 ms, the atomic write included).
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_projects_store"
[ -x "$program" ] || { echo "build bench_projects_store first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --make "$work/Projects" 200

run_ms() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}

# Five pairs, the peer then ours, so both meet the same load; the median pair ratio counts.
export QT_LOGGING_RULES="com.quenla.app.*.info=false"
"$program" --reload "$work/Projects" > /dev/null
ratios=()
for _ in 1 2 3 4 5; do
    peer=$(run_ms /usr/bin/python3 -c "import glob, json, sys; [json.load(open(f, encoding='utf-8')) for f in glob.glob(sys.argv[1] + '/*/project.json')]" "$work/Projects")
    ours=$(run_ms "$program" --reload "$work/Projects")
    ratios+=("$(awk "BEGIN { printf \"%.2f\", $ours / ($peer > 0 ? $peer : 1) }")")
done
ratio=$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 3p)
echo "reload 200 projects ($(du -sm "$work/Projects" | cut -f1) MB): last pair ours ${ours} ms, python3 json.load ${peer} ms, median pair ratio ${ratio} (goal <= 2.00)"
"$program" 2>/dev/null | grep -E "median"
