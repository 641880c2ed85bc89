#!/usr/bin/env bash
# The command-line client against the running program (set-up done, automation on, Kokoro
# loaded), in paired runs:
# 1. "quenla generate" of 1,000 words to WAV against espeak-ng -w + sox -r 24000 of the same text,
#    and to M4A against espeak-ng -w + ffmpeg -c:a aac (goals: at most 1.3 times each);
# 2. "quenla status --json" against the python spool client of the tests (goal: at most 1.5
#    times), with its own median (goal: at most 0.3 s);
# 3. a quenla_status tool call inside one running agent-mode server against one "quenla status
#    --json" less the client's own start, "quenla --version" (goal: at most 1.2 times);
# 4. "quenla generate --text Hello", and a quenla_generate call of the same text inside one
#    running agent-mode server, against espeak-ng -w of the same text (goal: at most 2 times
#    each): what a one-word request costs beyond the speech, where the service and the client
#    wake on the spool's files instead of their polls.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
client="$build_dir/libexec/quenla/quenla"
[ -x "$client" ] && [ -x "$build_dir/bin/quenla" ] || { echo "build quenla and quenla_cli first"; exit 1; }
for tool in espeak-ng sox ffmpeg; do
    command -v "$tool" > /dev/null || { echo "cli_automation: $tool is not installed"; exit 1; }
done
work=$(mktemp -d)
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2> /dev/null && wait "$program_pid" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
runs=${BENCH_PAIRS:-7}
source "$here/../peer_timing.sh"
source "$here/../peer_session.sh"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/Quenla" "$XDG_CACHE_HOME" "$work/run" "$work/W"
chmod 700 "$work/run"
start_serving_program "$build_dir" "$source_dir"
cd "$work/W"
# 1,000 words of plain English prose.
tr -s '[:space:]' ' ' < /usr/share/common-licenses/GPL-3 | cut -d' ' -f1-1000 > text.txt
# Kokoro is loaded by the first generation, before any pair is timed.
"$client" generate --text "Hello." --output warm.wav --force > /dev/null

pairs --label "quenla generate of 1,000 words to WAV, whole process" \
    --peer-name "espeak-ng -w + sox -r 24000" --runs "$runs" \
    --ours "$client generate --input text.txt --output ours.wav --force" \
    --peer "espeak-ng -v en-us -f text.txt -w peer-espeak.wav && sox peer-espeak.wav -r 24000 peer.wav" \
    --measure wall:1.30 --measure cpu
pairs --label "quenla generate of 1,000 words to M4A, whole process" \
    --peer-name "espeak-ng -w + ffmpeg -c:a aac" --runs "$runs" \
    --ours "$client generate --input text.txt --output ours.m4a --force" \
    --peer "espeak-ng -v en-us -f text.txt -w peer-espeak.wav && ffmpeg -nostdin -y -v error -i peer-espeak.wav -c:a aac peer.m4a" \
    --measure wall:1.30 --measure cpu

pairs --label "quenla status --json, whole process" \
    --peer-name "spool_client.py request status" --runs "$runs" \
    --ours "$client status --json" \
    --peer "/usr/bin/python3 $source_dir/tests/standins/spool_client.py request status" \
    --measure wall:1.50 --measure cpu
for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e" -o "$work/status-time" "$client" status --json > /dev/null
    cat "$work/status-time"
done | sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "quenla status --json median %.3f s (goal <= 0.3 s: %s)\n", m, m <= 0.3 ? "met" : "NOT met"}'

/usr/bin/python3 "$here/cli_automation.py" agent "$client" "$runs" |
    pairs --label "quenla_status inside one agent-mode server" \
        --peer-name "quenla status --json less quenla --version" --pairs-from - --measure wall:1.20

pairs --label "quenla generate --text Hello to WAV, whole process" \
    --peer-name "espeak-ng -w of the same text" --runs "$runs" \
    --ours "$client generate --text Hello --output hello.wav --force" \
    --peer "espeak-ng -v en-us -w peer-hello.wav Hello" \
    --measure wall:2.00 --measure cpu
/usr/bin/python3 "$here/cli_automation.py" agent-generate "$client" "$runs" |
    pairs --label "quenla_generate of Hello inside one agent-mode server" \
        --peer-name "espeak-ng -w of the same text" --pairs-from - --measure wall:2.00
