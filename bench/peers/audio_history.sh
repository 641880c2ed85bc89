#!/usr/bin/env bash
# A History folder of 10,000 recordings made by audio_make_history.py: whole-process time of
# loading it against python3 reading the same index (goal: at most 3 times python3), and the time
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

best() { # best of ten runs, in milliseconds (the machine may be busy)
    local best=
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        local start end
        start=$(date +%s%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s%N)
        local ms=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

export QT_LOGGING_RULES="com.quenla.app.*.info=false"
"$loader" "$work/History" > /dev/null
ours=$(best "$loader" "$work/History")
peer=$(best /usr/bin/python3 -c "import json, sys; json.load(open(sys.argv[1], encoding='utf-8'))" "$work/History/history.json")
echo "load 10,000 records: ours ${ours} ms, python3 ${peer} ms, ratio $(awk "BEGIN { printf \"%.2f\", $ours / ($peer > 0 ? $peer : 1) }") (goal <= 3.00)"
echo "search keystrokes in the browser: $("$program" --keystrokes "$work/History" 2>/dev/null)"
