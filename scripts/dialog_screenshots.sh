#!/usr/bin/env bash
# Saves screenshots of every information dialog under a virtual X server for a person to look
# at: a transport stream opened with syntax parsing, a B macroblock selected, each dialog and
# tab. Usage: scripts/dialog_screenshots.sh [BUILD] [OUT] (defaults: build,
# /tmp/h264kelo-dialog-screenshots). Needs xvfb (scripts/setup.sh --test).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
out=${2:-/tmp/h264kelo-dialog-screenshots}
cmake --build "$build" --target qt_screenshots >/dev/null
mkdir -p "$out"
# The X platform plugin loads libdbus, whose allocations outlive the program.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} KELO_DIALOG_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/qt_screenshots" --gtest_filter='DialogScreenshot.*'
ls -l "$out"
