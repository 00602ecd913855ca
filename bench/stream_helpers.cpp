/*
 * Resolves the shared benchmark stream on the first call and hands back the same path afterwards.
 * The result is kept even when it is empty, so a failed encode is not tried again in the same
 * process.
 */
#include "bench/stream_helpers.h"

#include <cstdlib>

#include "base/temp_dir.h"

namespace kelo {

const std::string& Bench1080pStream() {
  static const std::string path = [] {
    // The variable's value is returned as it stands, without checking that it names a file.
    if (const char* given = std::getenv("KELO_BENCH_STREAM")) return std::string(given);
    const std::string dir = PrivateTempDir();
    const std::string out = dir + "/cabac_1080p_gop250.264";
    const std::string make =
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 260 "
        "-f rawvideo -pix_fmt yuv420p - | x264 --quiet --no-progress --preset veryfast "
        "--input-res 1920x1080 --fps 25 --keyint 250 --min-keyint 250 --no-scenecut "
        "--bframes 2 -o " +
        out + " - 2>/dev/null";
    return std::system(make.c_str()) == 0 ? out : std::string();
  }();
  return path;
}

}  // namespace kelo
