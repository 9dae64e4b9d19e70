#!/bin/bash
# Opens each dialog of the desktop program under a real window manager
# (openbox on Xvfb) and says whether it is the active window when it opens,
# and whether the window that opened it is active again once it is closed,
# at 1280x1024, 1024x768 and 640x480. Screenshots of every step go to the
# folder given (default /tmp/vornix-dialogs) to be looked at.
#
#   scripts/dialogs-in-front.sh [BUILD] [SHOTS]
#
# Needs xvfb, openbox, xdotool and imagemagick (import). Not part of the
# test run: it clicks by position, which holds for this project's fonts.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shots=${2:-/tmp/vornix-dialogs}
vornix=$build/gui/vornix
samples=$build/samples/vornix-samples
for tool in Xvfb openbox xdotool import; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -x "$vornix" ] && [ -x "$samples" ] || { echo "build the program first: $vornix" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$shots"
"$samples" "$work/files" >/dev/null
failures=0

# Waits up to 10 s for the active window to be named $1.
active_is() {
    for _ in $(seq 1 50); do
        [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ] && return 0
        sleep 0.2
    done
    return 1
}

step() {  # step SIZE NAME EXPECTED-ACTIVE
    local shot="$shots/$1-$2.png"
    if active_is "$3"; then
        echo "ok    $1 $2: \"$3\" is active"
    else
        echo "FAIL  $1 $2: \"$3\" is not active (\"$(xdotool getactivewindow getwindowname 2>/dev/null)\" is)"
        failures=$((failures + 1))
    fi
    import -window root "$shot"
}

# Clicks at x from the window's left and y from its bottom.
click_from_bottom() {
    local window=$1 x=$2 y=$3
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + x)) $((Y + HEIGHT - y)) click 1
}

display=77
for size in 1280x1024 1024x768 640x480; do
    display=$((display + 1))
    Xvfb ":$display" -screen 0 "${size}x24" >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    export DISPLAY=":$display"
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
    XDG_CONFIG_HOME=$work/config-$size XDG_DATA_HOME=$work/data-$size "$vornix" "$work/files" >/dev/null 2>&1 &
    program=$!
    collection="Vornix - $work/files"
    step "$size" 1-collection "$collection"
    sleep 2  # the checks end
    window=$(xdotool search --name "^$collection\$" | head -1)

    click_from_bottom "$window" 60 27
    step "$size" 2-repair-all "Choose a folder for the repaired copies"
    xdotool key Escape
    step "$size" 3-after-repair-all "$collection"

    click_from_bottom "$window" 340 27
    step "$size" 4-export "Export the report"
    xdotool key Escape
    step "$size" 5-after-export "$collection"

    xdotool windowactivate --sync "$(xdotool search --name '^Vornix TestApp' | head -1)"
    xdotool key ctrl+shift+o
    step "$size" 6-check-folder "Choose a folder of RealMedia files to check"
    xdotool key Escape

    kill $program $wm $xvfb 2>/dev/null
    wait $program $wm $xvfb 2>/dev/null
done
echo "screenshots in $shots"
[ $failures -eq 0 ]
