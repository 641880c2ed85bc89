#!/usr/bin/env bash
# Project export and generation, as medians of paired runs:
# - M4A export of a 60-minute mix, the render excluded (the export's M4A step from the render
#   file), against `ffmpeg -i mix.wav -c:a aac out.m4a` on the same file, each pair run back to
#   back (goal: at most 1.2 times ffmpeg), with peak resident memory beside the time; the same for
#   a 6-minute mix (goal: the 60-minute peak within 16 MiB of the 6-minute one);
# - generation overhead of 200 segments through a stand-in engine that answers at once, the
#   stand-in's own time excluded (goal: under 2 s).
# Usage: projects_production.sh [build dir] [pairs, default 5]
set -euo pipefail
build_dir=${1:-build}
pairs=${2:-5}
program="$build_dir/bin/bench_projects_production"
[ -x "$program" ] || { echo "build bench_projects_production first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

source "$(dirname "$0")/../peer_timing.sh"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kib() { /usr/bin/time -f "%M" -o "$work/time" "$@" > /dev/null 2>&1; cat "$work/time"; }

"$program" --mix 60 "$work/mix60.wav"
"$program" --mix 6 "$work/mix6.wav"
for length in 60 6; do
    goal=""
    [ "$length" = 60 ] && goal=":1.20"
    pairs --label "M4A export of a $length-minute mix, whole process" --peer-name "ffmpeg -c:a aac" \
        --runs "$pairs" \
        --ours "$program --m4a-once $work/mix$length.wav $work/ours.m4a" \
        --peer "ffmpeg -nostdin -y -v error -i $work/mix$length.wav -c:a aac $work/ffmpeg.m4a" \
        --measure "wall$goal" --measure cpu --measure peak
done
long_k=$(peak_kib "$program" --m4a-once "$work/mix60.wav" "$work/ours.m4a")
short_k=$(peak_kib "$program" --m4a-once "$work/mix6.wav" "$work/ours.m4a")
echo "M4A export memory: 6 min ${short_k} KiB, 60 min ${long_k} KiB, difference $(( long_k - short_k )) KiB (goal: within 16384 KiB)"
"$program" --m4a-once "$work/mix60.wav" "$work/ours.m4a"
ffmpeg -nostdin -y -v error -i "$work/mix60.wav" -c:a aac "$work/ffmpeg.m4a"
echo "M4A durations: ours $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ours.m4a") s, ffmpeg $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ffmpeg.m4a") s, WAV $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/mix60.wav") s"

/usr/bin/time -f "%M" -o "$work/gen-time" "$program" --generate 200 "$pairs" > "$work/gen"
gen_wall=$(cut -d' ' -f1 "$work/gen" | median)
gen_stand=$(cut -d' ' -f2 "$work/gen" | median)
gen_over=$(cut -d' ' -f3 "$work/gen" | median)
printf "Generation of 200 segments (median of %d runs): %.3f s in all, stand-in %.3f s, overhead %.3f s, peak %d KiB (goal: overhead < 2 s)\n" \
    "$pairs" "$gen_wall" "$gen_stand" "$gen_over" "$(cat "$work/gen-time")"
