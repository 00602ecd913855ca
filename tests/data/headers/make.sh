#!/bin/sh
# Makes the header fixtures: tiny streams from x264 and, for each, the syntax elements of its
# SPS, PPS and slice headers as the reference trace prints them ("<stream>.fields": a "# SPS",
# "# PPS" or "# slice" line per NAL unit, then "name = value" per element, in order).
# Needs ffmpeg and x264. Run from anywhere; it writes next to itself.
# With a directory of the H.264 conformance streams as argument it also makes header-only
# fixtures of three of them, for what x264 does not code (slice groups, SP slices, field
# pictures): their SPS, PPS and first slice NAL units, the slices cut after 64 bytes.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ffmpeg -loglevel error -f lavfi -i "testsrc=size=64x64:rate=25,fade=in:0:6" -frames:v 6 \
  -pix_fmt yuv420p -f rawvideo "$tmp/in420.yuv"
ffmpeg -loglevel error -f lavfi -i "testsrc=size=32x32:rate=25" -frames:v 2 \
  -pix_fmt yuv444p -f rawvideo "$tmp/in444.yuv"
ffmpeg -loglevel error -f lavfi -i "testsrc=size=48x32:rate=25" -frames:v 3 \
  -pix_fmt gray -f rawvideo "$tmp/in400.yuv"

common="--quiet --no-progress --fps 25 --crf 32 --threads 1"
# Baseline, CAVLC, two slices per picture, two references.
x264 $common --input-res 64x64 --profile baseline --slices 2 --ref 2 --frames 3 \
  -o baseline.264 "$tmp/in420.yuv"
# Main, CABAC, B pictures, weighted P prediction, NAL HRD, cropping.
x264 $common --input-res 64x64 --profile main --bframes 2 --b-pyramid strict --weightp 2 --ref 3 \
  --vbv-bufsize 100 --vbv-maxrate 100 --nal-hrd vbr --crop-rect 0,0,8,2 --frames 6 \
  -o main_b_weighted.264 "$tmp/in420.yuv"
# High, interlaced (MBAFF), 8x8 transform, custom scaling lists, B pictures.
x264 $common --input-res 64x64 --profile high --interlaced --bframes 1 --frames 4 \
  --cqm4iy 6,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26 --cqm8i "10,$(seq -s, 11 73)" \
  -o high_mbaff_cqm.264 "$tmp/in420.yuv"
# High 4:4:4 Predictive, lossless (qpprime_y_zero_transform_bypass_flag).
x264 --quiet --no-progress --fps 25 --threads 1 --input-res 32x32 --input-csp i444 --output-csp i444 \
  --qp 0 --frames 2 -o high444_lossless.264 "$tmp/in444.yuv"
# High, 4:0:0.
x264 $common --input-res 48x32 --input-csp i400 --output-csp i400 --frames 3 \
  -o high_400.264 "$tmp/in400.yuv"

# trace STREAM: the element list of the reference trace on standard output.
trace() {
  ffmpeg -nostats -hide_banner -i "$1" -c copy -bsf:v trace_headers -f null - 2>&1 |
    sed -n 's/^\[trace_headers @ [^]]*\] //p' |
    awk '
      /^Packet:/ { started = 1; keep = 0; next }
      !started { next }
      /^[0-9]/ {
        if (!keep) next
        name = $2
        if (name ~ /^(forbidden_zero_bit|nal_ref_idc|nal_unit_type|rbsp_stop_one_bit|rbsp_alignment_zero_bit|cabac_alignment_one_bit)$/) next
        print name " = " $NF
        next
      }
      /^Sequence Parameter Set/ { keep = 1; print "# SPS"; next }
      /^Picture Parameter Set/ { keep = 1; print "# PPS"; next }
      /^Slice Header/ { keep = 1; print "# slice"; next }
      { keep = 0 }
    '
}

for s in *.264; do
  case $s in conformance_*) continue ;; esac
  trace "$s" > "${s%.264}.fields"
done

[ $# -ge 1 ] || exit 0
# cut STREAM OUT UNITS: the first UNITS SPS, PPS and slice units of STREAM, slices cut, and
# their elements.
cut() {
  python3 - "$1" "$tmp/cut.264" "$3" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
starts = [m.end() for m in re.finditer(b"\x00\x00\x01", data)]
out, kept = bytearray(), 0
for i, start in enumerate(starts):
    end = starts[i + 1] - 3 if i + 1 < len(starts) else len(data)
    unit = data[start:end].rstrip(b"\x00")
    if unit and unit[0] & 0x1F in (1, 5, 7, 8) and kept < int(sys.argv[3]):
        if unit[0] & 0x1F in (1, 5) and len(unit) > 64:
            unit = unit[:64] + b"\x80"
        out += b"\x00\x00\x00\x01" + unit
        kept += 1
open(sys.argv[2], "wb").write(out)
PY
  cp "$tmp/cut.264" "$2.264"
  trace "$1" | awk -v units="$3" '/^#/ { if (++n > units) exit } { print }' > "$2.fields"
}
cut "$1/FM1_FT_E.264" conformance_fmo 40
cut "$1/sp2_bt_b.h264" conformance_sp 40
cut "$1/FRExt2_Panasonic.avc" conformance_paff_mbaff_cqm 16
