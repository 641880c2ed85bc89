#!/usr/bin/env bash
# Whole-process time of speaking the benchmark's 1,000-word English text through the Kokoro speech
# service (on espeak-ng) against espeak-ng -w of the same text followed by sox -r 24000, runs of
# the two interleaved. The goals: ours at most 1.5 times the peer's wall time, and both audio
# lengths the same within the 50 ms gaps the service puts between sentences.
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_engine_kokoro"
[ -x "$program" ] || { echo "build bench_engine_kokoro first"; exit 1; }
for tool in espeak-ng sox soxi; do
    command -v "$tool" > /dev/null || { echo "engine_kokoro: $tool is not installed"; exit 1; }
done
runs=${ENGINE_KOKORO_RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --write-text "$work/text.txt" || { echo "engine_kokoro: could not write the text"; exit 1; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

ours_times=()
peer_times=()
for _ in $(seq "$runs"); do
    start=$(now_ms)
    "$program" --speak-once "$work/text.txt" "$work/ours.wav" > "$work/ours.out" 2> "$work/ours.err" ||
        { echo "engine_kokoro: the Kokoro service failed: $(tail -1 "$work/ours.err")"; exit 1; }
    ours_times+=($(( $(now_ms) - start )))

    start=$(now_ms)
    # The voice the service speaks by default: espeak-ng's en-us with the f2 variant.
    { espeak-ng -v en-us+f2 -f "$work/text.txt" -w "$work/espeak.wav" &&
        sox "$work/espeak.wav" -r 24000 "$work/peer.wav"; } 2> /dev/null ||
        { echo "engine_kokoro: espeak-ng or sox failed"; exit 1; }
    peer_times+=($(( $(now_ms) - start )))
done

stats() { # min median max of the arguments
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%d %d %d", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
read -r ours_min ours_median ours_max <<< "$(stats "${ours_times[@]}")"
read -r peer_min peer_median peer_max <<< "$(stats "${peer_times[@]}")"
read -r ours_samples sentences < "$work/ours.out"
ours_file_samples=$(soxi -s "$work/ours.wav" 2> /dev/null)
peer_samples=$(soxi -s "$work/peer.wav" 2> /dev/null)
[ "$ours_samples" = "$ours_file_samples" ] || echo "engine_kokoro: WAV holds $ours_file_samples samples, the service gave $ours_samples"

echo "speak 1,000 words ($runs runs each, whole process, ms min/median/max):"
echo "  ours (KokoroTTSService)     $ours_min / $ours_median / $ours_max"
echo "  peer (espeak-ng -w + sox)   $peer_min / $peer_median / $peer_max"
awk -v ours="$ours_median" -v peer="$peer_median" 'BEGIN {
    ratio = ours / peer
    printf "  median ratio %.2f (goal <= 1.50): %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met"
}'
awk -v ours="$ours_samples" -v peer="$peer_samples" -v sentences="$sentences" 'BEGIN {
    difference = (ours - peer) / 24.0
    allowance = (sentences - 1) * 50
    magnitude = difference < 0 ? -difference : difference
    printf "audio: ours %.3f s, peer %.3f s, difference %+.0f ms; allowance %d ms (%d sentences, 50 ms gaps): %s\n",
        ours / 24000.0, peer / 24000.0, difference, allowance, sentences,
        magnitude <= allowance ? "within" : "OUTSIDE"
}'
