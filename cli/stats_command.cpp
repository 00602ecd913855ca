// stats INPUT -o OUT.txt [--json] [--kind K] [-j N]: the per-picture lines of "Analyze File";
// --json writes one object per picture with every statistic.
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/picture_walk.h"
#include "engine/accessors.h"
#include "ui/text/json_object.h"
#include "ui/text/stats_file.h"

namespace kelo::cli {

namespace {

// JsonObject writes its members into out as they are added, so Close has to finish the object
// before the newline is appended.
std::string StatsJson(int number, const PictureStats& st) {
  std::string out;
  JsonObject o(out);
  o.Int("picture", number);
  o.Int("address", st.address);
  o.Int("pictureBits", st.pictureBits);
  o.Int("intraCount", st.intraCount);
  o.Int("intraBits", st.intraBits);
  o.Int("pCount", st.pCount);
  o.Int("pBits", st.pBits);
  o.Int("bCount", st.bCount);
  o.Int("bBits", st.bBits);
  o.Int("qpSum", st.qpSum);
  o.IntArray("intraHist", st.intraHist);
  o.IntArray("intraBitSums", st.intraBitSums);
  o.IntArray("pHist", st.pHist);
  o.IntArray("pBitSums", st.pBitSums);
  o.IntArray("bHist", st.bHist);
  o.IntArray("bBitSums", st.bBitSums);
  o.Close();
  return out + "\n";
}

}  // namespace

int RunStats(int argc, char** argv) {
  const auto args = Args::Parse(argc, argv, {"-o", "--kind", "-j"}, {"--json"});
  WalkOptions options;
  // The null test has to stay first, because the tests after it dereference args.
  if (!args || args->positional().size() != 1 || !args->Has("-o") ||
      !ReadJobsOption(*args, options)) {
    std::fputs("usage: h264kelo-cli stats INPUT -o OUT.txt [--json] [--kind K] [-j N]\n", stderr);
    return kExitUsage;
  }
  options.input = args->positional()[0];
  options.kindOption = args->Value("--kind");
  options.use = PictureUse::kRecordsOnly;  // the lines need the macroblock records only
  OutputFile out(args->Value("-o"), {options.input});
  // An output that cannot be opened ends the command here, before a single picture is walked.
  if (!out.isOpen()) return out.openStatus();
  const bool json = args->Has("--json");
  // The callback captures the json flag by value and writes through the sink it is given. It keeps
  // nothing from one picture to the next, so its text does not depend on which pictures a session
  // has walked before, and -j can be allowed here.
  const int status = WalkPictures(options, out, [json](AnalysisSession& s, const TextSink& write) {
    const int number = EngineGetCurrentNumber(&s);
    const PictureStats stats = AnalyzedPictureStats(&s, 0);
    write(json ? StatsJson(number, stats) : AnalyzeLine(number, stats));
  });
  // The walk's status passes through Finish, whose result becomes the exit status.
  return out.Finish(status);
}

}  // namespace kelo::cli
