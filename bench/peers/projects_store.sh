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

source "$(dirname "$0")/../peer_timing.sh"
export QT_LOGGING_RULES="com.quenla.app.*.info=false"
echo "reload of $("$program" --reload "$work/Projects") ($(du -sm "$work/Projects" | cut -f1) MB)"
pairs --label "reload 200 projects, whole process" --peer-name "python3 json.load" --runs 5 \
    --ours "$program --reload $work/Projects" \
    --peer "/usr/bin/python3 -c \"import glob, json, sys; [json.load(open(f, encoding='utf-8')) for f in glob.glob(sys.argv[1] + '/*/project.json')]\" $work/Projects" \
    --measure wall:2.00 --measure cpu
"$program" 2>/dev/null | grep -E "median"
