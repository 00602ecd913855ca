// The streams the benchmarks share.
#pragma once

#include <string>

namespace kelo {

// A 1080p CABAC stream with one 250-picture GOP and two B pictures between references (260
// pictures), made once per process with ffmpeg and x264 in the private temporary directory
// unless KELO_BENCH_STREAM names one. Empty when it could not be made.
const std::string& Bench1080pStream();

}  // namespace kelo
