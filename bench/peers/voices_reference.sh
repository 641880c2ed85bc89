#!/usr/bin/env bash
# Voice samples: whole-process median of five paired runs converting a 3-minute 44.1 kHz stereo
# recording (MP3, M4A, FLAC, WAV) to 24 kHz mono float WAV against the ffmpeg command line doing
# the same (goal: at most 1.5 times ffmpeg); the WAV result against ffmpeg's soxr resampling of
# the first channel (goal: SNR at least 60 dB); peak memory converting 200 s against 20 s (goal:
# at most 8 MiB more); and the check's decoded length of the MP3 against ffprobe counting frames
# (goal: at most 1.2 times ffprobe).
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_voices_reference"
[ -x "$program" ] || { echo "build bench_voices_reference first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

# Speech on the left, a quieter tone on the right, at 44.1 kHz.
make_source() { # seconds, path
    espeak-ng -w "$work/speech.wav" "The quick brown fox jumps over the lazy dog. Voices carry \
        across the water at night, and every harbour answers in its own way." 2>/dev/null
    sox "$work/speech.wav" -r 44100 "$work/left.wav" repeat 40 trim 0 "$1"
    sox -n -r 44100 -c 1 "$work/right.wav" synth "$1" sine 1000 vol 0.3
    sox -M "$work/left.wav" "$work/right.wav" "$2"
}

median_run() { # prints "median_seconds peak_kib" of five runs
    local times=() peak=0
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1
        read -r s k < "$work/time"
        times+=("$s")
        [ "$k" -gt "$peak" ] && peak=$k
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | tr '\n' ' '
    echo "$peak"
}

make_source 180 "$work/src.wav"
ffmpeg -v error -y -i "$work/src.wav" -b:a 192k "$work/src.mp3"
ffmpeg -v error -y -i "$work/src.wav" -c:a aac -b:a 160k "$work/src.m4a"
ffmpeg -v error -y -i "$work/src.wav" -c:a flac "$work/src.flac"

source "$(dirname "$0")/../peer_timing.sh"
for kind in mp3 m4a flac wav; do
    pairs --label "convert a 3 min $kind to 24 kHz mono, whole process" --peer-name "ffmpeg" --runs 5 \
        --ours "$program --convert $work/src.$kind $work/ours.wav" \
        --peer "ffmpeg -nostdin -y -v error -i $work/src.$kind -af 'pan=mono|c0=c0' -ar 24000 -c:a pcm_f32le $work/ffmpeg.wav" \
        --measure wall:1.50 --measure cpu
done

"$program" --convert "$work/src.wav" "$work/ours.wav"
ffmpeg -nostdin -y -v error -i "$work/src.wav" -af 'pan=mono|c0=c0,aresample=24000:resampler=soxr' \
    -c:a pcm_f32le "$work/soxr.wav"
/usr/bin/python3 - "$work/ours.wav" "$work/soxr.wav" <<'PY'
import sys, numpy as np, soundfile as sf
ours, rate = sf.read(sys.argv[1], dtype="float64")
ref, ref_rate = sf.read(sys.argv[2], dtype="float64")
n = min(len(ours), len(ref))
noise = np.sum((ours[:n] - ref[:n]) ** 2)
print(f"WAV result against soxr: {rate} Hz, {len(ours)} frames (soxr {len(ref)}), "
      f"SNR {10 * np.log10(np.sum(ref[:n] ** 2) / max(noise, 1e-30)):.1f} dB (goal >= 60)")
PY

make_source 200 "$work/long.wav"
make_source 20 "$work/short.wav"
read -r _ long_k < <(median_run "$program" --convert "$work/long.wav" "$work/out-long.wav")
read -r _ short_k < <(median_run "$program" --convert "$work/short.wav" "$work/out-short.wav")
echo "peak memory converting 200 s: ${long_k} KiB, 20 s: ${short_k} KiB, difference $(( (long_k - short_k) / 1024 )) MiB (goal <= 8)"

pairs --label "inspect a 3 min mp3 (decoded length), whole process" --peer-name "ffprobe -count_frames" \
    --runs 5 --ours "$program --inspect $work/src.mp3" \
    --peer "ffprobe -v error -count_frames -show_entries stream=nb_read_frames $work/src.mp3" \
    --measure wall:1.20 --measure cpu
