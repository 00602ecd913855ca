#!/usr/bin/env bash
# Makes the SEI fixtures and their expected element values. The values come from the
# reference tool's header trace (ffmpeg -bsf:v trace_headers), one block per picture in
# decoding order: "picture N", then "name value" for every SEI element met before that
# picture's first slice (indices and comments dropped; the 16 uuid bytes joined as 0x...).
# Run once; the outputs are committed.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 10 -pix_fmt yuv420p -y "$tmp/src.y4m"
x264 --quiet --no-cabac --nal-hrd vbr --vbv-bufsize 2000 --vbv-maxrate 1500 --pic-struct \
  --bframes 1 --keyint 4 -o hrd_pic_struct.264 "$tmp/src.y4m" 2>/dev/null
x264 --quiet --no-cabac --intra-refresh --keyint 4 --frames 6 -o intra_refresh.264 \
  "$tmp/src.y4m" 2>/dev/null

for stream in hrd_pic_struct intra_refresh; do
  ffmpeg -i "$stream.264" -c copy -bsf:v trace_headers -f null - 2>&1 | python3 -c '
import re, sys
skip = {"forbidden_zero_bit", "nal_ref_idc", "nal_unit_type", "last_payload_type_byte",
        "last_payload_size_byte", "ff_byte", "bit_equal_to_one", "bit_equal_to_zero",
        "rbsp_stop_one_bit", "rbsp_alignment_zero_bit"}
unit, picture, pending, uuid = None, 0, [], []
out = []
for line in sys.stdin:
    m = re.match(r"\[trace_headers @ \S+\] (.*)$", line.rstrip("\n"))
    if not m:
        continue
    text = m.group(1)
    e = re.match(r"\d+\s+(\S+)\s+\S+ = (-?\d+)$", text)
    if not e:
        unit = text
        continue
    name, value = re.sub(r"\[.*", "", e.group(1)), e.group(2)
    if unit == "Supplemental Enhancement Information" or unit not in ("Slice Header",
            "Sequence Parameter Set", "Picture Parameter Set", "Access Unit Delimiter"):
        if name in skip:
            continue
        if name == "uuid_iso_iec_11578":
            uuid.append(int(value))
            if len(uuid) == 16:
                pending.append("%s 0x%s" % (name, "".join("%02x" % b for b in uuid)))
                uuid = []
            continue
        pending.append("%s %s" % (name, value))
    elif unit == "Slice Header" and name == "first_mb_in_slice" and value == "0":
        picture += 1
        out.append("picture %d" % picture)
        out.extend(pending)
        pending = []
print("\n".join(out))
' > "$stream.expected"
done
