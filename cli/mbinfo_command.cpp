// mbinfo INPUT --kind pred|residual|coef [--picture N] -o OUT.txt [--json] [--input-kind K]
// [-j N]:
// the macroblock information dump of every picture (or of picture N); --json writes one
// object per macroblock instead (docs/mbinfo-json.md). A frame combined from two field
// pictures is dumped as its top field, then its bottom field.
#include <cstdio>
#include <map>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/picture_walk.h"
#include "engine/accessors.h"
#include "ui/text/mb_dump.h"
#include "ui/text/mb_dump_json.h"

namespace kelo::cli {

int RunMbInfo(int argc, char** argv) {
  static constexpr const char* kUsage =
      "usage: h264kelo-cli mbinfo INPUT --kind pred|residual|coef [--picture N] -o OUT.txt "
      "[--json] [--input-kind K] [-j N]\n";
  const auto args =
      Args::Parse(argc, argv, {"-o", "--kind", "--picture", "--input-kind", "-j"}, {"--json"});
  const std::map<std::string, MbDumpKind> kinds = {{"pred", MbDumpKind::kPredInfo},
                                                   {"residual", MbDumpKind::kResidual},
                                                   {"coef", MbDumpKind::kCoef}};
  WalkOptions options;
  if (!args || args->positional().size() != 1 || !args->Has("-o") ||
      !ReadPictureOption(*args, options) || !ReadJobsOption(*args, options)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const bool json = args->Has("--json");
  const auto kind = kinds.find(args->Value("--kind"));
  if (!json && kind == kinds.end()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  options.input = args->positional()[0];
  options.kindOption = args->Value("--input-kind");
  OutputFile out(args->Value("-o"), {options.input});
  if (!out.isOpen()) return out.openStatus();
  const MbDumpKind dumpKind = json ? MbDumpKind::kPredInfo : kind->second;
  const int status =
      WalkPictures(options, out, [json, dumpKind](AnalysisSession& s, const TextSink& write) {
        // Written macroblock by macroblock: a picture's dump is never held whole.
        for (const int fieldSel : AnalysedSelections(s)) {
          if (json)
            WriteMbInfoJsonLines(&s, fieldSel, write);
          else
            WriteMbDumpPicture(&s, fieldSel, dumpKind, EngineGetCurrentNumber(&s), write);
        }
      });
  return out.Finish(status);
}

}  // namespace kelo::cli
