#!/usr/bin/env bash
# Start-up to the first frame on the screen, whole process, under Xvfb, in paired runs: the studio
# with an empty history against a bare Qt Widgets window (goal: at most 1.5 times), and the studio
# with 10,000 recordings (made by audio_make_history.py) against itself with an empty history
# (goal: at most 1.2 times: the window shows first and the history fills it), and the CPU time of
# the window's thread until it settles, 10,000 recordings against an empty history (goal: at most
# 1.2 times: the work of a start-up does not grow with the history). Each profile has the
# seven browser folders, so that every launch also writes the read-aloud host's manifests. These
# profiles have finished set-up, so the studio opens on its main window; a fresh profile, which
# opens on the first-run flow's welcome step, is measured against the bare window too (goal: at
# most 2 times). Both sides run in a desktop session of their own: a display and a session bus,
# which the first accessibility update of a window waits for.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/bin/quenla"
bare="$build_dir/bin/bench_ui_bare_window"
[ -x "$program" ] && [ -x "$bare" ] || { echo "build quenla and bench_ui_bare_window first"; exit 1; }
command -v Xvfb > /dev/null || { echo "ui_startup: Xvfb is not installed"; exit 1; }
work=$(mktemp -d)
source "$here/../peer_session.sh"
trap 'end_session; rm -rf "$work"' EXIT
start_xvfb 140 190
start_session_bus "$work/bus"

profile() { # folder [fresh]: an environment of its own for one side
    mkdir -p "$1/.local/share" "$1/.config/Quenla" "$1/.cache" "$1/run"
    [ "${2:-}" = fresh ] || printf '[General]\ncom.quenla.setupComplete=true\n' > "$1/.config/Quenla/Quenla.conf"
    # Every browser folder that the launch registers the read-aloud host in, and Firefox's.
    mkdir -p "$1/.config/"{google-chrome,google-chrome-beta,google-chrome-unstable,chromium} \
        "$1/.config/"{BraveSoftware/Brave-Browser,microsoft-edge,vivaldi} "$1/.mozilla"
    chmod 700 "$1/run"
    echo "env HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_CONFIG_HOME=$1/.config XDG_CACHE_HOME=$1/.cache XDG_RUNTIME_DIR=$1/run DISPLAY=$display QT_QPA_PLATFORM=xcb"
}
empty=$(profile "$work/empty")
long=$(profile "$work/long")
bare_env=$(profile "$work/bare")
fresh=$(profile "$work/fresh" fresh)
/usr/bin/python3 "$here/audio_make_history.py" "$work/long/.local/share/Quenla/History" 10000
source "$here/../peer_timing.sh"
frame="/usr/bin/python3 $here/../first_frame.py"
export QT_LOGGING_RULES="com.quenla.app.*.info=false;com.quenla.app.App.info=true"

pairs --label "start-up to the first frame, empty history, whole process" --peer-name "bare Qt window" \
    --ours "$empty $frame $program" --peer "$bare_env $frame $bare --show" --measure reported:1.50
# The flow keeps nothing before set-up ends, so every run of this pair starts fresh.
pairs --label "start-up to the first frame, fresh profile (the welcome step), whole process" \
    --peer-name "bare Qt window" \
    --ours "$fresh $frame $program" --peer "$bare_env $frame $bare --show" --measure reported:2.00
pairs --label "start-up to the first frame, 10,000 recordings, whole process" --peer-name "empty history" \
    --ours "$long $frame $program" --peer "$empty $frame $program" --measure reported:1.20
pairs --label "window thread's CPU until it settles, 10,000 recordings" --peer-name "empty history" \
    --ours "$long $frame --gui-cpu $program" --peer "$empty $frame --gui-cpu $program" --measure reported:1.20
