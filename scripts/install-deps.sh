#!/usr/bin/env bash
# Installs the Debian packages that Quenla needs to build, run and test, and nothing else.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build ccache pkg-config make git
    # the format check of the tests
    clang-format
    # make fuzz: clang with the libFuzzer and sanitizer runtimes
    clang libclang-rt-14-dev
    # Qt 6 and friends
    qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-qpa-plugins
    libqt6svg6 qcoro-qt6-dev libgl-dev
    libpoppler-qt6-dev libpoppler-private-dev libquazip1-qt6-dev qtkeychain-qt6-dev libxml2-dev
    # audio, speech and text
    libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libavfilter-dev
    libespeak-ng-dev espeak-ng-data espeak-ng
    libicu-dev libcld2-dev libssl-dev libebur128-dev nlohmann-json3-dev libsimdjson-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth pulseaudio pulseaudio-utils sox ffmpeg poppler-utils qpdf live-manual-epub jq
    fonts-dejavu-core dbus-x11 dbus-daemon
    # the first run's texts: flags in colour emoji, voice names in Chinese and Japanese
    fonts-noto-color-emoji fonts-noto-cjk
    # the desktop entry, its icon and the installed program under a display of its own
    desktop-file-utils appstream x11-utils xdotool strace procps
    # trying the program by hand as a user would: a window manager for focus and shortcuts
    openbox
    # the test desktop: real input through XTest, the screen reader's view on the accessibility bus
    libxtst-dev libx11-dev at-spi2-core
    python3 python3-fastapi python3-uvicorn python3-numpy python3-soundfile python3-venv curl
    iproute2 util-linux
    # the model-hub token tests: a secret service on a private session bus
    gnome-keyring libsecret-tools
    # the read-aloud tests: a real browser starts the host through native messaging, and the
    # host's peak memory is measured by time
    chromium time
    # the decoder's memory check
    valgrind
    # update feeds signed at test time, and the updater's bench peer
    openssl
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# One index refresh per run is enough; skip it when the lists are fresh.
if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -720 2>/dev/null | head -n 1)" ]; then
    $SUDO apt-get update -q
fi
if ! $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
