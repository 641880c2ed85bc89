#!/usr/bin/env bash
# The GUI thread's CPU time while a 6-minute recording plays in the real window: the studio under
# Xvfb on a private profile and a private PulseAudio null sink, the recording started from the
# sidebar's play button, the main thread's user + system time read from /proc/<pid>/task/<pid>/stat
# over 30 s of playback, and the whole process's beside it. Goal: under 3 % of one core.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/bin/quenla"
[ -x "$program" ] || { echo "build quenla first"; exit 1; }
for tool in Xvfb xdotool pulseaudio; do
    command -v "$tool" > /dev/null || { echo "ui_playback_cpu: $tool is not installed"; exit 1; }
done
seconds=${PLAYBACK_CPU_SECONDS:-30}
work=$(mktemp -d /tmp/quenla-cpu-XXXXXX)
pids=()
cleanup() {
    # The last started goes first: the studio ends while its display and sound server are still
    # there, instead of dying of a display that vanished under it.
    for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do
        kill "${pids[i]}" 2> /dev/null || true
        for _ in $(seq 30); do kill -0 "${pids[i]}" 2> /dev/null || break; sleep 0.1; done
    done
    rm -rf "$work"
}
trap cleanup EXIT
source "$here/../peer_session.sh"
start_xvfb 191 240
pids+=($xvfb_pid)
mkdir -p "$work/home/.local/share" "$work/home/run" "$work/home/.config/Quenla"
printf '[General]\ncom.quenla.setupComplete=true\n' > "$work/home/.config/Quenla/Quenla.conf"
chmod 700 "$work/home/run"
start_null_sink "$work/pa" 1
pids+=($pulse_pid)
/usr/bin/python3 "$here/audio_make_history.py" "$work/home/.local/share/Quenla/History" 1 360
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/home/run" \
    PULSE_SERVER="unix:$work/pa/native" QT_QPA_PLATFORM=xcb "$program" > "$work/log" 2>&1 &
app=$!
pids+=($app)
window=
for _ in $(seq 100); do
    window=$(xdotool search --pid "$app" --onlyvisible 2> /dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "ui_playback_cpu: the window did not appear"; exit 1; }
sleep 3
# The first recording's row: its play button sits at the row's trailing edge.
xdotool mousemove --window "$window" 193 355
sleep 0.5
xdotool click 1
sleep 2
PULSE_SERVER="unix:$work/pa/native" pactl list short sink-inputs 2> /dev/null | grep -q . ||
    { echo "ui_playback_cpu: the recording did not start playing"; exit 1; }
ticks() { awk '{ print $14 + $15 }' "/proc/$app/task/$1/stat"; }
process_ticks() { local sum=0; for task in /proc/$app/task/*; do sum=$(( sum + $(awk '{ print $14 + $15 }' "$task/stat") )); done; echo $sum; }
hz=$(getconf CLK_TCK)
gui_before=$(ticks "$app"); all_before=$(process_ticks)
sleep "$seconds"
gui_after=$(ticks "$app"); all_after=$(process_ticks)
awk -v gui=$(( gui_after - gui_before )) -v all=$(( all_after - all_before )) -v hz="$hz" -v s="$seconds" 'BEGIN {
    g = 100 * gui / hz / s; a = 100 * all / hz / s
    printf "playing a 6-minute recording, %d s under Xvfb: GUI thread %.1f %% of one core, whole process %.1f %% (goal: GUI thread < 3 %%: %s)\n", s, g, a, g < 3 ? "met" : "NOT met"
}'
