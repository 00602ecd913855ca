#!/usr/bin/env bash
# Times `h264kelo-cli yuv` against the reference decoder (ffmpeg, single thread, with and
# without its assembly) on the same streams in one run, and prints throughput ratios and the
# peak memory of each.
#   bench/compare.sh CLI STREAM...
# With no STREAM it makes the 1080p baseline stream of the benchmark (mandelbrot source,
# 120 frames, x264 --profile baseline --preset fast) in a temporary folder.
set -euo pipefail
cli=${1:?usage: bench/compare.sh CLI [STREAM...]}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
streams=("$@")
if [ ${#streams[@]} -eq 0 ]; then
  ffmpeg -v error -f lavfi -i mandelbrot=size=1920x1080:rate=25 -frames:v 120 -pix_fmt yuv420p \
    -f rawvideo - | x264 --quiet --profile baseline --preset fast --input-res 1920x1080 --fps 25 \
    -o "$work/mandel_1080p_baseline.264" - 2>/dev/null
  streams=("$work/mandel_1080p_baseline.264")
fi

# run NAME COMMAND...: best wall time of 3 runs and the peak resident memory (kB).
run() {
  local best="" rss=0
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    read -r t m <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$rss" ] && rss=$m
  done
  echo "$best $rss"
}

printf '%-32s %10s %10s %10s %9s %9s %9s\n' stream kelo_s ff_s ff_c0_s vs_ff vs_ff_c0 kelo_MB
for s in "${streams[@]}"; do
  read -r tk mk < <(run "$cli" yuv "$s" -o "$work/out.yuv")
  read -r tf mf < <(run ffmpeg -v error -threads 1 -i "$s" -f rawvideo -y "$work/ref.yuv")
  read -r tc mc < <(run ffmpeg -v error -threads 1 -cpuflags 0 -i "$s" -f rawvideo -y "$work/ref.yuv")
  printf '%-32s %10s %10s %10s %9.2f %9.2f %9d\n' "$(basename "$s")" "$tk" "$tf" "$tc" \
    "$(awk "BEGIN{print $tf / $tk}")" "$(awk "BEGIN{print $tc / $tk}")" $((mk / 1024))
  echo "  peak memory: kelo $((mk / 1024)) MB, ffmpeg $((mf / 1024)) MB, ffmpeg -cpuflags 0 $((mc / 1024)) MB"
done
echo "ratios are throughput of h264kelo relative to ffmpeg (1.0 = as fast; higher is faster)"
