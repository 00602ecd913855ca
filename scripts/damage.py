#!/usr/bin/env python3
"""Damaged variants of Annex B streams, and a runner that feeds them through the analyser.

  damage.py make --out DIR [--per-stream N] [--seed S] STREAM...
      N variants per stream (default 50), cycling through the kinds flip, truncate, drop,
      duplicate and swap; the same seed gives the same files.
  damage.py run [--cli PATH] [--stepper PATH] [--timeout SEC] [--jobs N] DIR
      every variant through `h264kelo-cli yuv` and, with --stepper, through the stepping loop
      with seeks (the damage stepping test program, given the file list in KELO_DAMAGE_LIST);
      counts the messages per kind and reports crashes, hangs and sanitizer reports.
"""
import argparse
import collections
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import zlib

KINDS = ("flip", "truncate", "drop", "duplicate", "swap")
MESSAGE = re.compile(r"^(error|warning) (\d+): (.*)$")
LOCK = threading.Lock()  # the runner's counters are shared by its worker threads
SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")


def split_units(data):
    """The NAL units of an Annex B stream, each with its start code (leading bytes kept)."""
    starts = [m.start() for m in re.finditer(b"\x00\x00\x01", data)]
    if not starts:
        return [data]
    units = [data[: starts[0]]] if starts[0] else []
    for i, s in enumerate(starts):
        units.append(data[s : starts[i + 1] if i + 1 < len(starts) else len(data)])
    return units


def damage(data, kind, rng):
    if kind == "flip":
        out = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            pos = rng.randrange(len(out))
            out[pos] ^= 1 << rng.randrange(8)
        return bytes(out)
    if kind == "truncate":
        return data[: rng.randrange(1, len(data))]
    units = split_units(data)
    if len(units) < 2:
        return data[: len(data) // 2]
    i = rng.randrange(len(units))
    if kind == "drop":
        del units[i]
    elif kind == "duplicate":
        units.insert(i, units[i])
    else:  # swap with the next unit
        j = (i + 1) % len(units)
        units[i], units[j] = units[j], units[i]
    return b"".join(units)


def make(args):
    os.makedirs(args.out, exist_ok=True)
    count = 0
    for path in args.streams:
        data = open(path, "rb").read()
        if not data:
            continue
        stem = os.path.splitext(os.path.basename(path))[0]
        rng = random.Random(args.seed * 1000003 + zlib.crc32(stem.encode()))
        for n in range(args.per_stream):
            kind = KINDS[n % len(KINDS)]
            name = os.path.join(args.out, f"{stem}_{kind}_{n:04d}.264")
            with open(name, "wb") as f:
                f.write(damage(data, kind, rng))
            count += 1
    print(f"{count} variants in {args.out}")


def scan(stderr, messages, problems, label):
    with LOCK:
        scan_locked(stderr, messages, problems, label)


def scan_locked(stderr, messages, problems, label):
    for line in stderr.splitlines():
        m = MESSAGE.match(line)
        if m:
            messages[(m.group(1), int(m.group(2)), m.group(3))] += 1
        elif any(s in line for s in SANITIZER):
            problems.append(f"{label}: sanitizer: {line.strip()}")


def run_cli(cli, path, timeout, messages, problems):
    try:
        r = subprocess.run([cli, "yuv", path, "-o", os.devnull], capture_output=True,
                           text=True, errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired:
        problems.append(f"{path}: yuv: no end within {timeout} s")
        return
    except OSError as e:
        problems.append(f"{path}: yuv: could not run: {e}")
        return
    scan(r.stderr, messages, problems, path)
    if r.returncode not in (0, 1):
        problems.append(f"{path}: yuv: exit status {r.returncode}")


def run_stepper(stepper, paths, timeout, problems):
    """The stepping loop over a chunk of files; a failing chunk is retried file by file."""
    with tempfile.NamedTemporaryFile("w", suffix=".list", delete=False) as f:
        f.write("\n".join(paths) + "\n")
        listing = f.name
    env = dict(os.environ, KELO_DAMAGE_LIST=listing)
    try:
        r = subprocess.run([stepper, "--gtest_filter=DamageStepping.*"], capture_output=True,
                           text=True, errors="replace", env=env, timeout=timeout * len(paths))
        failed = r.returncode != 0 or any(s in r.stdout + r.stderr for s in SANITIZER)
        output = r.stdout + r.stderr
    except subprocess.TimeoutExpired:
        failed, output = True, ""
    finally:
        os.unlink(listing)
    if not failed:
        return
    if len(paths) == 1:
        lines = [l for l in output.splitlines() if "Failure" in l or any(s in l for s in SANITIZER)]
        problems.append(f"{paths[0]}: stepping: " + (lines[0].strip() if lines else "failed or no end"))
        return
    for p in paths:
        run_stepper(stepper, [p], timeout, problems)


def run(args):
    paths = sorted(os.path.join(args.dir, n) for n in os.listdir(args.dir) if n.endswith(".264"))
    messages = collections.Counter()
    problems = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        done = 0
        for _ in pool.map(lambda p: run_cli(args.cli, p, args.timeout, messages, problems),
                          paths if args.cli else []):
            done += 1
            if done % 500 == 0:
                print(f"yuv: {done}/{len(paths)}", file=sys.stderr, flush=True)
        if args.stepper:
            chunks = [paths[i : i + 100] for i in range(0, len(paths), 100)]
            done = 0
            for _ in pool.map(lambda c: run_stepper(args.stepper, c, args.timeout, problems), chunks):
                done += 1
                print(f"stepping: {done}/{len(chunks)} chunks", file=sys.stderr, flush=True)
    print(f"variants: {len(paths)}")
    kinds = collections.Counter()
    for (kind, code, _), n in messages.items():
        kinds[(kind, code)] += n
    for (kind, code), n in sorted(kinds.items()):
        print(f"{kind} {code}: {n}")
    print("messages by text:")
    for (kind, code, text), n in messages.most_common():
        print(f"  {n:8d}  {kind} {code}: {text}")
    print(f"problems: {len(problems)}")
    for p in problems:
        print(f"  {p}")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    m = sub.add_parser("make")
    m.add_argument("--out", required=True)
    m.add_argument("--per-stream", type=int, default=50)
    m.add_argument("--seed", type=int, default=1)
    m.add_argument("streams", nargs="+")
    r = sub.add_parser("run")
    r.add_argument("--cli", help="h264kelo-cli; without it only the stepping loop runs")
    r.add_argument("--stepper")
    r.add_argument("--timeout", type=float, default=60)
    r.add_argument("--jobs", type=int, default=3)
    r.add_argument("dir")
    args = parser.parse_args()
    return make(args) if args.command == "make" else run(args)


if __name__ == "__main__":
    sys.exit(main() or 0)
