#!/usr/bin/env bash
# Importing the valgrind manual (397 pages) against pdftotext on the same file, in paired runs.
# The product reads pages on several threads and pdftotext on one, so the wall time alone flatters
# us: the CPU time of both is printed beside it (goal: at most 1.3 times pdftotext's CPU time),
# the wall time on all cores (goal: at most half of pdftotext's), and a run of both pinned to one
# core with taskset (goal: at most 1.3 times).
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/bin/bench_documents_import"
[ -x "$program" ] || { echo "build bench_documents_import first"; exit 1; }
command -v taskset > /dev/null || { echo "documents_import: taskset is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gzip -dc /usr/share/doc/valgrind/valgrind_manual.pdf.gz > "$work/manual.pdf"
source "$(dirname "$0")/../peer_timing.sh"
export QT_LOGGING_RULES="com.quenla.app.*.info=false"

ours="$program --import-once $work/manual.pdf"
peer="pdftotext -enc UTF-8 $work/manual.pdf -"
pairs --label "import valgrind manual, $(nproc) cores, whole process" --peer-name pdftotext \
    --ours "$ours" --peer "$peer" --measure wall:0.50 --measure cpu:1.30
pairs --label "import valgrind manual, one core (taskset -c 0), whole process" --peer-name pdftotext \
    --ours "taskset -c 0 $ours" --peer "taskset -c 0 $peer" --measure wall:1.30
