#!/usr/bin/env bash
# Decoding and segmenting a generated script body of 10,000 segments (about 1.25 MB) against a
# Python re tokenizer of the same markup (goal: at most 0.5 times the peer), the 100,000-segment
# body against the 10,000 one (goal: at most 12 times, linear), then the JSON of a timeline of
# 2,000 clips against Python's json module on the same bytes (goal: encode at most json.dumps,
# decode into the timeline at most json.loads), and the in-process Google Benchmark figures.
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/bin/bench_projects_markup"
[ -x "$program" ] || { echo "build bench_projects_markup first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --write-body 10000 "$work/body.txt"
source "$(dirname "$0")/../peer_timing.sh"
# Each side prints the median of its own repeated runs in ms, then its segment count.
read -r _ ours_segments < <("$program" --median 10000 "$work/body.txt")
read -r _ peer_segments < <(/usr/bin/python3 "$here/projects_markup.py" "$work/body.txt")
echo "segments of the 10,000 body ($(stat -c %s "$work/body.txt") bytes): ours ${ours_segments}, python re ${peer_segments}"
pairs --label "decode and segment 10,000 segments" --peer-name "python re" --runs 5 \
    --ours "$program --median 10000 $work/body.txt" \
    --peer "/usr/bin/python3 $here/projects_markup.py $work/body.txt" --measure reported:0.50
read -r small _ < <("$program" --median 10000 "$work/body.txt")
read -r large _ < <("$program" --median 100000 "$work/body.txt")
echo "decode and segment 100,000 segments: ${large} ms, $(awk "BEGIN { printf \"%.1f\", $large / $small }") times the 10,000 (goal <= 12)"
"$program" --write-timeline 2000 "$work/timeline.json"
echo "timeline JSON of 2,000 clips: $(stat -c %s "$work/timeline.json") bytes"
for mode in encode decode; do
    pairs --label "timeline JSON of 2,000 clips, ${mode}" --peer-name "python json" --runs 7 \
        --ours "$program --timeline-median $mode $work/timeline.json" \
        --peer "/usr/bin/python3 $here/timeline_json.py $mode $work/timeline.json" \
        --measure reported:1.00
done
"$program" --benchmark_filter='Timeline' 2>/dev/null | grep -E "median|Benchmark|Tree|ToJson|Parse"
