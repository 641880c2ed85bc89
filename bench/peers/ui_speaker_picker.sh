#!/usr/bin/env bash
# The speed goals of the speaker voice picker's Explore tab, against peers in the same run, on the
# loopback catalogue stand-in:
# - a community voice imported from a 30 s 44.1 kHz MP3 (download, check, conversion, save,
#   reload), against `curl -s -o` followed by ffmpeg's conversion to mono 24 kHz float WAV (goal:
#   median at most 1.5 times);
# - pages 2 to 20 appended to the Explore list and painted, against the same page's answer read
#   with QJsonDocument and its names appended to a QStringListModel in a QListView, laid out and
#   painted (goal: median at most 3 ms and at most 3 times).
# Also the keystroke and opening pairs of the picker.
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_ui_speaker_picker"
[ -x "$program" ] || { echo "build bench_ui_speaker_picker first"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

# Thirty seconds of speech, as a user's MP3 would be.
espeak-ng -w "$work/speech.wav" "The quick brown fox jumps over the lazy dog, and the river keeps running to the sea."
sox "$work/speech.wav" -r 44100 "$work/fitted.wav" repeat 12 trim 0 30
ffmpeg -v error -y -i "$work/fitted.wav" -c:a libmp3lame -b:a 128k "$work/nova.mp3"

/usr/bin/python3 -u "$here/../../tests/standins/catalogue_server.py" \
    --voices 1000 --fault "audio_file=$work/nova.mp3" > "$work/port" 2> /dev/null &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(head -1 "$work/port")"

"$program" --pairs import 15 "$base"
"$program" --pairs append 3 "$base"
"$program" --pairs keystroke 200
"$program" --pairs open 30
