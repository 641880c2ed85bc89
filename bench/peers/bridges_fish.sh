#!/usr/bin/env bash
# Fish Audio S2 Pro figures against peers doing the same work, medians of paired runs:
# - SHA-256 of a 1 GiB file, as the install checks it, against `sha256sum` (goal: at most 1.2 times);
# - a 256 MiB download from the loopback hub by the install's curl polled every 0.5 s, up to its
#   check, against a plain `curl -fsSL -o` of the same file (goal: at most 1.05 times); then a
#   body cut at 128 MiB and resumed: the bytes asked for after the cut (goal: at most 129 MiB);
# - decoding a 10-minute 44.1 kHz s2 WAV and changing its speed (1.25) against python3 + numpy
#   doing the same (goal: at most half).
# Usage: bridges_fish.sh [build dir] [pairs, default 7]
set -euo pipefail
build_dir=${1:-build}
export BENCH_PAIRS=${2:-${BENCH_PAIRS:-7}}
program="$(cd "$build_dir" && pwd)/bin/bench_bridges_fish"
[ -x "$program" ] || { echo "build bench_bridges_fish first"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
standins="$here/../../tests/standins"
work=$(mktemp -d)
source "$here/../peer_timing.sh"
hub_pid=
cleanup() {
    [ -n "$hub_pid" ] && kill "$hub_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

echo "-- SHA-256 of 1 GiB"
head -c 1073741824 /dev/urandom > "$work/big.bin"
ours=$("$program" --sha256 "$work/big.bin")
peer=$(sha256sum "$work/big.bin" | cut -d' ' -f1)
[ "$ours" = "$peer" ] || { echo "digests differ: $ours $peer"; exit 1; }
pairs --label "SHA-256 of a 1 GiB file" --peer-name sha256sum \
    --ours "$program --sha256 $work/big.bin" --peer "sha256sum $work/big.bin" \
    --measure wall:1.2 --measure cpu:1.2
rm -f "$work/big.bin"

echo "-- 256 MiB download"
revision=a7320690b5585b03b20ed6484b55926f3015f48d
size=268435456
start_hub() { # extra hub arguments...
    [ -n "$hub_pid" ] && { kill "$hub_pid"; wait "$hub_pid" 2>/dev/null || true; }
    : > "$work/hub.log"
    coproc HUB { exec /usr/bin/python3 "$standins/hub.py" --synthetic "bench/s2-pro-gguf=weights.gguf:$size" \
        --revision "$revision" --log "$work/hub.log" "$@" 2> /dev/null; }
    hub_pid=$HUB_PID
    read -r port <&"${HUB[0]}"
    hub="http://127.0.0.1:$port"
}
start_hub
url="$hub/bench/s2-pro-gguf/resolve/$revision/weights.gguf"
/usr/bin/curl -fsSL -o "$work/weights.gguf" "$url"
digest=$(sha256sum "$work/weights.gguf" | cut -d' ' -f1)
rm -f "$work/weights.gguf"
printf '[{"name":"weights.gguf","size":%d,"sha256":"%s"}]' "$size" "$digest" > "$work/table.json"
pairs --label "256 MiB download from the loopback hub (to the check)" --peer-name "curl -o" \
    --ours "$program --download $hub bench $work/table.json" \
    --peer "s=\$(date +%s%N); /usr/bin/curl -fsSL -o $work/peer.part $url; e=\$(date +%s%N); rm -f $work/peer.part; echo \$(( (e - s) / 1000000 ))" \
    --measure reported:1.05 --measure cpu

# The hub closes every body at byte 128 MiB: the first install fails with its .part kept, and the
# next one, from a hub that serves the whole file, asks only for the rest.
start_hub --cut-at 134217728
export QUENLA_BENCH_PROFILE="$work/resume"
"$program" --download "$hub" bench "$work/table.json" > /dev/null 2>&1 && { echo "the cut did not stop the download"; exit 1; }
start_hub
"$program" --download "$hub" bench "$work/table.json" > /dev/null
unset QUENLA_BENCH_PROFILE
served=$(awk -v size="$size" '/weights.gguf/ { start = 0
        if (match($0, /range=bytes=[0-9]+/)) start = substr($0, RSTART + 12, RLENGTH - 12) + 0
        total += size - start }
    END { print total + 0 }' "$work/hub.log")
echo "second install after a cut at 128 MiB: $(grep -o 'range=[^ ]*' "$work/hub.log" | tr '\n' ' ')"
echo "bytes served to it: $served (goal: at most 135266304)"

echo "-- decode and speed change of a 10-minute s2 WAV"
sox -n -r 44100 -c 1 -b 16 "$work/reply.wav" synth 600 pinknoise vol 0.3
ours=$("$program" --decode "$work/reply.wav" 1.25 7 | sed -n 1p)
peer=$(/usr/bin/python3 "$here/fish_decode.py" "$work/reply.wav" 1.25 7 | sed -n 1p)
[ "$ours" = "$peer" ] || { echo "sample counts differ: $ours / $peer"; exit 1; }
echo "both give $ours"
pairs --label "decode + speed 1.25 of 10 min at 44.1 kHz (in memory)" --peer-name "python3+numpy" \
    --ours "$program --decode $work/reply.wav 1.25 7" \
    --peer "/usr/bin/python3 $here/fish_decode.py $work/reply.wav 1.25 7" \
    --measure reported:0.5
