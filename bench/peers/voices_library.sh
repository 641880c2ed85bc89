#!/usr/bin/env bash
# Voice library figures against peers doing the same work, medians of paired runs:
# - preview start: from play() to the first buffer handed to the output, for a 60 s excerpt of a
#   32 MiB MP3, against `ffmpeg -v error -t 60 -i x.mp3 -f null -` on the same file (goal: at
#   most 1.5 times; the in-process figure, and whole-process wall and CPU time beside it);
# - My Voices: search, split and sort of 2,000 samples and 200 saved prompts per keystroke,
#   against a python3 script doing the same filter and sorts on the same data (goal: median
#   under 5 ms and at most 2 times).
# Usage: voices_library.sh [build dir] [pairs, default 7]
set -euo pipefail
build_dir=${1:-build}
export BENCH_PAIRS=${2:-${BENCH_PAIRS:-7}}
program="$(cd "$build_dir" && pwd)/bin/bench_voices_library"
[ -x "$program" ] || { echo "build bench_voices_library first"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/../peer_timing.sh"
trap 'rm -rf "$work"' EXIT
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

echo "-- preview start"
# About 35 minutes of speech-like noise at 128 kb/s: 32 MiB.
ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:duration=2100" \
    -ac 2 -b:a 128k -fs 33554432 "$work/x.mp3"
echo "MP3: $(stat -c %s "$work/x.mp3") bytes"
"$program" --preview "$work/x.mp3" 60 | sed -n 1p
pairs --label "preview start, 60 s of a 32 MiB MP3" --peer-name ffmpeg \
    --ours "$program --preview $work/x.mp3 60" \
    --peer "s=\$(date +%s%N); ffmpeg -nostdin -v error -t 60 -i $work/x.mp3 -f null -; e=\$(date +%s%N); echo \$(( (e - s) / 1000000 ))" \
    --measure reported:1.5 --measure wall --measure cpu

echo "-- My Voices filter per keystroke"
"$program" --make-data "$work/library.json"
ours=$("$program" --filter "$work/library.json" 1 | sed -n 1p)
peer=$(/usr/bin/python3 "$here/voices_library.py" "$work/library.json" 1 | sed -n 1p)
[ "$ours" = "$peer" ] || { echo "visible counts differ: $ours / $peer"; exit 1; }
echo "both leave $ours after the last keystroke"
pairs --label "My Voices, 2,000 samples + 200 prompts, per keystroke" --peer-name python3 \
    --ours "$program --filter $work/library.json 5" \
    --peer "/usr/bin/python3 $here/voices_library.py $work/library.json 5" \
    --measure reported:2
echo "  (goal also: our median under 5 ms per keystroke)"
