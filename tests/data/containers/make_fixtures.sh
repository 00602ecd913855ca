#!/usr/bin/env bash
# Remakes the container fixtures of this folder: plain.264 (x264, 96x64, 12 frames, High
# profile, B-frames), its MP4 and 3GP (ffmpeg -c copy), the TS, FLV and MKV made from that
# MP4, and plain_ts_ffmpeg.264 (ffmpeg's own extraction of the TS). Needs ffmpeg and x264.
# The expected values in tests/containers/fixtures_test.cpp belong to the committed files.
set -euo pipefail
cd "$(dirname "$0")"
raw=$(mktemp --suffix=.yuv)
trap 'rm -f "$raw"' EXIT
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -pix_fmt yuv420p \
       -f rawvideo -y "$raw"
x264 --threads 1 --quiet --no-progress --input-res 96x64 --fps 25 --keyint 6 --bframes 2 \
     -o plain.264 "$raw"
ffmpeg -nostdin -v error -i plain.264 -c copy -y plain.mp4
ffmpeg -nostdin -v error -i plain.264 -c copy -y plain.3gp
for e in ts flv mkv; do ffmpeg -nostdin -v error -i plain.mp4 -c copy -y plain.$e; done
ffmpeg -nostdin -v error -i plain.ts -c:v copy -bsf:v h264_mp4toannexb -f h264 -y plain_ts_ffmpeg.264
# Real-world layouts (need mkvmerge too): fragmented MP4, DASH init and media segments joined,
# 192-byte-packet M2TS, a zlib-compressed Matroska track.
ffmpeg -nostdin -v error -i plain.mp4 -c copy -movflags frag_keyframe+empty_moov -y fragmented.mp4
dash=$(mktemp -d)
(cd "$dash" && ffmpeg -nostdin -v error -i "$OLDPWD/plain.mp4" -c copy -f dash -y x.mpd &&
 cat init-stream0.m4s chunk-stream0-*.m4s) > dash_segments.m4s
rm -rf "$dash"
ffmpeg -nostdin -v error -i plain.mp4 -c copy -f mpegts -mpegts_m2ts_mode 1 -y plain.m2ts
mkvmerge -q -o zlib.mkv --compression 0:zlib plain.mp4
