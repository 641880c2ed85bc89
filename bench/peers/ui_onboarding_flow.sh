#!/usr/bin/env bash
# The first-run flow's two waits, in paired runs: the first sample (press play on the default line
# on the your-turn step until its audio leaves the player) against the whole-process time of
# espeak-ng writing the same line to a WAV file (goal: at most 1.5 times), and the longest gap of a
# 10 ms timer on the window's thread while the flow prepares the shipped model, against the same
# timer in an idle window for as long (goal: at most 40 ms more, so no stall over 50 ms).
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/bin/bench_ui_onboarding_flow"
[ -x "$program" ] || { echo "build bench_ui_onboarding_flow first"; exit 1; }
command -v espeak-ng > /dev/null || { echo "ui_onboarding_flow: espeak-ng is not installed"; exit 1; }
runs=${BENCH_PAIRS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/../peer_timing.sh"
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.info=false"

"$program" --first-sample "$runs" > "$work/sample.pairs"
pairs --label "first sample of the default line, press to sound" \
    --peer-name "espeak-ng -v en-us -w out.wav, whole process" \
    --pairs-from "$work/sample.pairs" --measure timed:1.50

: > "$work/stall.pairs"
for _ in $(seq "$runs"); do
    read -r gap took < <("$program" --stall prepare)
    idle=$("$program" --stall idle "$took")
    echo "$gap $idle" >> "$work/stall.pairs"
done
pairs --label "longest gap of a 10 ms timer while the shipped model is prepared" \
    --peer-name "the same timer in an idle window" \
    --pairs-from "$work/stall.pairs" --measure timed:+40
