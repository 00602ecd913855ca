#!/usr/bin/env bash
# Installs what is missing, builds the tests and the benchmarks with address and
# undefined-behaviour sanitizers and warnings as errors, runs the whole suite (formatting and
# layer checks included), then builds the fuzz targets with clang and runs each of them briefly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --test
jobs=$(nproc)

cmake -S "$top" -B "$top/build-debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELO_WERROR=ON \
  -DKELO_BENCH=ON >/dev/null
cmake --build "$top/build-debug" --parallel "$jobs"
ctest --test-dir "$top/build-debug" --output-on-failure --parallel "$jobs"

cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELO_FUZZ=ON \
  -DKELO_SANITIZE=OFF -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$top/build-fuzz" --parallel "$jobs"
ctest --test-dir "$top/build-fuzz" --output-on-failure --parallel "$jobs"
