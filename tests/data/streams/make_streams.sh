#!/usr/bin/env bash
# Remakes the oracle fixtures of the decoder tests: small x264 streams and the reference
# decoder's per-frame MD5s of their uncropped pictures (ffmpeg -f framemd5).
# Usage: tests/data/streams/make_streams.sh   (needs x264 and ffmpeg)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make() {  # make NAME SOURCE WxH FRAMES X264-OPTIONS...
  local name=$1 source=$2 size=$3
  shift 3
  make_graph "$name" "$source=size=$size:rate=25" "$size" "$@"
}
make_graph() {  # make_graph NAME LAVFI-GRAPH WxH FRAMES X264-OPTIONS...
  local name=$1 graph=$2 size=$3 frames=$4
  shift 4
  ffmpeg -nostdin -v error -f lavfi -i "$graph" -frames:v "$frames" \
    -f rawvideo -pix_fmt yuv420p -y "$work/$name.yuv"
  x264 --threads 1 --quiet --no-progress --input-res "$size" --fps 25 "$@" -o "$name.264" \
    "$work/$name.yuv" 2>/dev/null
  rm -f "$work/$name.yuv"
  ffmpeg -nostdin -v error -apply_cropping 0 -i "$name.264" -fps_mode passthrough \
    -f framemd5 -y "$name.framemd5"
}
make intra_4x4 testsrc2 176x144 3 --profile baseline --keyint 1
make p_multiref mandelbrot 176x144 12 --profile baseline --ref 3 --keyint 8
make p_slices testsrc2 176x144 8 --profile baseline --slices 3
make b_temporal testsrc2 176x144 10 --profile main --no-cabac --bframes 2 --direct temporal --ref 3
make b_spatial_8x8 mandelbrot 176x144 10 --profile high --no-cabac --8x8dct --bframes 3 --direct spatial --weightb --ref 3
make weightp testsrc2 176x144 10 --profile high --no-cabac --weightp 2 --bframes 1
make cqm_constrained mandelbrot 176x144 8 --profile high --no-cabac --cqm jvt --constrained-intra --bframes 1
make gray testsrc2 176x144 6 --profile high --output-csp i400 --no-cabac --bframes 1
make yuv422 mandelbrot 176x144 6 --profile high422 --output-csp i422 --no-cabac --bframes 1
make yuv444 testsrc2 176x144 6 --profile high444 --output-csp i444 --no-cabac --8x8dct --bframes 1
make lossless mandelbrot 176x144 4 --profile high444 --qp 0 --no-cabac
make crop testsrc2 168x120 6 --profile high --no-cabac --bframes 1
make mbaff_tff mandelbrot 176x128 8 --profile main --tff --no-cabac --bframes 1
make mbaff_bff_8x8 testsrc2 176x128 6 --profile high --bff --no-cabac --8x8dct --bframes 2 --ref 2
make cabac_b_pyramid mandelbrot 176x144 12 --profile main --bframes 3 --b-pyramid normal --ref 3 --weightp 2
make cabac_8x8_cqm testsrc2 176x144 8 --profile high --8x8dct --cqm jvt --bframes 2 --direct auto --weightb
make cabac_mbaff mandelbrot 176x128 8 --profile high --tff --bframes 2 --ref 2
make cabac_444_lossless testsrc2 176x144 4 --profile high444 --output-csp i444 --qp 0
make cabac_intra_8x8 testsrc2 176x144 3 --profile high --8x8dct --keyint 1
# Noise squares that the encoder sends as I_PCM, in I, P and B slices, between coded macroblocks.
make_graph cabac_pcm "nullsrc=size=96x64:rate=25,geq=lum='if(eq(mod(floor(X/16)+floor(Y/16)+N,3),0),random(1)*255,X+Y+4*N)':cb='if(eq(mod(floor(X/8)+floor(Y/8),3),0),random(2)*255,128)':cr='100+X/4'" 96x64 6 --tune psnr --qp 8 --bframes 1
make cabac_gray mandelbrot 176x144 6 --profile high --output-csp i400 --bframes 1
make cabac_422 testsrc2 176x144 6 --profile high422 --output-csp i422 --bframes 1
make cabac_444_8x8 mandelbrot 176x144 6 --profile high444 --output-csp i444 --8x8dct --bframes 1
make intra_profile_444 testsrc2 176x144 5 --profile high444 --output-csp i444 --keyint 1
make cabac_slices_constrained testsrc2 176x144 8 --profile high --slices 3 --constrained-intra --bframes 1
make cabac_intra_refresh mandelbrot 176x144 12 --profile high --intra-refresh --keyint 6 --bframes 0
make cabac_mbaff_bff_slices mandelbrot 176x128 6 --profile high --bff --slices 2 --8x8dct --bframes 1
make cabac_mbaff_422 testsrc2 176x128 6 --profile high422 --output-csp i422 --tff --bframes 1
# Interlaced content (two moments per frame) for MBAFF field macroblock pairs, also skipped top
# macroblocks whose bottom macroblock carries the pair's field decoding flag.
make_graph cabac_mbaff_fields "testsrc2=size=176x128:rate=50,scroll=h=0.01,tinterlace=interleave_top" 176x128 10 --profile high --tff --bframes 2 --ref 2
# An open GOP: non-IDR I pictures with recovery points, B pictures before them referring back.
make open_gop mandelbrot 176x144 16 --profile main --bframes 2 --open-gop --keyint 6 --min-keyint 6
