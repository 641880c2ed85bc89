#!/usr/bin/env bash
# Whole-process time and peak memory of the timeline engine on a 60-minute project, beside sox and
# ffmpeg doing the same kind of work:
# - mixdown of 600 six-second 24 kHz speech takes, a 60-minute 48 kHz stereo music bed on a ducked
#   lane and 360 one-second 44.1 kHz effects on a second lane, against `sox -m` and ffmpeg's amix
#   over the three lanes as 24 kHz mono files (goals: at most 1.5 times sox, at most 0.5 times
#   ffmpeg; peak memory of the 60-minute render within 16 MiB of the 6-minute one; with level
#   metering at most 1.15 times without);
# - waveform peaks at 80 per second of the 60-minute music WAV against `sox x.wav -n stat` (goal: at
#   most 1.0 times, under 64 MiB) and of a 192 kbit/s MP3 of it against `ffmpeg -i x.mp3 -f null -`
#   (goal: at most 2.5 times).
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_timeline_mixdown"
[ -x "$program" ] || { echo "build bench_timeline_mixdown first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

source "$(dirname "$0")/../peer_timing.sh"

"$program" --fixtures "$work/m60" 60
"$program" --fixtures "$work/m6" 6
lanes=("$work/m60/lane-speech.wav" "$work/m60/lane-music.wav" "$work/m60/lane-effects.wav")

read -r ours_s ours_k < <(measure "$program" --render "$work/m60" 60 "$work/ours.wav")
read -r short_s short_k < <(measure "$program" --render "$work/m6" 6 "$work/short.wav")
read -r meter_s meter_k < <(measure "$program" --render "$work/m60" 60 "$work/metered.wav" --meter)
read -r sox_s sox_k < <(measure sox -m "${lanes[@]}" -e floating-point -b 32 "$work/sox.wav")
read -r ff_s ff_k < <(measure ffmpeg -nostdin -y -v error -i "${lanes[0]}" -i "${lanes[1]}" \
    -i "${lanes[2]}" -filter_complex "amix=inputs=3:normalize=0,aresample=24000" \
    -c:a pcm_f32le "$work/ffmpeg.wav")
echo "Mixdown 60 min: ours ${ours_s} s (peak ${ours_k} KiB), sox -m ${sox_s} s, ratio $(ratio "$ours_s" "$sox_s") (goal <= 1.50)"
echo "Mixdown 60 min: ffmpeg amix ${ff_s} s, ratio $(ratio "$ours_s" "$ff_s") (goal <= 0.50)"
echo "Mixdown memory: 6 min ${short_k} KiB, 60 min ${ours_k} KiB (goal: within 16384 KiB)"
echo "Mixdown with metering: ${meter_s} s, ratio $(ratio "$meter_s" "$ours_s") (goal <= 1.15)"
"$program" --render "$work/m60" 60 "$work/metered.wav" --meter
ffmpeg -nostdin -hide_banner -nostats -i "$work/metered.wav" -af ebur128=peak=sample -f null - 2>&1 \
    | sed -n '/Summary:/,$p' | grep -E "I:|Peak:" | sed 's/^ */ffmpeg ebur128: /'

music="$work/m60/music.wav"
read -r peaks_s peaks_k < <(measure "$program" --peaks "$music")
read -r stat_s stat_k < <(measure sox "$music" -n stat)
echo "Peaks of 60 min 48 kHz stereo WAV: ours ${peaks_s} s (peak ${peaks_k} KiB), sox stat ${stat_s} s, ratio $(ratio "$peaks_s" "$stat_s") (goal <= 1.00, < 65536 KiB)"
ffmpeg -nostdin -v error -y -i "$music" -c:a libmp3lame -b:a 192k "$work/music.mp3"
read -r mp3_s mp3_k < <(measure "$program" --peaks "$work/music.mp3")
read -r null_s null_k < <(measure ffmpeg -nostdin -v error -i "$work/music.mp3" -f null -)
echo "Peaks of 60 min 192 kbit/s MP3: ours ${mp3_s} s (peak ${mp3_k} KiB), ffmpeg decode ${null_s} s, ratio $(ratio "$mp3_s" "$null_s") (goal <= 2.50)"
