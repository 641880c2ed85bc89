#!/usr/bin/env bash
# One search keystroke on the projects home over 1,000 projects of 3 scripts (filter and sort by
# name) against python3 testing the same terms on the same searched texts already in memory
# (goal: at most 2 times the peer, and at most 5 ms), then the duration sort (goal: at most 2 ms).
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/bin/bench_projects_home"
[ -x "$program" ] || { echo "build bench_projects_home first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --write-texts "$work/texts.txt"
source "$(dirname "$0")/../peer_timing.sh"
read -r ours ours_matches < <("$program" --median-search)
read -r _ peer_matches < <(/usr/bin/python3 "$here/projects_search.py" "$work/texts.txt")
echo "search keystroke: ${ours} ms (goal <= 5), matches: ours ${ours_matches}, python ${peer_matches}"
pairs --label "search keystroke over 1,000 projects" --peer-name "python3" --runs 5 \
    --ours "$program --median-search" \
    --peer "/usr/bin/python3 $here/projects_search.py $work/texts.txt" --measure reported:2.0
"$program" --benchmark_filter='SortByDuration' 2>/dev/null | grep -E "BM_|Benchmark"
