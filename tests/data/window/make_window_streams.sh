#!/usr/bin/env bash
# Remakes the stream of the window tests: CAVLC, two slices per picture, B pictures and an IDR
# picture every 8 pictures, so that stepping back seeks to a random-access point.
# Usage: tests/data/window/make_window_streams.sh   (needs x264 and ffmpeg)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=176x144:rate=25" -frames:v 24 \
  -f rawvideo -pix_fmt yuv420p -y "$work/window.yuv"
x264 --threads 1 --quiet --no-progress --input-res 176x144 --fps 25 --profile main --no-cabac \
  --bframes 2 --b-adapt 0 --slices 2 --keyint 8 --min-keyint 8 --no-scenecut \
  -o playback.264 "$work/window.yuv" 2>/dev/null
