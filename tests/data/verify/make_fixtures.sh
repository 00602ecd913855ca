#!/usr/bin/env bash
# Makes the verifier's fixtures with x264 (kept in the repository; run again only to change them).
set -euo pipefail
cd "$(dirname "$0")"
src() { ffmpeg -v error -f lavfi -i "testsrc2=size=$1:rate=25" -frames:v "$2" -pix_fmt yuv420p -f rawvideo -; }
# Conforming buffer models: constant and variable bit rate with buffering period and picture
# timing SEI, two buffering periods each.
src 176x144 30 | x264 --quiet --input-res 176x144 --fps 25 --keyint 15 --nal-hrd cbr \
  --vbv-bufsize 300 --vbv-maxrate 200 --bitrate 200 -o hrd_cbr.264 - 2>/dev/null
src 176x144 30 | x264 --quiet --input-res 176x144 --fps 25 --keyint 15 --nal-hrd vbr \
  --vbv-bufsize 300 --vbv-maxrate 250 --bitrate 200 -o hrd_vbr.264 - 2>/dev/null
# Main profile with B slices and CABAC (its profile byte is rewritten by the tests).
src 176x144 10 | x264 --quiet --input-res 176x144 --fps 25 --profile main --bframes 2 \
  -o main_b.264 - 2>/dev/null
# Interlaced (field pictures and MBAFF), for the frame_mbs_only rule of the higher levels.
src 176x144 6 | x264 --quiet --input-res 176x144 --fps 25 --tff -o interlaced.264 - 2>/dev/null
# P macroblocks with 4x4 partitions: up to 16 motion vectors each.
src 352x288 8 | x264 --quiet --input-res 352x288 --fps 25 --bframes 0 --partitions all \
  --level 3 -o p4x4.264 - 2>/dev/null
md5sum *.264 > fixtures.md5
