#!/usr/bin/env bash
# The two speed goals of the community catalogue, against peers on the same loopback stand-in:
# - a 30 MiB sample downloaded into the cache with its check, against `curl -s -o` followed by
#   `ffprobe` on the same file (goal: wall time at most 1.5 times; peak memory at most 16 MiB
#   above the idle client, since the body is streamed to disk);
# - a 50-voice page decoded and merged into the list (goal: median under 5 ms and at most 2 times
#   Python's json.loads with the same de-duplicating walk).
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
download="$build_dir/bin/bench_catalogue_download"
page="$build_dir/bin/bench_catalogue_page"
for program in "$download" "$page"; do
    [ -x "$program" ] || { echo "build $(basename "$program") first"; exit 1; }
done
work=$(mktemp -d)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
source "$here/../peer_timing.sh"
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

/usr/bin/python3 -u "$here/../../tests/standins/catalogue_server.py" \
    --fault audio_bytes=31457280 > "$work/port" 2> /dev/null &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(head -1 "$work/port")"
url="$base/voices/voice_1-a/audio"
curl -s -o "$work/warm.wav" "$url" # the stand-in builds its 30 MiB body once

pairs --label "30 MiB sample into the cache, whole process" --peer-name "curl + ffprobe" \
    --ours "rm -rf $work/ours && $download --download $base voice_1-a $work/ours" \
    --peer "rm -f $work/peer.mp3 && curl -s -o $work/peer.mp3 $url && ffprobe -v error $work/peer.mp3" \
    --measure wall:1.50 --measure cpu
read -r _ idle_k < <(measure "$download" --idle "$base" "$work/idle")
rm -rf "$work/ours"
read -r _ busy_k < <(measure sh -c "rm -rf $work/ours && $download --download $base voice_1-a $work/ours")
echo "peak memory: idle client ${idle_k} KiB, downloading ${busy_k} KiB, difference $(( (busy_k - idle_k) / 1024 )) MiB (goal: at most 16 MiB)"

curl -s "$base/voices?page=1&limit=50&sort=popular" > "$work/page.json"
runs=2000
pairs --label "50-voice page decoded and merged (median ms per page)" \
    --peer-name "python3 json.loads + walk" \
    --ours "$page --page-once $work/page.json $runs" \
    --peer "/usr/bin/python3 $here/catalogue_page.py $work/page.json $runs" \
    --measure reported:2.00
