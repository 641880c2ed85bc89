#!/usr/bin/env bash
# Whole-process time of importing the valgrind manual (397 pages) against pdftotext on the same
# file. The goal: ours at most 1.3 times the peer.
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_documents_import"
[ -x "$program" ] || { echo "build bench_documents_import first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gzip -dc /usr/share/doc/valgrind/valgrind_manual.pdf.gz > "$work/manual.pdf"

best() { # best of five runs, in milliseconds
    local best=
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s%N)
        local ms=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

ours=$(QT_LOGGING_RULES="com.quenla.app.*.info=false" best "$program" --import-once "$work/manual.pdf")
peer=$(best pdftotext -enc UTF-8 "$work/manual.pdf" -)
echo "import valgrind manual: ours ${ours} ms, pdftotext ${peer} ms, ratio $(awk "BEGIN { printf \"%.2f\", $ours / $peer }") (goal <= 1.30)"
