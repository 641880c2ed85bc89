#!/usr/bin/env bash
# Generate All over 50 and over 500 queued lines (Kokoro, on espeak-ng, each result written and
# recorded in the history) against espeak-ng -w and sox to 24,000 Hz speaking the same lines one
# by one, whole processes in paired runs; each side's start-up and one line are left out by a run
# of it on one line. Goal: at 500 lines at most the peer's time (wall less start-up). Then the
# program's own time per line at 500 against at 50, in paired runs (goal: at most 1.10).
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_queue_generate"
[ -x "$program" ] || { echo "build bench_queue_generate first"; exit 1; }
for tool in espeak-ng sox; do
    command -v "$tool" > /dev/null || { echo "queue_generate: $tool is not installed"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_LOGGING_RULES="com.quenla.app.*.info=false"
# The program's profile (settings, history) lives in the scratch folder too.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"

# "Item 1" to "Item 50" and over again: a line is the same work in every queue (numbered on to
# 500, a line of the long queue would say a longer number and hold about a sixth more audio).
lines() { # count, file
    for n in $(seq 0 $(($1 - 1))); do
        echo "Item $((n % 50 + 1)): the narrator reads one more line aloud."
    done > "$2"
}
lines 1 "$work/1.txt"
lines 50 "$work/50.txt"
lines 500 "$work/500.txt"
# What the queue does for a line, by the command-line tools: speak it, then resample it to the
# 16-bit 24,000 Hz file a queue result is.
cat > "$work/peer.sh" <<'PEER'
while IFS= read -r line; do
    espeak-ng -v en-us+f2 -w "$2/line.wav" "$line"
    sox "$2/line.wav" -r 24000 -b 16 "$2/line-24k.wav"
done < "$1"
PEER

source "$(dirname "$0")/../peer_timing.sh"
runs=${QUEUE_GENERATE_RUNS:-7}
for count in 50 500; do
    pairs --label "Generate All over $count lines, whole process" \
        --peer-name "espeak-ng -w + sox per line" --runs "$runs" \
        --ours "$program $work/$count.txt $work/ours" \
        --peer "sh $work/peer.sh $work/$count.txt $work" \
        --ours-empty "$program $work/1.txt $work/ours" \
        --peer-empty "sh $work/peer.sh $work/1.txt $work" \
        --measure work-wall:"$([ "$count" = 500 ] && echo 1.00)" --measure work-cpu \
        --measure wall --measure cpu
done
pairs --label "time per line, 500 lines against 50 (timed in-process)" --peer-name "50 lines" \
    --runs "$runs" --ours "$program $work/500.txt $work/ours" \
    --peer "$program $work/50.txt $work/ours" --measure reported:1.10
