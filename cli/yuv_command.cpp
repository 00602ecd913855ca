// yuv INPUT -o OUT.yuv [--decoding-order] [--kind K] [-j N]: every picture reached, as the
// session's YUV output writes it (raw planar 8-bit, uncropped; 4:0:0 with neutral 4:2:0 chroma).
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/picture_walk.h"
#include "engine/yuv_output.h"

namespace kelo::cli {

int RunYuv(int argc, char** argv) {
  const auto args = Args::Parse(argc, argv, {"-o", "--kind", "-j"}, {"--decoding-order"});
  WalkOptions options;
  if (!args || args->positional().size() != 1 || !args->Has("-o") ||
      !ReadJobsOption(*args, options)) {
    std::fputs("usage: h264kelo-cli yuv INPUT -o OUT.yuv [--decoding-order] [--kind K] [-j N]\n",
               stderr);
    return kExitUsage;
  }
  options.input = args->positional()[0];
  options.kindOption = args->Value("--kind");
  options.orderMode = args->Has("--decoding-order") ? 1 : 0;
  options.use = PictureUse::kSamples;  // no stage planes or coefficients are read
  options.outputBytes = [](const DecodedPicture& picture) -> int64_t {
    return picture.nonExisting ? 0 : YuvPictureBytes(picture);
  };
  OutputFile out(args->Value("-o"), {options.input});
  if (!out.isOpen()) return out.openStatus();
  const int status = WalkPictures(options, out, [](AnalysisSession& s, const TextSink& write) {
    const DecodedPicture& picture = *s.current()->picture;
    if (picture.nonExisting) return;
    ForEachYuvSpan(picture, [&](const void* data, size_t bytes) {
      write(std::string_view(static_cast<const char*>(data), bytes));
    });
  });
  return out.Finish(status);
}

}  // namespace kelo::cli
