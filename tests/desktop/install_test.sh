#!/usr/bin/env bash
# Usage: install_test.sh <source folder> <build folder>
set -euo pipefail
source_dir="$1"
build_dir="$2"
desktop="$source_dir/resources/desktop"

fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. The menu entry and the AppStream description, by the desktop's own validators.
desktop-file-validate "$desktop/com.quenla.app.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$desktop/com.quenla.app.metainfo.xml" || fail "appstreamcli validate"

# 2. An installation under a prefix of our own.
work="$(mktemp -d /tmp/quenla-install-XXXXXX)"
xvfb_pid=""
app_pid=""
# The folder goes only after the program has ended: it writes its profile there until it does.
# The program is strace's child; strace ends once the program has, and is awaited.
cleanup() {
    if [ -n "$app_pid" ]; then
        local program
        program="$(ps -o pid= --ppid "$app_pid" 2>/dev/null || true)"
        # shellcheck disable=SC2086
        [ -z "$program" ] || kill $program 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.1
        done
        # A tracer whose program has gone can stay stopped on a SIGTERM; it cannot on a SIGKILL.
        kill -KILL "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

for file in bin/quenla share/applications/com.quenla.app.desktop \
    share/metainfo/com.quenla.app.metainfo.xml \
    share/icons/hicolor/scalable/apps/com.quenla.app.svg \
    share/quenla/VoiceSamples/voices.json; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
[ -e "$prefix/share/quenla/desktop" ] && fail "the desktop files are installed as resources too"
for size in 48 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/com.quenla.app.png"
    [ -f "$png" ] || fail "the ${size} px icon is not installed"
    # Width and height from the PNG header.
    read -r width height < <(/usr/bin/python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
print(*struct.unpack(">II", data[16:24]))' "$png")
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size} px icon is ${width}x${height}"
done
desktop-file-validate "$prefix/share/applications/com.quenla.app.desktop" || fail "installed entry"
grep -qx 'Exec=quenla' "$prefix/share/applications/com.quenla.app.desktop" || fail "Exec"
wm_class="$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/com.quenla.app.desktop")"

# 3. The installed program, in a private profile on a display of its own: it starts, reads its
# resources from the prefix (not from the build tree) and its window has the icon and the class.
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Quenla"
chmod 700 "$XDG_RUNTIME_DIR"
# Set-up is done: the program opens its main window, not the first-run flow.
printf '[General]\ncom.quenla.setupComplete=true\n' > "$XDG_CONFIG_HOME/Quenla/Quenla.conf"
unset QT_QPA_PLATFORM
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

# One trace file per thread (-ff): in a single file, a call that another thread interrupts is
# split over an "<unfinished ...>" and a "<... resumed>" line, and the path and the result of one
# open no longer stand on one line.
strace -ff -qq -e trace=openat -e signal=none -o "$work/opened" "$prefix/bin/quenla" \
    > "$work/app.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 120); do
    window="$(xdotool search --onlyvisible --class "$wm_class" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; fail "the program exited"; }
    sleep 0.5
done
[ -n "$window" ] || { cat "$work/app.log"; fail "no window of class $wm_class"; }

xprop -id "$window" WM_CLASS | grep -q "\"$wm_class\"" || fail "WM_CLASS is not $wm_class"
# xprop draws each image of _NET_WM_ICON under a line "Icon (W x H):".
xprop -id "$window" -notype _NET_WM_ICON > "$work/icon" 2>/dev/null || fail "no _NET_WM_ICON"
sizes="$(sed -n 's/.*Icon (\([0-9]*\) x \([0-9]*\)).*/\1/p' "$work/icon" | sort -n | uniq | tr '\n' ' ')"
[ -n "$sizes" ] || fail "the window carries no icon"
# The toolkit hands over the sizes up to 128 px; the 256 px one is the theme's, checked above.
for size in 48 128; do
    [[ " $sizes " == *" $size "* ]] || fail "the window icon has no ${size} px image (has: $sizes)"
done
# Resources from the installed share/quenla, never the build tree's.
grep -Eqh "openat\(.*\"$prefix/share/quenla/VoiceSamples/voices.json\".*= [0-9]+$" "$work"/opened.* \
    || fail "the voice catalogue was not read from the prefix"
kill -0 "$app_pid" 2>/dev/null || fail "the program did not keep running"
if grep -qh "\"$build_dir/share" "$work"/opened.*; then
    fail "the installed program read resources from the build tree"
fi
echo "installed to $prefix; window $window of class $wm_class with its icon"
