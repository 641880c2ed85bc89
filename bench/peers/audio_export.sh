#!/usr/bin/env bash
# Time and peak memory of writing 60 minutes of 24 kHz mono float audio: as a 16-bit WAV against
# sox converting the same raw floats without dither (sox -D), both reading the raw file from the
# page cache (goals: the whole process at most 1.5 times sox; each side less its own start-up on
# a one-frame input, about the same as sox, at most 1.1 times; memory beyond the samples
# themselves that does not grow with the length), and as M4A against the ffmpeg command line
# encoding the same audio as a WAV to AAC (goal: at most 1.2 times ffmpeg).
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_audio_export"
[ -x "$program" ] || { echo "build bench_audio_export first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_raw() { # minutes, path: speech-like tone bursts with a little noise, float32 little-endian
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, numpy as np
minutes, path = float(sys.argv[1]), sys.argv[2]
rate = 24000
with open(path, "wb") as out:
    rng = np.random.default_rng(3)
    for start in range(0, int(minutes * 60), 60):
        t = np.arange(rate * 60) / rate + start
        envelope = 0.5 + 0.5 * np.sin(2 * np.pi * 0.7 * t)
        block = 0.6 * envelope * np.sin(2 * np.pi * 180 * t) + 0.02 * rng.standard_normal(t.size)
        out.write(block.astype("<f4").tobytes())
PY
}

source "$(dirname "$0")/../peer_timing.sh"

make_raw 60 "$work/long.f32"
make_raw 10 "$work/short.f32"
head -c 4000 "$work/short.f32" > "$work/tiny.f32"
export QT_LOGGING_RULES="com.quenla.app.*.info=false"


# sox dithers by default; -D leaves that out, so both sides do one plain conversion. The studio
# writes a WAV inside a process that is already running; the benchmark program's own start-up
# (some 140 libraries through the audio module's FFmpeg and Qt Multimedia) is told apart by a run
# of each side on 1,000 samples.
sox_wav() { echo "sox -t raw -r 24000 -e floating-point -b 32 -c 1 $1 -D -b 16 -e signed-integer $2"; }
pairs --label "WAV 60 min 24 kHz" --peer-name "sox -D" \
    --ours "$program --wav-once $work/long.f32 $work/ours.wav" \
    --peer "$(sox_wav "$work/long.f32" "$work/sox.wav")" \
    --ours-empty "$program --wav-once $work/tiny.f32 $work/tiny-ours.wav" \
    --peer-empty "$(sox_wav "$work/tiny.f32" "$work/tiny-sox.wav")" \
    --measure wall:1.50 --measure work-wall:1.10 --measure cpu --measure work-cpu
read -r ours_s ours_k < <(measure "$program" --wav-once "$work/long.f32" "$work/ours.wav")
read -r sox_s sox_k < <(measure sox -t raw -r 24000 -e floating-point -b 32 -c 1 "$work/long.f32" \
    -D -b 16 -e signed-integer "$work/sox.wav")
read -r short_s short_k < <(measure "$program" --wav-once "$work/short.f32" "$work/short.wav")
long_input_k=$(( $(stat -c %s "$work/long.f32") / 1024 ))
short_input_k=$(( $(stat -c %s "$work/short.f32") / 1024 ))
echo "WAV peak memory: ours ${ours_k} KiB, sox -D ${sox_k} KiB"
echo "WAV writer memory beyond the samples: 10 min $(( short_k - short_input_k )) KiB, 60 min $(( ours_k - long_input_k )) KiB (goal: no growth with the length)"
/usr/bin/python3 "$(dirname "$0")/wav_reference.py" "$work/long.f32" "$work/ours.wav" "$work/sox.wav"

pairs --label "M4A 60 min 24 kHz, whole process" --peer-name "ffmpeg -c:a aac" \
    --ours "$program --m4a-once $work/long.f32 $work/ours.m4a" \
    --peer "ffmpeg -nostdin -y -v error -i $work/sox.wav -c:a aac $work/ffmpeg.m4a" \
    --measure wall:1.20 --measure cpu
echo "M4A durations: ours $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ours.m4a") s, ffmpeg $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ffmpeg.m4a") s"
