#!/usr/bin/env bash
# A History folder of 10,000 recordings made by audio_make_history.py: the time of loading it,
# timed inside the process, against python3 reading the same index and building the same records
# in-process (goal: at most 1.0 times), the whole-process time beside it, and the time
# of each keystroke of a search in the browser over it (goal: under one frame, 16.7 ms).
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/bin/bench_audio_history"
loader="$build_dir/bin/bench_audio_history_load"
[ -x "$program" ] && [ -x "$loader" ] || { echo "build bench_audio_history and bench_audio_history_load first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/audio_make_history.py" "$work/History" 10000

source "$here/../peer_timing.sh"
export QT_LOGGING_RULES="com.quenla.app.*.info=false"
# Both sides time the load inside their own process, so neither side's start-up is counted.
pairs --label "load 10,000 records" --peer-name "python3 json.load + records" \
    --ours "$loader $work/History" --peer "/usr/bin/python3 $here/audio_history_load.py $work/History" \
    --measure reported:1.00 --measure wall
echo "search keystrokes in the browser: $("$program" --keystrokes "$work/History" 2>/dev/null)"
