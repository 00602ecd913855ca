#!/usr/bin/env python3
"""Makes hostile inputs and runs every command of h264kelo-cli on each under a timeout and
/usr/bin/time -v: no crash, no timeout, peak memory within the budget, every failure a message
on standard error and a non-zero exit. Prints a table of the results; exit 1 on any fault.

usage: scripts/hostile_inputs.py build/h264kelo-cli [--dir DIR] [--scale N] [--timeout S]
"""
import argparse
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

BUDGET_KB = 1536 * 1024


class Bits:
    def __init__(self):
        self.bits = []

    def u(self, value, n):
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]

    def ue(self, value):
        v = value + 1
        n = v.bit_length()
        self.u(0, n - 1)
        self.u(v, n)

    def rbsp(self):
        self.bits.append(1)
        while len(self.bits) % 8:
            self.bits.append(0)
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            out.append(int("".join(map(str, self.bits[i:i + 8])), 2))
        return bytes(out)


def nal(ref, kind, rbsp):
    body = bytearray([(ref << 5) | kind])
    zeros = 0
    for b in rbsp:  # emulation prevention
        if zeros >= 2 and b <= 3:
            body.append(3)
            zeros = 0
        body.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return b"\0\0\0\1" + bytes(body)


def sps(width_mbs_minus1, height_mbs_minus1, crop=None, level=30):
    b = Bits()
    b.u(66, 8); b.u(0, 8); b.u(level, 8)
    b.ue(0); b.ue(0); b.ue(2); b.ue(1); b.u(0, 1)
    b.ue(width_mbs_minus1); b.ue(height_mbs_minus1)
    b.u(1, 1); b.u(1, 1)  # frame_mbs_only, direct_8x8_inference
    b.u(1 if crop is not None else 0, 1)
    if crop is not None:
        for _ in range(4):
            b.ue(crop)
    b.u(0, 1)
    return nal(3, 7, b.rbsp())


def pps():
    b = Bits()
    b.ue(0); b.ue(0); b.u(0, 1); b.u(0, 1); b.ue(0); b.ue(0); b.ue(0); b.u(0, 1); b.u(0, 2)
    b.ue(0); b.ue(0); b.ue(0)  # pic_init_qp/qs, chroma_qp_index_offset (se 0 = ue 0)
    b.u(1, 1); b.u(0, 1); b.u(0, 1)
    return nal(3, 8, b.rbsp())


def idr_slice(mbs, idr_pic_id):
    """One IDR slice of `mbs` I_16x16 macroblocks with DC prediction and no residual."""
    b = Bits()
    b.ue(0); b.ue(7); b.ue(0)  # first_mb_in_slice, slice_type I, pic_parameter_set_id
    b.u(0, 4); b.ue(idr_pic_id)  # frame_num, idr_pic_id
    b.u(0, 1); b.u(0, 1)  # no_output_of_prior_pics_flag, long_term_reference_flag
    b.ue(0); b.ue(1)  # slice_qp_delta (se 0), disable_deblocking_filter_idc 1
    # mb_type I_16x16_2_0_0, intra_chroma_pred_mode, mb_qp_delta, no DC coefficient
    b.bits += [0, 0, 1, 0, 0, 1, 1, 1] * mbs
    return nal(3, 5, b.rbsp())


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def ts_packet(pid, payload, start):
    head = bytes([0x47, (0x40 if start else 0) | (pid >> 8), pid & 0xFF, 0x10])
    return head + payload[:184].ljust(184, b"\xff")


def make_inputs(d, scale):
    inputs = {}

    def put(name, data):
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            f.write(data)
        inputs[name] = path

    put("empty.264", b"")
    put("aud_flood.264", nal(0, 9, b"\x10") * (scale * 200000))
    put("empty_nalu_flood.264", b"\0\0\1" * (scale * 300000))
    put("width_2e31.264", sps(0x7FFFFFFF, 8))
    put("huge_crop.264", sps(10, 8, crop=0x7FFFFFFF) + pps())
    put("max_frame.264", sps(511, 271, level=52) + pps())
    put("beyond_limit.264", sps(1023, 1023, level=52) + pps())
    # Pictures of the largest size and the widest of that area (16384x2176) decoded, enough of
    # them for a walk on several sessions: the budget bounds the buffers, the ring and the
    # sessions walking at once.
    largest = idr_slice(512 * 272, 0), idr_slice(512 * 272, 1)
    put("max_pictures.264", sps(511, 271, level=52) + pps() + b"".join(largest * (8 * scale)))
    widest = idr_slice(1024 * 136, 0), idr_slice(1024 * 136, 1)
    put("widest_pictures.264", sps(1023, 135, level=52) + pps() + b"".join(widest * (8 * scale)))
    rnd = random.Random(18)
    put("random.264", bytes(rnd.getrandbits(8) for _ in range(scale * 200000)))
    sample_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples",
                               "sample_cif.264")
    with open(sample_path, "rb") as f:
        sample = f.read()
    put("aud_flood_stream.264", nal(0, 9, b"\x10") * (scale * 200000) + sample)
    put("empty_nalu_stream.264", b"\0\0\1" * (scale * 300000) + sample)
    put("crop_stream.264", sps(0x7FF, 8, crop=0x7FFFFFFF) + sample)
    damaged = bytearray(sample)
    for _ in range(200):
        damaged[rnd.randrange(len(damaged))] = rnd.getrandbits(8)
    put("damaged.264", bytes(damaged))
    put("no_video.mp4", box(b"ftyp", b"isom\0\0\2\0"))
    put("huge_box.mp4", box(b"ftyp", b"isom\0\0\2\0") + struct.pack(">I", 1) + b"moov" +
        struct.pack(">Q", 0xFFFFFFFFFFFFFFFF))
    depth = 20000
    deep = b"".join(struct.pack(">I", 8 * (depth - i)) + b"moov" for i in range(depth))
    put("deep_box.mp4", box(b"ftyp", b"isom\0\0\2\0") + deep)
    put("huge_ebml.mkv", b"\x1a\x45\xdf\xa3\x01\xff\xff\xff\xff\xff\xff\xff" + b"\x42\x86\x81\x01")
    pat = b"\x00\x00\xb0\x0d\x00\x01\xc1\x00\x00\x00\x01\xe1\x00" + b"\0\0\0\0"
    pmt = b"\x00\x02\xb0\x12\x00\x01\xc1\x00\x00\xe1\x01\xf0\x00\x1b\xe1\x01\xf0\x00" + b"\0\0\0\0"
    pes = b"\0\0\1\xe0\xff\xff\x80\x00\x00" + b"\0\0\1\x09\x10" * 30
    packets = ts_packet(0, pat, True) + ts_packet(0x100, pmt, True)
    packets += (ts_packet(0x101, pes, True) + ts_packet(0x101, b"\0\0\1" * 61, False)) * (scale * 2000)
    put("huge_pes.ts", packets)
    put("random.flv", b"FLV\x01\x01\0\0\0\x09" + bytes(rnd.getrandbits(8) for _ in range(100000)))
    return inputs


COMMANDS = [
    ("info", ["info", "{in}"]),
    ("yuv", ["yuv", "{in}", "-o", "{out}"]),
    ("headers", ["headers", "{in}", "--tree", "nal", "-o", "{out}"]),
    ("stats", ["stats", "{in}", "-o", "{out}"]),
    ("mbinfo", ["mbinfo", "{in}", "--kind", "pred", "-o", "{out}"]),
    ("summary", ["summary", "{in}", "-o", "{out}"]),
    ("check-1seg", ["check-1seg", "{in}", "-o", "{out}"]),
    ("extract", ["extract", "{in}", "-o", "{out}"]),
]


def run(cli, args, timeout):
    cmd = ["/usr/bin/time", "-v", "timeout", str(timeout), cli] + args
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.decode(errors="replace")
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    secs = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", err)
    seconds = 0.0
    if secs:
        seconds = int(secs.group(1) or 0) * 3600 + int(secs.group(2)) * 60 + float(secs.group(3))
    own = err.split("\tCommand being timed")[0]
    return p.returncode, seconds, int(peak.group(1)) if peak else 0, own


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("--dir")
    ap.add_argument("--scale", type=int, default=1)
    ap.add_argument("--timeout", type=int, default=120)
    a = ap.parse_args()
    d = a.dir or tempfile.mkdtemp(prefix="hostile-")
    os.makedirs(d, exist_ok=True)
    inputs = make_inputs(d, a.scale)
    faults = 0
    print(f"{'input':22} {'command':11} {'exit':>4} {'sec':>6} {'peak MB':>8}  verdict")
    for name, path in inputs.items():
        container = not name.endswith(".264")
        for cmd_name, template in COMMANDS:
            if cmd_name == "extract" and not container:
                continue
            out = os.path.join(d, "out." + cmd_name)
            if os.path.exists(out):
                os.remove(out)
            args = [x.format(**{"in": path, "out": out}) for x in template]
            status, seconds, peak_kb, err = run(a.cli, args, a.timeout)
            verdict = "ok"
            if status == 124:
                verdict = "TIMEOUT"
            elif status < 0 or status >= 128 or "Sanitizer" in err or "runtime error" in err:
                verdict = "CRASH"
            elif peak_kb > BUDGET_KB:
                verdict = "OVER BUDGET"
            elif status != 0 and not err.strip():
                verdict = "SILENT FAILURE"
            faults += verdict != "ok"
            print(f"{name:22} {cmd_name:11} {status:4} {seconds:6.1f} {peak_kb / 1024:8.1f}  {verdict}")
            sys.stdout.flush()
    # An allocation failure under a small address space: the message and exit 1, no abort.
    uhd = os.path.join(d, "uhd.264")
    if subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=3840x2160:rate=25", "-frames:v", "3", "-c:v", "libx264",
                       "-preset", "ultrafast", uhd]).returncode == 0:
        p = subprocess.run(["bash", "-c", f"ulimit -v 150000; exec '{a.cli}' yuv '{uhd}' -o /dev/null"],
                           stderr=subprocess.PIPE)
        ok = p.returncode == 1 and b"Could not allocate memory" in p.stderr
        faults += not ok
        print(f"{'uhd.264 (ulimit -v)':22} {'yuv':11} {p.returncode:4} {'':>6} {'':>8}  "
              f"{'ok' if ok else 'ALLOCATION FAILURE NOT REPORTED'}")
    print(f"{faults} fault(s); inputs in {d}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
