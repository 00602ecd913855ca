#!/usr/bin/env bash
# Times `h264kelo-cli yuv -j 1 S -o /dev/null` (one worker) against the reference decoder on one thread, with its
# assembly (`ffmpeg -threads 1 -i S -f null -`) and without it (`-cpuflags 0`), in one run, and
# prints a table of throughput ratios and peak memory.
#   bench/compare.sh CLI [STREAM...]
# With no STREAM it makes the three benchmark streams from the mandelbrot source with x264:
#   1080p High CABAC, 300 pictures, 8 Mb/s, B-frames, 4 reference frames
#   1080p Baseline CAVLC, 120 pictures
#   2160p High CABAC, 60 pictures
# in $KELO_BENCH_STREAMS when set (kept there and reused by later runs), else in a temporary
# folder. Each stream is timed in RUNS rounds (default 3) of the three decoders one after the
# other; the table gives the median wall time and the largest peak resident memory.
set -euo pipefail
cli=${1:?usage: bench/compare.sh CLI [STREAM...]}
shift
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
streams=("$@")

# make NAME WxH FRAMES X264-OPTIONS...: the stream NAME.264 in the stream folder, made once.
make_stream() {
  local name=$1 size=$2 frames=$3
  shift 3
  local out="$dir/$name.264"
  if [ ! -s "$out" ]; then
    ffmpeg -v error -f lavfi -i "mandelbrot=size=$size:rate=25" -frames:v "$frames" \
      -pix_fmt yuv420p -f rawvideo - |
      x264 --quiet --preset fast --input-res "$size" --fps 25 "$@" -o "$out.part" - 2>/dev/null
    mv "$out.part" "$out"
  fi
  streams+=("$out")
}

if [ ${#streams[@]} -eq 0 ]; then
  dir=${KELO_BENCH_STREAMS:-$work}
  mkdir -p "$dir"
  make_stream mandel_1080p_high_cabac 1920x1080 300 --profile high --bitrate 8000 --bframes 3 --ref 4
  make_stream mandel_1080p_baseline 1920x1080 120 --profile baseline
  make_stream mandel_2160p_high_cabac 3840x2160 60 --profile high
fi

# time_once OUT COMMAND...: appends "seconds peak_kB" of one run to OUT.
time_once() {
  local out=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time" >>"$out"
}

# summary FILE: the median time and the largest peak memory (MB) of the runs in FILE.
summary() {
  sort -n "$1" | awk '{t[NR] = $1; if ($2 > m) m = $2}
    END {printf "%s %d\n", (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2), m / 1024}'
}

printf '%-28s %8s %8s %8s %10s %10s %16s %16s\n' stream kelo_s ff_c_s ff_simd_s vs_ff_c \
  vs_ff_simd "memory_MB_ours" "/ffmpeg"
for s in "${streams[@]}"; do
  rm -f "$work"/k "$work"/c "$work"/f
  for _ in $(seq "$runs"); do
    time_once "$work/k" "$cli" yuv -j 1 "$s" -o /dev/null
    time_once "$work/c" ffmpeg -v error -threads 1 -cpuflags 0 -i "$s" -f null -
    time_once "$work/f" ffmpeg -v error -threads 1 -i "$s" -f null -
  done
  read -r tk mk < <(summary "$work/k")
  read -r tc mc < <(summary "$work/c")
  read -r tf mf < <(summary "$work/f")
  printf '%-28s %8s %8s %8s %9.2fx %9.2fx %16d %16s\n' "$(basename "$s" .264)" "$tk" "$tc" "$tf" \
    "$(awk "BEGIN{print $tc / $tk}")" "$(awk "BEGIN{print $tf / $tk}")" "$mk" "/ $mc"
done
echo "ratios: throughput of h264kelo relative to ffmpeg (1.00x = as fast, higher is faster);"
echo "memory: peak resident set of h264kelo / of ffmpeg with -cpuflags 0"
