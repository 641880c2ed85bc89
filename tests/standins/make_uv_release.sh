#!/bin/sh
# Builds the uv release fixtures under DIR: a good archive, one with other bytes at
# the same path, and an empty tree that answers 404. Prints the good archive's sha256.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
release=github/uv/releases/download/0.12.5
archive=uv-x86_64-unknown-linux-gnu.tar.gz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/uv-x86_64-unknown-linux-gnu" "$dir/good/$release" "$dir/bad/$release" "$dir/missing"
cp "$here/fake_uv.sh" "$work/uv-x86_64-unknown-linux-gnu/uv"
chmod 0755 "$work/uv-x86_64-unknown-linux-gnu/uv"
printf 'uv 0.12.5 test build\n' > "$work/uv-x86_64-unknown-linux-gnu/README.txt"
tar czf "$dir/good/$release/$archive" -C "$work" uv-x86_64-unknown-linux-gnu

# Same member layout, other content: only the digest can tell them apart.
printf '#!/bin/sh\necho tampered\n' > "$work/uv-x86_64-unknown-linux-gnu/uv"
tar czf "$dir/bad/$release/$archive" -C "$work" uv-x86_64-unknown-linux-gnu

sha256sum "$dir/good/$release/$archive" | cut -d' ' -f1
