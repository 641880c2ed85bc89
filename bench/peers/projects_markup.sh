#!/usr/bin/env bash
# Decoding and segmenting a generated script body of 10,000 segments (about 1.25 MB) against a
# Python re tokenizer of the same markup (goal: at most 0.5 times the peer), the 100,000-segment
# body against the 10,000 one (goal: at most 12 times, linear), then the timeline JSON benchmarks
# (goal: encode and decode of 2,000 clips each under 20 ms).
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/bin/bench_projects_markup"
[ -x "$program" ] || { echo "build bench_projects_markup first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --write-body 10000 "$work/body.txt"
# Five pairs, each the peer then ours, so that both see the same load; the median pair ratio counts.
ratios=()
for _ in 1 2 3 4 5; do
    read -r peer peer_segments < <(/usr/bin/python3 "$here/projects_markup.py" "$work/body.txt")
    read -r ours ours_segments < <("$program" --median 10000 "$work/body.txt")
    ratios+=("$(awk "BEGIN { printf \"%.3f\", $ours / $peer }")")
done
ratio=$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 3p)
read -r large _ < <("$program" --median 100000 "$work/body.txt")
echo "decode and segment 10,000 segments ($(stat -c %s "$work/body.txt") bytes): last pair ours ${ours} ms (${ours_segments} segments), python re ${peer} ms (${peer_segments} segments), median pair ratio ${ratio} (goal <= 0.50)"
echo "decode and segment 100,000 segments: ${large} ms, $(awk "BEGIN { printf \"%.1f\", $large / $ours }") times the 10,000 (goal <= 12)"
"$program" --benchmark_filter='Timeline' 2>/dev/null | grep -E "median|Benchmark"
