#!/usr/bin/env bash
# Times the whole-stream commands of h264kelo-cli (stats and yuv, all workers and -j 1) against
# ffmpeg decoding the same stream with its default threads, side by side in one run, with the
# peak memory of each (GNU time's maximum resident set size).
# Usage: bench/batch_bench.sh CLI [STREAM]
#   Without STREAM it makes the broadcast benchmark stream once (kept in $KELO_BENCH_DIR, default
#   /tmp/kelo-batch-bench): 180 s of 1080p25 (the first 10 s of the mandelbrot source, whose
#   later frames take ever longer to render, played 18 times), x264 High --preset veryfast at
#   20 Mb/s with keyint 250, remuxed to MP4 and then to MPEG-2 TS.
# KELO_BENCH_CPUS (for instance 0,1) runs everything under taskset on those cores.
set -euo pipefail
cli=$(realpath "$1")
stream=${2:-}
if [[ -z "$stream" ]]; then
  dir=${KELO_BENCH_DIR:-/tmp/kelo-batch-bench}
  mkdir -p "$dir"
  stream=$dir/broadcast_1080p.ts
  if [[ ! -s "$stream" ]]; then
    ffmpeg -nostdin -v error -f lavfi -i mandelbrot=size=1920x1080:rate=25 -frames:v 250 \
      -pix_fmt yuv420p -f rawvideo -y "$dir/source.yuv"
    for _ in $(seq 18); do cat "$dir/source.yuv"; done |
      x264 --quiet --no-progress --profile high --preset veryfast --bitrate 20000 --keyint 250 \
        --input-res 1920x1080 --fps 25 -o "$dir/broadcast_1080p.264" -
    rm -f "$dir/source.yuv"
    ffmpeg -nostdin -v error -i "$dir/broadcast_1080p.264" -c copy -y "$dir/broadcast_1080p.mp4"
    ffmpeg -nostdin -v error -i "$dir/broadcast_1080p.mp4" -c copy -y "$stream"
  fi
fi
pin=()
[[ -n "${KELO_BENCH_CPUS:-}" ]] && pin=(taskset -c "$KELO_BENCH_CPUS")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run COMMAND...: prints "SECONDS PEAK_KB"
run() {
  /usr/bin/time -f "%e %M" -o "$work/time" "${pin[@]}" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; return 1; }
  cat "$work/time"
}

echo "stream: $stream ($(nproc) cores${KELO_BENCH_CPUS:+, pinned to $KELO_BENCH_CPUS})"
read -r tf mf < <(run ffmpeg -nostdin -v error -i "$stream" -f null -)
echo "ffmpeg -f null (default threads): ${tf} s, peak $((mf / 1024)) MB"
for args in "stats -o /dev/null" "yuv -o /dev/null" "stats -o /dev/null -j 1"; do
  read -r tk mk < <(run "$cli" $args "$stream")
  ratio=$(awk -v f="$tf" -v k="$tk" 'BEGIN { printf "%.2f", f / k }')
  echo "h264kelo-cli $args: ${tk} s, peak $((mk / 1024)) MB, ${ratio}x ffmpeg's speed"
done
