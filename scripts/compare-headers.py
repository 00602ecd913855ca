#!/usr/bin/env python3
"""Compares the SPS, PPS and slice header elements that `h264kelo-cli info --fields` prints
with what the reference decoder's trace_headers filter prints for the same stream.

    scripts/compare-headers.py CLI STREAM...

Prints one line per stream and exits non-zero when any element differs."""
import re
import subprocess
import sys

SECTIONS = {"Sequence Parameter Set": "SPS", "Picture Parameter Set": "PPS",
            "Slice Header": "SLICE"}
OUR_KINDS = {"SPS": "SPS", "PPS": "PPS", "SLICE": "SLICE", "IDR": "SLICE", "DPA": "SLICE"}
# Elements of the NAL header and of alignment that the reference lists inside its sections.
SKIPPED = {"forbidden_zero_bit", "nal_ref_idc", "nal_unit_type", "cabac_alignment_one_bit",
           "rbsp_stop_one_bit", "rbsp_alignment_zero_bit", "alignment_bit_equal_to_one"}
FIELD = re.compile(r"^\d+\s+(\S+)\s+\S+\s+=\s+(-?\d+)$")


def reference_units(stream):
    out = subprocess.run(["ffmpeg", "-hide_banner", "-i", stream, "-c", "copy", "-bsf:v",
                          "trace_headers", "-f", "null", "-"], capture_output=True, text=True)
    units, current, in_extradata = [], None, False
    for raw in out.stderr.splitlines():
        line = re.sub(r"^.*\[trace_headers @ [0-9a-fx]+\] ", "", raw).strip()
        if line == "Extradata":
            in_extradata = True
            continue
        if line.startswith("Packet:"):
            in_extradata = False
            current = None
            continue
        if line in SECTIONS or (line and not FIELD.match(line) and not line[0].isdigit()):
            current = None
            if line in SECTIONS and not in_extradata:
                current = (SECTIONS[line], [])
                units.append(current)
            continue
        m = FIELD.match(line)
        if m and current is not None and m.group(1) not in SKIPPED:
            current[1].append((m.group(1), int(m.group(2))))
    return units


def our_units(cli, stream):
    out = subprocess.run([cli, "info", "--fields", stream], capture_output=True, text=True)
    units, current = [], None
    for line in out.stdout.splitlines():
        if line.startswith("    ") and " = " in line and current is not None:
            name, value = line.strip().split(" = ")
            current[1].append((name, int(value)))
            continue
        parts = line.split()
        current = None
        if len(parts) == 5 and parts[0].isdigit() and parts[4] in OUR_KINDS:
            current = (OUR_KINDS[parts[4]], [])
            units.append(current)
    return units


def compare(cli, stream):
    ref, ours = reference_units(stream), our_units(cli, stream)
    elements = 0
    if len(ref) != len(ours):
        return False, f"{len(ours)} header units, reference {len(ref)}"
    for i, ((rk, rf), (ok, of)) in enumerate(zip(ref, ours)):
        if rk != ok:
            return False, f"unit {i}: {ok}, reference {rk}"
        for j in range(max(len(rf), len(of))):
            r = rf[j] if j < len(rf) else None
            o = of[j] if j < len(of) else None
            if r != o:
                return False, f"unit {i} ({ok}) element {j}: ours {o}, reference {r}"
        elements += len(rf)
    return True, f"{len(ref)} header units, {elements} elements equal"


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip())
        return 2
    failed = 0
    for stream in sys.argv[2:]:
        ok, text = compare(sys.argv[1], stream)
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {stream}: {text}")
    print(f"headers: {len(sys.argv) - 2 - failed}/{len(sys.argv) - 2} streams equal")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
