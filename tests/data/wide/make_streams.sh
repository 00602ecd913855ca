#!/usr/bin/env bash
# Remakes the 10-bit oracle fixtures of the decoder tests: small x264 streams of 10-bit sources
# and the reference decoder's per-frame MD5s of their uncropped pictures, in the 16-bit
# little-endian layout the YUV output writes (ffmpeg -f framemd5 with the stream's 10-bit
# pixel format; 4:0:0 as 4:2:0 with neutral chroma).
# Usage: tests/data/wide/make_streams.sh   (needs x264 and ffmpeg)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make() {  # make NAME GRAPH WxH FRAMES CSP X264-OPTIONS...
  local name=$1 graph=$2 size=$3 frames=$4 csp=$5
  shift 5
  local pixfmt=yuv420p10le x264csp=i420
  case $csp in
    i422) pixfmt=yuv422p10le x264csp=i422 ;;
    i444) pixfmt=yuv444p10le x264csp=i444 ;;
  esac
  ffmpeg -nostdin -v error -f lavfi -i "$graph" -frames:v "$frames" \
    -f rawvideo -pix_fmt "$pixfmt" -y "$work/$name.yuv"
  x264 --threads 1 --quiet --no-progress --input-res "$size" --input-csp "$x264csp" \
    --input-depth 10 --output-depth 10 --fps 25 "$@" -o "$name.264" "$work/$name.yuv" 2>/dev/null
  rm -f "$work/$name.yuv"
  local out=$pixfmt
  [[ " $* " == *" --output-csp i400 "* ]] && out=yuv420p10le
  ffmpeg -nostdin -v error -apply_cropping 0 -i "$name.264" -fps_mode passthrough \
    -pix_fmt "$out" -f framemd5 -y "$name.framemd5"
}
mandel() { echo "mandelbrot=size=$1:rate=25"; }
test2() { echo "testsrc2=size=$1:rate=25"; }
make cavlc_intra "$(test2 176x144)" 176x144 3 i420 --profile high10 --no-cabac --keyint 1 --8x8dct
make cavlc_long_gop "$(mandel 176x144)" 176x144 16 i420 --profile high10 --no-cabac --bframes 2 --ref 3 --keyint 16 --weightb
make cabac_long_gop "$(mandel 176x144)" 176x144 16 i420 --profile high10 --bframes 3 --b-pyramid normal --ref 3 --weightp 2 --keyint 16
make cabac_8x8_cqm "$(test2 176x144)" 176x144 8 i420 --profile high10 --8x8dct --cqm jvt --bframes 2 --direct auto
make cavlc_weightp "$(test2 176x144)" 176x144 10 i420 --profile high10 --no-cabac --weightp 2 --bframes 1
make cabac_tff "$(mandel 176x128)" 176x128 8 i420 --profile high10 --tff --bframes 2 --ref 2
make cabac_gray "$(mandel 176x144)" 176x144 6 i420 --profile high10 --output-csp i400 --bframes 1
make cavlc_422 "$(mandel 176x144)" 176x144 6 i422 --profile high422 --output-csp i422 --no-cabac --bframes 1
make cabac_422_intra "$(test2 176x144)" 176x144 3 i422 --profile high422 --output-csp i422 --keyint 1 --8x8dct
make cabac_mbaff_422 "$(test2 176x128)" 176x128 6 i422 --profile high422 --output-csp i422 --tff --bframes 1
make cabac_444_8x8 "$(mandel 176x144)" 176x144 6 i444 --profile high444 --output-csp i444 --8x8dct --bframes 1
make cavlc_444_lossless "$(test2 176x144)" 176x144 4 i444 --profile high444 --output-csp i444 --qp 0 --no-cabac
make cabac_444_lossless "$(mandel 176x144)" 176x144 4 i444 --profile high444 --output-csp i444 --qp 0
# Noise squares that the encoder sends as I_PCM (10-bit samples), between coded macroblocks.
make cabac_pcm "nullsrc=size=96x64:rate=25,geq=lum='if(eq(mod(floor(X/16)+floor(Y/16)+N,3),0),random(1)*255,X+Y+4*N)':cb='if(eq(mod(floor(X/8)+floor(Y/8),3),0),random(2)*255,128)':cr='100+X/4'" 96x64 4 i420 --profile high10 --tune psnr --qp 1 --bframes 1
make cavlc_pcm "nullsrc=size=96x64:rate=25,geq=lum='if(eq(mod(floor(X/16)+floor(Y/16)+N,3),0),random(1)*255,X+Y+4*N)':cb='if(eq(mod(floor(X/8)+floor(Y/8),3),0),random(2)*255,128)':cr='100+X/4'" 96x64 4 i420 --profile high10 --no-cabac --tune psnr --qp 1 --bframes 1
# No deblocking at a low QP: the rebuilt Pre-LoopFilter stage equals the final picture, with
# coefficients beyond 16 bits.
make nodeblock_low_qp "$(test2 176x144)" 176x144 3 i420 --profile high10 --no-deblock --qp 1 --bframes 1 --keyint 3
