#!/usr/bin/env bash
# Installs what is missing, builds in Release and opens the analyser's window on a stream
# (the bundled sample unless a file is given).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build" --parallel
input=${1:-$top/samples/sample_cif.264}
exec "$top/build/h264kelo" "$input"
