#!/usr/bin/env bash
# The first-run flow's decorations under Xvfb, in paired runs of 10 s each: the backdrop, a
# floating icon, the rings and a dancing waveform against a bare widget repainted by a 30 Hz timer
# (goal: at most 2 times its CPU time), the same with reduce motion against an idle Qt window
# (goal: at most 1.2 times), and the confetti's 46 pieces painted at 1600 x 1000 beside one
# fillRect of that size (goal: at most 2 ms a frame, median of 100 frames).
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
program="$build_dir/bin/bench_ui_onboarding_visuals"
[ -x "$program" ] || { echo "build bench_ui_onboarding_visuals first"; exit 1; }
command -v Xvfb > /dev/null || { echo "ui_onboarding_visuals: Xvfb is not installed"; exit 1; }
seconds=${VISUALS_SECONDS:-10}
runs=${VISUALS_RUNS:-3}
source "$(dirname "$0")/../peer_session.sh"
trap '[ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2> /dev/null || true' EXIT
start_xvfb 241 290
export QT_QPA_PLATFORM=xcb
cpu() { "$program" "$1" "$seconds" | awk '/^cpu/ { print $2 }'; }
compare() { # label ours peer goal
    local ratios=() ours=() peers=()
    for _ in $(seq "$runs"); do
        local a b
        a=$(cpu "$2"); b=$(cpu "$3")
        ours+=("$a"); peers+=("$b")
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / (b > 0.01 ? b : 0.01) }')")
    done
    local med_ratio med_ours med_peer
    med_ratio=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    med_ours=$(printf '%s\n' "${ours[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    med_peer=$(printf '%s\n' "${peers[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    awk -v l="$1" -v o="$med_ours" -v p="$med_peer" -v r="$med_ratio" -v g="$4" -v s="$seconds" 'BEGIN {
        printf "%s, %d s: %.2f s CPU against %.2f s, median ratio %.2f (goal: at most %.1f: %s)\n", l, s, o, p, r, g, r <= g ? "met" : "NOT met"
    }'
}
compare "onboarding decorations vs a bare 30 Hz widget" --visuals --bare30 2.0
compare "onboarding decorations with reduce motion vs an idle window" --still --idle 1.2
"$program" --confetti | awk '{
    printf "confetti, 46 pieces at 1600 x 1000: %.2f ms a frame (median of 100), one fillRect %.2f ms (goal: at most 2 ms: %s)\n", $2, $4, $2 <= 2 ? "met" : "NOT met"
}'
