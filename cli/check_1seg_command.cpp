// check-1seg INPUT [--picture N] [-o OUT] [--kind K] [-j N]: the ISDB-T one-segment check of every
// picture (or picture N), one line each: "picture N: CAPTION: TEXT".
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/picture_walk.h"
#include "engine/accessors.h"
#include "ui/text/oneseg_check.h"

namespace kelo::cli {

int RunCheck1Seg(int argc, char** argv) {
  const auto args = Args::Parse(argc, argv, {"-o", "--kind", "--picture", "-j"}, {});
  WalkOptions options;
  if (!args || args->positional().size() != 1 || !ReadPictureOption(*args, options) ||
      !ReadJobsOption(*args, options)) {
    std::fputs("usage: h264kelo-cli check-1seg INPUT [--picture N] [-o OUT] [--kind K] [-j N]\n",
               stderr);
    return kExitUsage;
  }
  options.input = args->positional()[0];
  options.kindOption = args->Value("--kind");
  options.use = PictureUse::kSamples;  // no stage planes or coefficients are read
  OutputFile out(args->Value("-o", "-"), {options.input});
  if (!out.isOpen()) return out.openStatus();
  const int status = WalkPictures(options, out, [](AnalysisSession& s, const TextSink& write) {
    // A frame combined from fields has no records of its own: its first field is checked.
    const OneSegResult result = CheckOneSeg(&s, AnalysedSelections(s).front());
    write("picture " + std::to_string(EngineGetCurrentNumber(&s)) + ": " + result.caption() + ": " +
          result.text + "\n");
  });
  return out.Finish(status);
}

}  // namespace kelo::cli
