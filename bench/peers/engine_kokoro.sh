#!/usr/bin/env bash
# Whole-process time of speaking the benchmark's 1,000-word English text through the Kokoro speech
# service (on espeak-ng) against espeak-ng -w of the same text followed by ffmpeg -ar 24000 (the
# resampler the service uses), in paired runs. The goals: ours at most 1.5 times the peer's wall time, and both audio
# lengths the same within the 50 ms gaps the service puts between sentences.
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_engine_kokoro"
[ -x "$program" ] || { echo "build bench_engine_kokoro first"; exit 1; }
for tool in espeak-ng ffmpeg soxi; do
    command -v "$tool" > /dev/null || { echo "engine_kokoro: $tool is not installed"; exit 1; }
done
runs=${ENGINE_KOKORO_RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --write-text "$work/text.txt" || { echo "engine_kokoro: could not write the text"; exit 1; }

source "$(dirname "$0")/../peer_timing.sh"
# The service resamples espeak-ng's 22,050 Hz output with libswresample's default resampler to
# float samples and writes them as a float WAV; the peer resamples with the same one (ffmpeg -ar)
# to the same format, so both sides do the same work at the same quality.
# Each side's start-up is told apart by a run of it on one short sentence: ours includes loading
# the libraries and the model load's fixed 0.2 s pause before the model counts as loaded, which is
# wall time the peer does not have.
peer_speak() { # text, prefix
    echo "espeak-ng -v en-us+f2 -f $1 -w $2-espeak.wav && ffmpeg -nostdin -y -v error -i $2-espeak.wav -ar 24000 -c:a pcm_f32le $2.wav"
}
echo "Hello there." > "$work/short.txt"
pairs --label "speak 1,000 words, whole process" --peer-name "espeak-ng -w + ffmpeg -ar 24000" --runs "$runs" \
    --ours "$program --speak-once $work/text.txt $work/ours.wav > $work/ours.out" \
    --peer "$(peer_speak "$work/text.txt" "$work/peer")" \
    --ours-empty "$program --speak-once $work/short.txt $work/short-ours.wav" \
    --peer-empty "$(peer_speak "$work/short.txt" "$work/short-peer")" \
    --measure wall:1.50 --measure work-wall:1.50 --measure cpu --measure work-cpu
read -r ours_samples sentences < "$work/ours.out"
ours_file_samples=$(soxi -s "$work/ours.wav" 2> /dev/null)
peer_samples=$(soxi -s "$work/peer.wav" 2> /dev/null)
[ "$ours_samples" = "$ours_file_samples" ] || echo "engine_kokoro: WAV holds $ours_file_samples samples, the service gave $ours_samples"

awk -v ours="$ours_samples" -v peer="$peer_samples" -v sentences="$sentences" 'BEGIN {
    difference = (ours - peer) / 24.0
    allowance = (sentences - 1) * 50
    magnitude = difference < 0 ? -difference : difference
    printf "audio: ours %.3f s, peer %.3f s, difference %+.0f ms; allowance %d ms (%d sentences, 50 ms gaps): %s\n",
        ours / 24000.0, peer / 24000.0, difference, allowance, sentences,
        magnitude <= allowance ? "within" : "OUTSIDE"
}'
