#!/bin/sh
# Makes the deblocking reference fixtures: one intra picture per case, decoded by ffmpeg with
# and without the loop filter, with the QP and field flag of every macroblock.
#   <name>.pre.yuv   the picture before the loop filter (one frame, planar)
#   <name>.post.yuv  the same picture after it
#   <name>.txt       "geometry W H ChromaArrayType frame|mbaff", "offsets A B chromaQpOffset",
#                    then one line per macroblock row: the QP of each macroblock, "f" appended
#                    for field macroblocks
# Needs x264 and ffmpeg. Run from anywhere; writes next to this script.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make NAME CSP CHROMA_ARRAY_TYPE STRUCTURE SOURCE DEBLOCK CHROMA_QP_OFFSET X264_OPTIONS...
make() {
  name=$1 csp=$2 cat=$3 structure=$4 source=$5 deblock=$6 cqp=$7
  shift 7
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "$source" -frames:v 1 \
    -pix_fmt "$csp" -f rawvideo -y "$work/src.yuv"
  x264 --quiet --input-csp "$(echo "$csp" | sed 's/yuv/i/;s/p$//')" --output-csp \
    "$(echo "$csp" | sed 's/yuv/i/;s/p$//')" --input-res 128x96 --fps 25 --keyint 1 \
    --no-8x8dct --crf 26 --aq-mode 2 --aq-strength 1.5 --no-psy --deblock "$deblock" \
    --chroma-qp-offset "$cqp" --no-progress "$@" -o "$work/s.264" "$work/src.yuv" 2>/dev/null
  ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -skip_loop_filter all \
    -i "$work/s.264" -frames:v 1 -f rawvideo -y "$name.pre.yuv"
  ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$work/s.264" -frames:v 1 \
    -f rawvideo -y "$name.post.yuv"
  a=$(echo "$deblock" | cut -d: -f1) b=$(echo "$deblock" | cut -d: -f2)
  {
    echo "geometry 8 6 $cat $structure"
    echo "offsets $((2 * a)) $((2 * b)) $cqp"
    # -debug qp+mb_type prints 5 characters per macroblock: QP (2), type, partition, '=' for
    # field macroblocks.
    ffmpeg -nostdin -hide_banner -threads 1 -debug qp+mb_type -i "$work/s.264" -frames:v 1 \
      -f null - 2>&1 | sed -n '/New frame/,$p' | sed -n '2,7p' | sed 's/^\[[^]]*\] //' |
      awk '{ line = ""; for (i = 0; i < 8; i++) { m = substr($0, 5 * i + 1, 5);
             t = substr(m, 1, 2) + 0; if (substr(m, 5, 1) == "=") t = t "f";
             line = line (i ? " " : "") t } print line }'
  } > "$name.txt"
}

progressive="mandelbrot=size=128x96"
interlaced="testsrc2=size=128x48:rate=3,tinterlace=mode=merge"
# The same turned round, so that the field pairs sit on the other side of the frame pairs.
flipped="$interlaced,hflip,vflip"
make frame420 yuv420p 1 frame "$progressive" 1:-1 2
make mbaff420 yuv420p 1 mbaff "$flipped" -2:2 0 --interlaced
make mbaff422 yuv422p 2 mbaff "$interlaced" 0:0 0 --interlaced --profile high422
make mbaff422flipped yuv422p 2 mbaff "$flipped" 3:-3 0 --interlaced --profile high422
make frame444 yuv444p 3 frame "$progressive" 2:1 0 --profile high444
