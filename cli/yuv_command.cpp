// yuv INPUT -o OUT.yuv [--decoding-order] [--kind K]: every picture reached, as the session's
// YUV output writes it (raw planar 8-bit, uncropped; 4:0:0 with neutral 4:2:0 chroma).
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/picture_walk.h"

namespace kelo::cli {

int RunYuv(int argc, char** argv) {
  const auto args = Args::Parse(argc, argv, {"-o", "--kind"}, {"--decoding-order"});
  if (!args || args->positional().size() != 1 || !args->Has("-o")) {
    std::fputs("usage: h264kelo-cli yuv INPUT -o OUT.yuv [--decoding-order] [--kind K]\n", stderr);
    return kExitUsage;
  }
  WalkOptions options;
  options.input = args->positional()[0];
  options.kindOption = args->Value("--kind");
  options.orderMode = args->Has("--decoding-order") ? 1 : 0;
  const std::string out = args->Value("-o") == "-" ? "/dev/stdout" : args->Value("-o");
  return WalkPictures(
      options, [](AnalysisSession&) {}, nullptr,
      [&out](AnalysisSession& session) {
        if (session.OpenYuvOutput(out.c_str())) return true;
        std::fprintf(stderr, "h264kelo-cli: Failed to open yuv output file '%s'\n", out.c_str());
        return false;
      });
}

}  // namespace kelo::cli
