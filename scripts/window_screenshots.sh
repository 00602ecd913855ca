#!/usr/bin/env bash
# Saves screenshots of the analyser's window under a virtual X server for a person to look at:
# overlays on a B picture, the Residual stage, a zoomed field view, the histogram dialog, and
# the statistics numbers over the type tints; the workspace's default layout on CIF and 1080p
# streams, 400 % with overlays and the timeline after Analyze File. Usage: scripts/window_screenshots.sh [BUILD] [OUT]
# (defaults: build, /tmp/h264kelo-screenshots). Needs xvfb (scripts/setup.sh --test).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
out=${2:-/tmp/h264kelo-screenshots}
cmake --build "$build" --target qt_screenshots >/dev/null
mkdir -p "$out"
KELO_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/qt_screenshots" --gtest_filter='Screenshot.*:WorkspaceScreenshot.*'
ls -l "$out"
