#!/usr/bin/env bash
# Makes share/quenla/TorchRuntime/torch-linux-64.conda.lock, the explicit conda lockfile from which
# Quenla builds its private PyTorch environment: every package as its address with its sha256, so
# that nothing unpinned or unverified is installed. Run it on a networked linux-64 machine with
# micromamba (2.x) on PATH; it resolves the environment once in a scratch prefix and exports it.
#   scripts/generate-torch-lock.sh [OUTPUT]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$here/resources/TorchRuntime/torch-linux-64.conda.lock}
command -v micromamba > /dev/null || { echo "micromamba is needed on PATH" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export MAMBA_ROOT_PREFIX="$scratch/root" CONDA_SUBDIR=linux-64
# What the Torch servers import that their pip pins do not supply.
micromamba create --yes --no-rc --prefix "$scratch/env" --override-channels -c conda-forge \
    "python=3.12.16" "pytorch=2.13.0=cpu_generic*" "torchaudio=2.11.1" \
    numpy soundfile soxr scipy librosa sentencepiece pip
mkdir -p "$(dirname "$output")"
# The exported addresses, each with the sha256 of the package file that was downloaded for it (the
# package cache still holds them): micromamba checks a 64-digit fragment as the file's sha256.
{
    echo "# Quenla's private PyTorch environment for linux-64: python 3.12.16, pytorch 2.13.0"
    echo "# (cpu_generic), torchaudio 2.11.1. Made by scripts/generate-torch-lock.sh; do not edit."
    echo "@EXPLICIT"
    micromamba env export --prefix "$scratch/env" --explicit --no-rc | grep -E '^https://' | while read -r line; do
        url=${line%%#*}
        file="$MAMBA_ROOT_PREFIX/pkgs/${url##*/}"
        [ -f "$file" ] || { echo "no downloaded file for $url" >&2; exit 1; }
        echo "$url#$(sha256sum "$file" | cut -d' ' -f1)"
    done
} > "$output.partial"
if grep -E '^https://' "$output.partial" | grep -vqE '#[0-9a-f]{64}$'; then
    echo "a package line without its sha256; not writing $output" >&2
    exit 1
fi
mv "$output.partial" "$output"
echo "wrote $output"
