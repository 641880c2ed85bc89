#!/usr/bin/env bash
# The updater and the usage events where they could cost the user something.
# 1. Check a loopback feed, download a 200 MB package and verify its Ed25519 signature with the
#    program's own updater, in paired runs against curl fetching the same file and openssl
#    verifying it (goal: at most 1.3 times the peer's wall time), and the updater's peak memory
#    against the same process without a download (goal: at most 32 MiB more). The package is
#    mapped, not read into memory: its pages are the kernel's page cache, counted in the whole
#    resident peak but not in the anonymous one, which the goal is held to.
# 2. One million usage events with sharing on and no events address (goals printed by the
#    program: flat memory, at most three defaults reads a call).
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
program="$build_dir/bin/bench_reporting_updates"
[ -x "$program" ] || { echo "build bench_reporting_updates first"; exit 1; }
work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
source "$here/../peer_timing.sh"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2> /dev/null
openssl pkey -in "$work/key.pem" -pubout -out "$work/pub.pem"
openssl pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 > "$work/pub.raw"
head -c 200000000 /dev/urandom > "$work/package.deb"
openssl pkeyutl -sign -rawin -inkey "$work/key.pem" -in "$work/package.deb" -out "$work/package.sig"

/usr/bin/python3 "$source_dir/tests/standins/http_recorder.py" --log "$work/requests.jsonl" \
    --port-file "$work/port" --serve "/feed.xml=$work/feed.xml" \
    --serve "/quenla_0.2.0_amd64.deb=$work/package.deb" > /dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")"
cat > "$work/feed.xml" <<FEED
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:quenla="urn:quenla:updates:1"><channel><title>Quenla</title><item><title>Quenla 0.2.0</title><link>https://quenla.example.org/releases/7</link><quenla:version>7</quenla:version><quenla:shortVersionString>0.2.0</quenla:shortVersionString><enclosure url="$base/quenla_0.2.0_amd64.deb" length="200000000" type="application/octet-stream" quenla:edSignature="$(base64 -w0 "$work/package.sig")"/></item></channel></rss>
FEED

ours="rm -rf '$work/updates' && '$program' --update '$base/feed.xml' '$work/pub.raw' '$work/updates'"
peer="rm -f '$work/fetched' && curl -s -o '$work/fetched' '$base/quenla_0.2.0_amd64.deb' && openssl pkeyutl -verify -rawin -pubin -inkey '$work/pub.pem' -in '$work/fetched' -sigfile '$work/package.sig' > /dev/null"
pairs --label "a 200 MB update checked, downloaded and verified" \
    --peer-name "curl and openssl" --ours "$ours" --peer "$peer" --measure wall:1.30 --measure cpu:1.30
idle=$("$program" --idle | tail -1)
update=$(sh -c "$ours" | tail -1)
idle_anon=$(echo "$idle" | awk '{print $3}')
update_anon=$(echo "$update" | awk '{print $3}')
update_whole=$(echo "$update" | awk '{print $7}')
echo "updater anonymous peak: $update_anon KiB, $(( update_anon - idle_anon )) KiB over the same process without a download ($idle_anon KiB) (goal <= 32768 KiB: $([ $(( update_anon - idle_anon )) -le 32768 ] && echo met || echo NOT met)); whole peak with the mapped package's page cache $update_whole KiB"

"$program" --track 1000000
