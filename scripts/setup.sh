#!/usr/bin/env bash
# Installs what the build (and, with --test, the test suite) needs on Debian 12.
# Fast when nothing is missing: it only asks dpkg.
set -euo pipefail

packages=(cmake g++ make ninja-build pkg-config zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev)
if [ "${1:-}" = "--test" ]; then
  packages+=(ffmpeg x264 mkvtoolnix clang-14 clang-format-14 libclang-rt-14-dev python3 libavcodec-dev libavformat-dev libavutil-dev xvfb xauth)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
