#!/usr/bin/env bash
# Whole-process time and peak memory of writing 60 minutes of 24 kHz mono float audio: as a
# 16-bit WAV against sox converting the same raw floats (goal: at most 1.5 times sox, with memory
# beyond the samples themselves that does not grow with the length), and as M4A against the
# ffmpeg command line encoding the same audio as a WAV to AAC (goal: at most 1.2 times ffmpeg).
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
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

read -r ours_s ours_k < <(measure "$program" --wav-once "$work/long.f32" "$work/ours.wav")
read -r sox_s sox_k < <(measure sox -t raw -r 24000 -e floating-point -b 32 -c 1 "$work/long.f32" \
    -b 16 -e signed-integer "$work/sox.wav")
read -r short_s short_k < <(measure "$program" --wav-once "$work/short.f32" "$work/short.wav")
long_input_k=$(( $(stat -c %s "$work/long.f32") / 1024 ))
short_input_k=$(( $(stat -c %s "$work/short.f32") / 1024 ))
echo "WAV 60 min 24 kHz: ours ${ours_s} s (peak ${ours_k} KiB), sox ${sox_s} s (peak ${sox_k} KiB), ratio $(ratio "$ours_s" "$sox_s") (goal <= 1.50)"
echo "WAV writer memory beyond the samples: 10 min $(( short_k - short_input_k )) KiB, 60 min $(( ours_k - long_input_k )) KiB (goal: no growth with the length)"
cmp -s <(tail -c +45 "$work/ours.wav") <(tail -c +45 "$work/sox.wav") \
    && echo "WAV data: identical to sox" || echo "WAV data: differs from sox (rounding: ours truncates toward zero)"

read -r m4a_s m4a_k < <(measure "$program" --m4a-once "$work/long.f32" "$work/ours.m4a")
read -r ff_s ff_k < <(measure ffmpeg -nostdin -y -v error -i "$work/sox.wav" -c:a aac "$work/ffmpeg.m4a")
echo "M4A 60 min 24 kHz: ours ${m4a_s} s (peak ${m4a_k} KiB), ffmpeg ${ff_s} s (peak ${ff_k} KiB), ratio $(ratio "$m4a_s" "$ff_s") (goal <= 1.20)"
echo "M4A durations: ours $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ours.m4a") s, ffmpeg $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ffmpeg.m4a") s"
