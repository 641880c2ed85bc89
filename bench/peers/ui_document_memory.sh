#!/usr/bin/env bash
# Peak memory of a long document spoken in the real window: the studio under Xvfb on a private
# profile (set-up done) and a private PulseAudio null sink; 20,000 words (shaped as the text of
# bench_engine_document_memory) pasted into the composer from the clipboard, Ctrl+Return, and,
# once the recording is in History and the window has settled (it plays the recording), the
# process's VmHWM from /proc. The float samples are the spoken length x 24,000 x 4 bytes.
# Goal: the peak at most the float samples + 150 MB. Each run is a studio of its own, since a
# peak can only be read once per process; DOCUMENT_MEMORY_RUNS runs (5 by default), their median
# with min and max.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/bin/quenla"
holder="$build_dir/bin/bench_ui_clipboard_holder"
[ -x "$program" ] && [ -x "$holder" ] || { echo "build quenla and bench_ui_clipboard_holder first"; exit 1; }
for tool in Xvfb xdotool pulseaudio; do
    command -v "$tool" > /dev/null || { echo "ui_document_memory: $tool is not installed"; exit 1; }
done
runs=${DOCUMENT_MEMORY_RUNS:-5}
work=$(mktemp -d /tmp/quenla-docmem-XXXXXX)
pids=()
app=
stop() { # pid: ends it and waits for it, a little
    kill "$1" 2> /dev/null || true
    for _ in $(seq 50); do kill -0 "$1" 2> /dev/null || return 0; sleep 0.1; done
    kill -9 "$1" 2> /dev/null || true
}
cleanup() {
    [ -n "$app" ] && stop "$app"
    # The last started goes first, so that nothing dies of a display or server vanishing under it.
    for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do stop "${pids[i]}"; done
    rm -rf "$work"
}
trap cleanup EXIT
source "$here/../peer_session.sh"
start_xvfb 291 340
pids+=($xvfb_pid)
start_null_sink "$work/pa" 2
pids+=($pulse_pid)

# A text shaped as the bench without a window's: its vocabulary, sentences of 12 words, a
# paragraph every 96.
/usr/bin/python3 - "$work/document.txt" << 'EOF'
import random, sys
words = ("the river morning quiet village walked slowly across bridge under golden light children "
         "laughed while their mother carried baskets of bread and apples toward market where old "
         "friends waited beside stone wall").split()
pick = random.Random(20000)
parts = []
for index in range(20000):
    word = pick.choice(words)
    if index % 12 == 0:
        word = word.capitalize()
        if index:
            parts.append(".\n\n" if index % 96 == 0 else ". ")
    elif index:
        parts.append(" ")
    parts.append(word)
open(sys.argv[1], "w").write("".join(parts) + ".")
EOF
"$holder" --hold "$work/document.txt" > "$work/holder.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q holding "$work/holder.log" && break; sleep 0.1; done
grep -q holding "$work/holder.log" || { echo "ui_document_memory: the clipboard holder did not start"; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$1/task/$1/stat" 2> /dev/null || echo 0; }
hwm() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

run_once() { # prints "peak_MB float_MB seconds_to_history"
    local home="$work/run$1"
    mkdir -p "$home/.local/share" "$home/.config/Quenla" "$home/.cache" "$home/run"
    chmod 700 "$home/run"
    printf '[General]\ncom.quenla.setupComplete=true\n' > "$home/.config/Quenla/Quenla.conf"
    HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" \
        PULSE_SERVER="unix:$work/pa/native" QT_QPA_PLATFORM=xcb "$program" > "$home/log" 2>&1 &
    app=$!
    local window=
    for _ in $(seq 100); do
        window=$(xdotool search --pid "$app" --onlyvisible 2> /dev/null | head -1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "ui_document_memory: the window did not appear" >&2; return 1; }
    # The first frame comes before the window has settled; the composer takes the paste after.
    sleep 2
    xdotool windowactivate --sync "$window" 2> /dev/null || xdotool windowfocus --sync "$window"
    # The composer's text area, below its heading, in a window of its default size.
    xdotool mousemove --window "$window" 690 400 click 1
    sleep 0.3
    xdotool key --window "$window" ctrl+v
    sleep 1
    local started=$SECONDS
    xdotool key --window "$window" ctrl+Return
    local index="$home/.local/share/Quenla/History/history.json"
    for _ in $(seq 6000); do
        [ -s "$index" ] && grep -q durationSeconds "$index" && break
        kill -0 "$app" 2> /dev/null || { echo "ui_document_memory: the studio ended" >&2; return 1; }
        sleep 0.1
    done
    grep -q durationSeconds "$index" 2> /dev/null ||
        { echo "ui_document_memory: no recording reached History" >&2; return 1; }
    local spoken=$(( SECONDS - started ))
    # Settled: three seconds in a row with the window thread under a tenth of a core and no new peak.
    local hz calm=0 last_ticks last_hwm now_ticks now_hwm
    hz=$(getconf CLK_TCK)
    last_ticks=$(ticks "$app"); last_hwm=$(hwm "$app")
    for _ in $(seq 120); do
        sleep 1
        now_ticks=$(ticks "$app"); now_hwm=$(hwm "$app")
        if (( (now_ticks - last_ticks) * 10 < hz )) && [ "$now_hwm" = "$last_hwm" ]; then
            calm=$(( calm + 1 ))
        else
            calm=0
        fi
        last_ticks=$now_ticks; last_hwm=$now_hwm
        (( calm >= 3 )) && break
    done
    (( calm >= 3 )) || { echo "ui_document_memory: the window did not settle" >&2; return 1; }
    /usr/bin/python3 - "$index" "$now_hwm" "$spoken" << 'EOF'
import json, sys
record = json.load(open(sys.argv[1]))[0]
floats = record["durationSeconds"] * 24000 * 4 / 1e6
print(f"{int(sys.argv[2]) * 1024 / 1e6:.1f} {floats:.1f} {sys.argv[3]} {record['durationSeconds'] / 60:.1f}")
EOF
    stop "$app"
    app=
    rm -rf "$home"
}

results=()
for run in $(seq "$runs"); do
    line=$(run_once "$run") || exit 1
    results+=("$line")
done
printf '%s\n' "${results[@]}" | /usr/bin/python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
over = [peak - floats for peak, floats, _, _ in rows]
median = statistics.median(over)
print(f"long document in the real window, 20,000 words ({rows[0][3]:.1f} minutes of speech, "
      f"float samples {statistics.median(r[1] for r in rows):.0f} MB, about {statistics.median(r[2] for r in rows):.0f} s to History), "
      f"{len(rows)} runs")
print(f"peak resident memory: median {statistics.median(r[0] for r in rows):.0f} MB = float samples + {median:.0f} MB "
      f"(min {min(over):.0f}, max {max(over):.0f}); goal: float samples + 150 MB at most: "
      + ("met" if max(over) <= 150 else "met by the median, missed in some runs" if median <= 150 else "NOT met"))
'
