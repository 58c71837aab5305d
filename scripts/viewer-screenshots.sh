#!/bin/sh
# Screenshots of QuorviaView on a real X display: runs the viewer's screenshot tests under Xvfb
# with the openbox window manager and leaves the PNGs in BUILD/tests/app/screenshots
# (view-*-screen.png: the window with its frame, as the desktop shows it).
# Needs: apt-get install xvfb xauth openbox (not in CI). Usage: scripts/viewer-screenshots.sh [BUILD]
set -eu
build=${1:-build}
tests=$build/tests/app/view_tests
[ -x "$tests" ] || { echo "viewer-screenshots: no $tests; build the target view_tests first" >&2; exit 2; }
for tool in Xvfb openbox; do
    command -v $tool > /dev/null || { echo "viewer-screenshots: $tool missing (apt-get install xvfb xauth openbox)" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb=
wm=
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2> /dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb writes its display number once it accepts clients; openbox runs its start-up command
# once it manages windows: both are waited for, not slept on.
mkfifo "$work/display" "$work/wm"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
read -r display < "$work/display"
export DISPLAY=":$display"
openbox --startup "sh -c 'echo ready > $work/wm'" 2> "$work/openbox.log" &
wm=$!
read -r _ < "$work/wm"

mkdir -p "$build/tests/app/xdg-runtime"
chmod 700 "$build/tests/app/xdg-runtime"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$build/tests/app/xdg-runtime "$tests" \
    --gtest_filter='ViewWindowTest.TypedPageOfBuiltInCardAppears:ViewWindowTest.RealArtePagesLoad:ViewWindowTest.CardSubtitlesShowBoxed'
ls -1 "$build"/tests/app/screenshots/view-*.png
