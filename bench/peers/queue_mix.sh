#!/usr/bin/env bash
# The batch queue with 50 finished blocks of 30 s at 24 kHz and one of 30 s at 44.1 kHz.
# Restore (every result read into memory) against sox reading the same files to floats (goal: at
# most 2 times sox); the mix of all 51 against one sox joining them with silence between (goal:
# at most 1.5 times sox, whole processes), with its peak memory over the restore's (goal: at most
# 64 MiB more).
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_queue_mix"
[ -x "$program" ] || { echo "build bench_queue_mix first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
queue="$work/Queue"
mkdir -p "$queue"
export TMPDIR="$work" QT_LOGGING_RULES="com.quenla.app.*.info=false"

# The results: speech-like tones in 16-bit mono WAV files, the last one at 44.1 kHz.
ids=()
for n in $(seq -w 1 51); do
    id=$(cat /proc/sys/kernel/random/uuid | tr a-f A-F)
    ids+=("$id")
    rate=24000
    [ "$n" = 51 ] && rate=44100
    sox -n -r "$rate" -b 16 -c 1 "$queue/result-$id.wav" synth 30 sine 180-320 tremolo 0.7 80 vol 0.6
    ln -s "$queue/result-$id.wav" "$work/r$n.wav"
done
/usr/bin/python3 - "$queue" "${ids[@]}" <<'PY'
import json, sys
folder, ids = sys.argv[1], sys.argv[2:]
settings = {"emotionEnergy": 0.5, "voiceMatchStrength": 0.5, "pacing": 1, "fadeOutLength": 0}
blocks = []
for i, block_id in enumerate(ids):
    request = {"text": f"Block {i}", "modelID": "kokoro", "voiceID": "af_heart",
               "styleInstruction": "", "voiceDesignPrompt": "", "voiceSettings": settings}
    blocks.append({"id": block_id, "text": f"Block {i}", "request": request, "status": "completed",
                   "result": {"audioFilename": f"result-{block_id}.wav",
                              "sampleRate": 44100 if i == len(ids) - 1 else 24000,
                              "modelID": "kokoro", "modelName": "Kokoro", "voiceLabel": "Heart"}})
json.dump({"blocks": blocks}, open(f"{folder}/queue.json", "w"))
PY

source "$(dirname "$0")/../peer_timing.sh"
measure() { # median of five runs: prints "seconds peak_kib"
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1 || echo "failed: $*" >&2
        tail -1 "$work/time"
    done | sort -n | sed -n 3p
}
# sox joins files of one rate only: the 44.1 kHz result is read by a second sox.
pairs --label "restore of 51 results, whole process" --peer-name "sox to floats" --runs 5 \
    --ours "$program --restore $queue" \
    --peer "sox $work/r[0-4]*.wav $work/r50.wav -t f32 /dev/null && sox $work/r51.wav -t f32 /dev/null" \
    --measure wall:2.00 --measure cpu

# The mix against one sox joining the same files with a silence file between them (only the
# 44.1 kHz result is resampled by a child of its own), whole process against whole process: the
# mix reads its results as a launch does, and sox reads its files too.
sox -n -r 24000 -b 16 -c 1 "$work/silence.wav" trim 0 0.5
inputs=""
for n in $(seq -w 1 50); do inputs="$inputs $work/r$n.wav $work/silence.wav"; done
pairs --label "mix of the 51 results, whole process" --peer-name "sox join with silence" --runs 5 \
    --ours "$program --play $queue" \
    --peer "sox $inputs \"|sox $work/r51.wav -r 24000 -t wav -\" $work/mix.wav" \
    --measure wall:1.50 --measure cpu
read -r _ restore_k < <(measure "$program" --restore "$queue")
read -r _ play_k < <(measure "$program" --play "$queue")
echo "Mix memory over the restored results: $(( (play_k - restore_k) / 1024 )) MiB (goal <= 64)"
"$program" --play "$queue" | tail -1
