#!/bin/sh
# Builds the release tree of the fake micromamba:
#   DIR/good/2.10.0-0/micromamba-linux-64.tar.bz2   (bin/micromamba, made with tar cjf)
#   DIR/bad/2.10.0-0/micromamba-linux-64.tar.bz2    (other bytes)
#   DIR/missing/                                    (nothing: a 404)
# and prints the good archive's sha256 on its first line.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
stage=$(mktemp -d)
mkdir -p "$stage/bin" "$dir/good/2.10.0-0" "$dir/bad/2.10.0-0" "$dir/missing"
cp "$here/fake_micromamba.sh" "$stage/bin/micromamba"
chmod 0755 "$stage/bin/micromamba"
tar cjf "$dir/good/2.10.0-0/micromamba-linux-64.tar.bz2" -C "$stage" bin/micromamba
printf 'not a micromamba archive\n' > "$dir/bad/2.10.0-0/micromamba-linux-64.tar.bz2"
rm -rf "$stage"
sha256sum "$dir/good/2.10.0-0/micromamba-linux-64.tar.bz2" | cut -d' ' -f1
