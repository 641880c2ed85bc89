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

once() { # command...: prints "elapsed_s user+sys_s peak_kib" of one run
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" > /dev/null 2>&1
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

paired_m4a() { # mix.wav label
    local mix=$1 label=$2
    : > "$work/ours" ; : > "$work/peer" ; : > "$work/ratios"
    for _ in $(seq "$pairs"); do
        read -r os oc ok < <(once "$program" --m4a-once "$mix" "$work/ours.m4a")
        read -r ps pc pk < <(once ffmpeg -nostdin -y -v error -i "$mix" -c:a aac "$work/ffmpeg.m4a")
        echo "$os $oc $ok" >> "$work/ours"
        echo "$ps $pc $pk" >> "$work/peer"
        awk "BEGIN { print $os / ($ps > 0 ? $ps : 0.001) }" >> "$work/ratios"
    done
    ours_s=$(cut -d' ' -f1 "$work/ours" | median); ours_c=$(cut -d' ' -f2 "$work/ours" | median)
    ours_k=$(cut -d' ' -f3 "$work/ours" | median)
    peer_s=$(cut -d' ' -f1 "$work/peer" | median); peer_c=$(cut -d' ' -f2 "$work/peer" | median)
    peer_k=$(cut -d' ' -f3 "$work/peer" | median)
    ratio=$(median < "$work/ratios")
    printf "M4A export %s (median of %d pairs): ours %.2f s wall, %.2f s CPU, peak %d KiB; ffmpeg %.2f s wall, %.2f s CPU, peak %d KiB; ratio %.2f\n" \
        "$label" "$pairs" "$ours_s" "$ours_c" "$ours_k" "$peer_s" "$peer_c" "$peer_k" "$ratio"
    eval "${3}_k=$ours_k"
}

"$program" --mix 60 "$work/mix60.wav"
"$program" --mix 6 "$work/mix6.wav"
paired_m4a "$work/mix60.wav" "60 min" long
echo "  goal: ratio <= 1.20"
paired_m4a "$work/mix6.wav" "6 min" short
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
