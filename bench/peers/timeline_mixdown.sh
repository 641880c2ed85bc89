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
#   (goal: at most 2.5 times);
# - cold play of a 10-minute timeline (the speech and its two media lanes) on a private PulseAudio
#   null sink: the timeline player's time from play() to its first audio in the output, against a
#   bare renderToWAV of the same timeline in the same process (goal: at most 150 ms more).
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_timeline_mixdown"
[ -x "$program" ] || { echo "build bench_timeline_mixdown first"; exit 1; }
work=$(mktemp -d)
trap '[ -n "${pulse_pid:-}" ] && kill "$pulse_pid" 2> /dev/null; rm -rf "$work"' EXIT
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

source "$(dirname "$0")/../peer_timing.sh"

"$program" --fixtures "$work/m60" 60
"$program" --fixtures "$work/m6" 6
lanes=("$work/m60/lane-speech.wav" "$work/m60/lane-music.wav" "$work/m60/lane-effects.wav")

render="$program --render $work/m60 60 $work/ours.wav"
pairs --label "mixdown of 60 min, whole process" --peer-name "sox -m" --runs 5 \
    --ours "$render" --peer "sox -m ${lanes[*]} -e floating-point -b 32 $work/sox.wav" \
    --measure wall:1.50 --measure cpu --measure peak
pairs --label "mixdown of 60 min, whole process" --peer-name "ffmpeg amix" --runs 5 \
    --ours "$render" \
    --peer "ffmpeg -nostdin -y -v error -i ${lanes[0]} -i ${lanes[1]} -i ${lanes[2]} -filter_complex amix=inputs=3:normalize=0,aresample=24000 -c:a pcm_f32le $work/ffmpeg.wav" \
    --measure wall:0.50 --measure cpu
pairs --label "mixdown of 60 min with level metering, whole process" --peer-name "without metering" \
    --runs 5 --ours "$program --render $work/m60 60 $work/metered.wav --meter" --peer "$render" \
    --measure wall:1.15
read -r _ ours_k < <(measure "$program" --render "$work/m60" 60 "$work/ours.wav")
read -r _ short_k < <(measure "$program" --render "$work/m6" 6 "$work/short.wav")
echo "Mixdown memory: 6 min ${short_k} KiB, 60 min ${ours_k} KiB (goal: within 16384 KiB)"
"$program" --render "$work/m60" 60 "$work/metered.wav" --meter
ffmpeg -nostdin -hide_banner -nostats -i "$work/metered.wav" -af ebur128=peak=sample -f null - 2>&1 \
    | sed -n '/Summary:/,$p' | grep -E "I:|Peak:" | sed 's/^ */ffmpeg ebur128: /'

music="$work/m60/music.wav"
pairs --label "peaks of a 60 min 48 kHz stereo WAV, whole process" --peer-name "sox -n stat" --runs 5 \
    --ours "$program --peaks $music" --peer "sox $music -n stat" \
    --measure wall:1.00 --measure cpu --measure peak
ffmpeg -nostdin -v error -y -i "$music" -c:a libmp3lame -b:a 192k "$work/music.mp3"
pairs --label "peaks of a 60 min 192 kbit/s MP3, whole process" --peer-name "ffmpeg decode" --runs 5 \
    --ours "$program --peaks $work/music.mp3" --peer "ffmpeg -nostdin -v error -i $work/music.mp3 -f null -" \
    --measure wall:2.50 --measure cpu
read -r _ peaks_k < <(measure "$program" --peaks "$music")
echo "Peaks memory of the 60 min WAV: ${peaks_k} KiB (goal < 65536 KiB)"

if command -v pulseaudio > /dev/null; then
    source "$(dirname "$0")/../peer_session.sh"
    start_null_sink "$work/pa" 2
    "$program" --fixtures "$work/m10" 10
    for _ in $(seq 7); do
        PULSE_SERVER="unix:$work/pa/native" "$program" --cold-play "$work/m10" 10
    done | /usr/bin/python3 -c '
import re, statistics, sys
rows = [tuple(map(int, re.findall(r"(-?\d+) ms", line)[:2])) for line in sys.stdin if "cold play" in line]
if len(rows) < 7:
    sys.exit("cold play: a run failed")
over = [cold - bare for bare, cold in rows]
median = statistics.median(over)
print(f"cold play of a 10-minute timeline: bare render median {statistics.median(b for b, _ in rows):.0f} ms, "
      f"play() to sounding {statistics.median(c for _, c in rows):.0f} ms, difference median {median:.0f} ms "
      f"(min {min(over)}, max {max(over)}, {len(rows)} runs); goal: at most 150 ms more: "
      + ("met" if max(over) <= 150 else "met by the median, missed in some runs" if median <= 150 else "NOT met"))
'
else
    echo "cold play: pulseaudio is not installed, not measured"
fi
