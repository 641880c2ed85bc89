#!/usr/bin/env bash
# Opening a large project in the program's window with a screen reader on the accessibility bus:
# Xvfb, a session bus and the accessibility bus launcher, then bench_ui_project_window's
# `accessible` mode (a 5,000-segment project against a 10-segment one unless told): the first
# frame, when the program answered the reader's question asked at that frame, the longest
# stall of the window's thread, and the events that reached the reader.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
shift || true
here=$(cd "$(dirname "$0")" && pwd)
bench="$build_dir/bin/bench_ui_project_window"
[ -x "$bench" ] || { echo "build bench_ui_project_window first"; exit 1; }
command -v Xvfb > /dev/null || { echo "ui_project_window_accessible: Xvfb is not installed"; exit 1; }
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "ui_project_window_accessible: at-spi2-core is not installed"; exit 1; }
work=$(mktemp -d)
source "$here/../peer_session.sh"
trap 'end_session; rm -rf "$work"' EXIT
start_xvfb 200 260
start_session_bus "$work/bus"
start_accessibility_bus
env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
    XDG_RUNTIME_DIR="$work/bus" "$bench" accessible "${BENCH_PAIRS:-3}" "${@:-5000}"
