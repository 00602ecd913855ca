#!/bin/sh
# Makes the CAVLC fixture streams of the information text tests. Needs ffmpeg and x264; writes
# next to itself. Usage: make_fixtures.sh [CONFORMANCE_STREAMS_DIR] (the folder adds the
# field-picture fixture).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ffmpeg -loglevel error -f lavfi -i "testsrc2=size=64x64:rate=25" -frames:v 5 \
  -pix_fmt yuv420p -f rawvideo "$tmp/in64.yuv"
ffmpeg -loglevel error -f lavfi -i "testsrc=size=320x240:rate=15" -frames:v 3 \
  -pix_fmt yuv420p -f rawvideo "$tmp/in320.yuv"

common="--quiet --no-progress --threads 1 --no-cabac --crf 24"
# High profile CAVLC: I, P and B pictures, 8x8 transform, every partition, two references.
x264 $common --fps 25 --input-res 64x64 --profile high --8x8dct --bframes 1 --b-adapt 0 \
  --ref 2 --partitions all --weightp 0 --no-mixed-refs --frames 5 -o high_ipb.264 "$tmp/in64.yuv"
# Baseline, no loop filter, cropped to 64x56, two slices per picture.
x264 $common --fps 25 --input-res 64x64 --profile baseline --no-deblock --slices 2 \
  --crop-rect 0,0,0,8 --frames 3 -o baseline_nodeblock.264 "$tmp/in64.yuv"
# A one-segment stream: Baseline 320x240 at level 1.2, 15000/1001 pictures a second.
x264 $common --fps 15000/1001 --input-res 320x240 --profile baseline --level 1.2 --ref 1 \
  --keyint 15 --frames 3 -o oneseg.264 "$tmp/in320.yuv"
# The same with a NAL HRD (300 kbit/s, 300 kbit buffer): buffering period and picture timing
# SEI messages within the limits.
x264 $common --fps 15000/1001 --input-res 320x240 --profile baseline --level 1.2 --ref 1 \
  --nal-hrd vbr --vbv-maxrate 300 --vbv-bufsize 300 --frames 2 -o oneseg_hrd.264 "$tmp/in320.yuv"
# x264 leaves constraint_set2_flag 0; the streams meet the Extended profile's constraints too, so
# set it (byte 6 is the SPS's constraint byte: 00 00 00 01 67 42 c0 0c becomes ... 42 e0 0c).
for f in oneseg.264 oneseg_hrd.264; do
  printf '\340' | dd of=$f bs=1 seek=6 conv=notrunc status=none
done
# High 4:2:2 (profile_idc 122), CAVLC, 32x32, two pictures.
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=32x32:rate=25" -frames:v 2 \
  -pix_fmt yuv422p -f rawvideo "$tmp/in422.yuv"
x264 $common --fps 25 --input-res 32x32 --input-csp i422 --output-csp i422 --profile high422 \
  --frames 2 -o high422.264 "$tmp/in422.yuv"
# MBAFF, CAVLC: 64x64, two pictures woven from fields a second apart, so that some
# macroblock pairs are coded as fields.
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=64x32:rate=1" -vf tinterlace=mode=merge \
  -frames:v 2 -pix_fmt yuv420p -f rawvideo "$tmp/woven.yuv"
x264 $common --fps 25 --input-res 64x64 --interlaced --frames 2 -o mbaff.264 "$tmp/woven.yuv"
# With the folder of the H.264 conformance streams as argument: the first two frames (four
# field pictures, CAVLC) of CVFI1_SVA_C, cut before the third frame's first slice.
if [ $# -ge 1 ]; then
  head -c 30439 "$1/CVFI1_SVA_C.264" > field_pictures.264
fi
