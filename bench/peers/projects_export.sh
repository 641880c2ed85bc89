#!/usr/bin/env bash
# The export sheet's M4A export of a 30-minute script, as medians of paired runs:
# - the whole export (the mix rendered, then encoded with its chapters) against
#   `ffmpeg -i render.wav -c:a aac out.m4a` on the renderer's mix of the same script, each pair
#   run back to back (goal: at most 1.3 times ffmpeg);
# - a 10 ms timer on the GUI thread during each export (goal: never late by more than 50 ms).
# Usage: projects_export.sh [build dir] [pairs, default 5]
set -euo pipefail
build_dir=${1:-build}
pairs=${2:-5}
program="$build_dir/bin/bench_projects_export"
[ -x "$program" ] || { echo "build bench_projects_export first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

source "$(dirname "$0")/../peer_timing.sh"

"$program" --prepare 30 "$work/store"
pairs --label "M4A export of a 30-minute script, whole process" --peer-name "ffmpeg -c:a aac" \
    --runs "$pairs" \
    --ours "$program --export $work/store $work/ours.m4a" \
    --peer "ffmpeg -nostdin -y -v error -i $work/store/render.wav -c:a aac $work/ffmpeg.m4a" \
    --measure "wall:1.30" --measure cpu
late=()
for _ in $(seq "$pairs"); do
    late+=("$("$program" --export "$work/store" "$work/ours.m4a" | cut -d' ' -f2)")
done
printf "GUI timer lateness during the export, per run (ms): %s (goal: every one at most 50)\n" "${late[*]}"
