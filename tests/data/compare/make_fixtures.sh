#!/usr/bin/env bash
# Makes the compare command's fixtures with x264 (kept in the repository): two encodes of the
# same 30 pictures whose first 10 are identical (the same settings up to the IDR picture at 10)
# and whose last 20 differ (another quantiser).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 30 -pix_fmt yuv420p \
  -f rawvideo "$work/src.yuv"
enc() { x264 --quiet --threads 1 --input-res 176x144 --fps 25 --keyint 10 --min-keyint 10 \
  --no-scenecut --bframes 2 "$@" 2>/dev/null; }
enc --qp 26 -o a.264 "$work/src.yuv"
enc --qp 26 --frames 10 -o "$work/head.264" "$work/src.yuv"
enc --qp 34 --seek 10 -o "$work/tail.264" "$work/src.yuv"
cat "$work/head.264" "$work/tail.264" > b.264
md5sum a.264 b.264 > fixtures.md5
