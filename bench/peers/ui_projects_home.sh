#!/usr/bin/env bash
# The projects home over many projects against few, each project 5 scripts x 200 clips (made by
# bench_projects_store): the studio's start-up to its first frame, whole process under Xvfb with
# a session bus, 500 projects against 5 (goal: at most 1.2 times), with the CPU time of the
# window's thread until it settles beside it; then the first click on "Projects" to the window's
# next frame, 500 projects against 5, wall and the window thread's CPU (goal: at most 1.2 times).
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/bin/quenla"
make="$build_dir/bin/bench_projects_store"
click="$build_dir/bin/bench_ui_projects_home"
for tool in "$program" "$make" "$click"; do
    [ -x "$tool" ] || { echo "build quenla, bench_projects_store and bench_ui_projects_home first"; exit 1; }
done
command -v Xvfb > /dev/null || { echo "ui_projects_home: Xvfb is not installed"; exit 1; }
many=${PROJECTS_MANY:-500}
few=${PROJECTS_FEW:-5}
runs=${BENCH_PAIRS:-7}
work=$(mktemp -d)
source "$here/../peer_session.sh"
trap 'end_session; rm -rf "$work"' EXIT
start_xvfb 200 260
start_session_bus "$work/bus"

profile() { # folder project-count: a set-up profile holding that many projects
    mkdir -p "$1/.local/share/Quenla" "$1/.config/Quenla" "$1/.cache" "$1/run"
    printf '[General]\ncom.quenla.setupComplete=true\n' > "$1/.config/Quenla/Quenla.conf"
    chmod 700 "$1/run"
    "$make" --make "$1/.local/share/Quenla/Projects" "$2"
    echo "env HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_CONFIG_HOME=$1/.config XDG_CACHE_HOME=$1/.cache XDG_RUNTIME_DIR=$1/run DISPLAY=$display QT_QPA_PLATFORM=xcb"
}
many_env=$(profile "$work/many" "$many")
few_env=$(profile "$work/few" "$few")
echo "projects folders: $(du -sm "$work/many/.local/share/Quenla/Projects" | cut -f1) MB and $(du -sm "$work/few/.local/share/Quenla/Projects" | cut -f1) MB"
source "$here/../peer_timing.sh"
frame="/usr/bin/python3 $here/../first_frame.py"
export QT_LOGGING_RULES="com.quenla.app.*.info=false;com.quenla.app.App.info=true"

pairs --label "start-up to the first frame, $many projects, whole process" --peer-name "$few projects" \
    --runs "$runs" --ours "$many_env $frame $program" --peer "$few_env $frame $program" \
    --measure reported:1.20
pairs --label "window thread's CPU until it settles, $many projects" --peer-name "$few projects" \
    --runs "$runs" --ours "$many_env $frame --gui-cpu $program" \
    --peer "$few_env $frame --gui-cpu $program" --measure reported

env QT_QPA_PLATFORM=xcb "$click" "$work/many/.local/share/Quenla/Projects" \
    "$work/few/.local/share/Quenla/Projects" "$runs" "$work/click-cpu" > "$work/click-wall"
pairs --label "click on Projects to the next frame, $many projects" --peer-name "$few projects" \
    --pairs-from "$work/click-wall" --measure wall:1.20
pairs --label "click on Projects, window thread's CPU, $many projects" --peer-name "$few projects" \
    --pairs-from "$work/click-cpu" --measure cpu:1.20
