#!/usr/bin/env bash
# The project editor on a project of 20 scripts x 300 clips x 50 KB of text: a keystroke through
# the binding (goal: at most 1 ms, and no more with 20 scripts than with 2), saveNow against
# `jq -S . project.json > out.json` on the same file (goal: at most 1.5 times jq's best wall time),
# a write that removes a speaker from 20 scripts of 2,000 segments (goal: median at most 20 ms and
# at most 2 times the codec alone on the same bodies), and a switch between two scripts of 300
# clips to the first paint (goal: at most 50 ms); a keystroke in a script of 2,000 segments to its
# generation block reason, unsupported-tags warning and segment count (goal: median at most 16.7 ms
# and at most 2.5 times one decode and segmentation of the same body), the same keystroke to the
# director bar and project inspector (same goals), and a key typed in the shown editor (goal: at
# most 16.7 ms, a frame, for the text, footer, bar, inspector and timeline); a generation of 200
# segments through the editor with a stand-in speech server that answers at once (a loopback
# server speaking the bridge protocol, behind the Torch bridge's client), paired with the same
# requests sent straight to the engine manager (goal: at most 1.2 times the manager's calls) and
# with the generation service alone (what the editor adds: its saves, merge, toast and progress);
# the same pairs with the in-process Kokoro engine speaking, and with an in-process engine that
# answers at once (no round trip at all: what the editor's own fixed costs come to).
# Usage: projects_editor.sh [build dir] [pairs, default 9]
set -euo pipefail
build_dir=${1:-build}
pairs=${2:-9}
program="$build_dir/bin/bench_projects_editor"
[ -x "$program" ] || { echo "build bench_projects_editor first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
export QT_LOGGING_RULES="com.quenla.app.*.info=false"
source "$(dirname "$0")/../peer_timing.sh"

"$program" --write-project "$work/project.json"
read -r jq_seconds _ < <(measure sh -c "/usr/bin/jq -S . '$work/project.json' > '$work/out.json'")
results=$("$program" --benchmark_format=console 2>/dev/null | grep -E "_median")
echo "$results"
median() { echo "$results" | awk -v name="$1" '$1 ~ name { print $2; exit }'; }
save_ms=$(median "BM_SaveNow")
jq_ms=$(awk "BEGIN { print $jq_seconds * 1000 }")
echo "saveNow ${save_ms} ms, jq -S ${jq_ms} ms ($(du -k "$work/project.json" | cut -f1) KB): $(ratio "$save_ms" "$jq_ms") times (goal <= 1.50)"
remove_ms=$(median "BM_RemoveSpeakerThroughTheBinding")
codec_ms=$(median "BM_CodecAloneOnTheSameBodies")
echo "speaker removal ${remove_ms} ms (goal <= 20), codec alone ${codec_ms} ms: $(ratio "$remove_ms" "$codec_ms") times (goal <= 2.00)"
keystroke_ms=$(median "BM_KeystrokeToBlockReason")
segment_ms=$(median "BM_DecodeAndSegmentTheSameBody")
echo "keystroke to block reason ${keystroke_ms} ms (goal <= 16.7), decode and segment ${segment_ms} ms: $(ratio "$keystroke_ms" "$segment_ms") times (goal <= 2.50)"
inspector_ms=$(median "BM_KeystrokeToDirectorBarAndInspector")
echo "keystroke to director bar and inspector ${inspector_ms} ms (goal <= 16.7), decode and segment ${segment_ms} ms: $(ratio "$inspector_ms" "$segment_ms") times (goal <= 2.50)"
echo "key typed in the shown editor $(median "BM_TypedKeystrokeInTheShownEditor") ms (goal <= 16.7)"
summary() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "median %.2f, min %.2f, max %.2f", m, v[1], v[NR] }'; }
standins=$(cd "$(dirname "$0")/../../tests/standins" && pwd)
for engine in server kokoro in-process; do
    case $engine in
    server) arguments=(server "$standins") ;;
    kokoro) arguments=(kokoro) ;;
    *) arguments=() ;;
    esac
    "$program" --generate 200 "$pairs" "${arguments[@]}" > "$work/generate"
    awk '{ print $1 / $3 }' "$work/generate" > "$work/over-manager"
    awk '{ print $1 / $2 }' "$work/generate" > "$work/over-service"
    editor_s=$(cut -d' ' -f1 "$work/generate" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    manager_s=$(cut -d' ' -f3 "$work/generate" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "generation of 200 segments through the editor, $engine engine: median ${editor_s} s, the manager's calls ${manager_s} s, over $pairs pairs"
    goal=$([ "$engine" = server ] && echo " (goal <= 1.20)" || true)
    echo "  times the engine manager's summed calls: $(summary < "$work/over-manager")$goal"
    echo "  times the generation service alone: $(summary < "$work/over-service")"
done
