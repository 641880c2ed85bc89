#!/usr/bin/env bash
# The timeline's media import of a 1-hour 48 kHz stereo WAV (16-bit PCM, 691 MB) and of a 1-hour
# MP3 of the same tone, against `cp` of the file followed by
# `ffprobe -v error -count_frames -show_entries stream=nb_read_frames` of the copy, in paired
# runs (goal: the import at most 1.3 times the peer). Each side times its own work: ours from
# `importClip` until the editor reports the import finished (copy on a worker, the measurement,
# the clip added and written), the peer from before `cp` until `ffprobe` has ended; the project
# and the peer's copy are removed after each run, outside the timed part. The audio is real
# (written by ffmpeg, not sparse) and removed with the scratch folder at the end.
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_timeline_import"
[ -x "$program" ] || { echo "build bench_timeline_import first"; exit 1; }
for tool in ffmpeg ffprobe; do
    command -v "$tool" > /dev/null || { echo "timeline_import: $tool is not installed"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../peer_timing.sh"
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3600" \
    -af "pan=stereo|c0=c0|c1=c0" -c:a pcm_s16le "$work/hour.wav"
ffmpeg -v error -i "$work/hour.wav" -c:a libmp3lame -b:a 128k "$work/hour.mp3"

cat > "$work/peer.sh" <<'PEER'
#!/bin/sh
# cp, then ffprobe counting the copy's frames; prints the milliseconds of both on the last line.
set -e
copy="$(mktemp -d -p "$2")"
start=$(date +%s%N)
cp "$1" "$copy/copy"
ffprobe -v error -count_frames -show_entries stream=nb_read_frames "$copy/copy" > /dev/null
end=$(date +%s%N)
rm -rf "$copy"
awk "BEGIN { printf \"%.3f\\n\", ($end - $start) / 1e6 }"
PEER
chmod +x "$work/peer.sh"

for name in hour.wav hour.mp3; do
    file="$work/$name"
    # The same length on both sides: the clip's take against ffprobe's decoded duration.
    ours_length=$("$program" --import-once "$file" | head -1)
    peer_length=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames,duration \
        -of compact=p=0:nk=0 "$file")
    echo "$name ($(du -m "$file" | cut -f1) MB): ours $ours_length; ffprobe $peer_length"
    pairs --label "import $name" --peer-name "cp + ffprobe -count_frames" \
        --ours "$program --import-once $file" --peer "$work/peer.sh $file $work" \
        --measure reported:1.30 --measure wall --measure cpu
done
