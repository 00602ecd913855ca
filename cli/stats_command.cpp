// stats INPUT -o OUT.txt [--json] [--kind K]: the per-picture lines of "Analyze File"; --json
// writes one object per picture with every statistic.
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/picture_walk.h"
#include "ui/text/stats_file.h"

namespace kelo::cli {

namespace {

template <size_t N>
void AppendArray(std::string& out, const char* name, const int (&values)[N]) {
  out += ",\"";
  out += name;
  out += "\":[";
  for (size_t i = 0; i < N; ++i) {
    if (i) out += ',';
    out += std::to_string(values[i]);
  }
  out += ']';
}

std::string StatsJson(int number, const PictureStats& st) {
  std::string out = "{\"picture\":" + std::to_string(number);
  const std::pair<const char*, long long> fields[] = {{"address", st.address},
                                                      {"pictureBits", st.pictureBits},
                                                      {"intraCount", st.intraCount},
                                                      {"intraBits", st.intraBits},
                                                      {"pCount", st.pCount},
                                                      {"pBits", st.pBits},
                                                      {"bCount", st.bCount},
                                                      {"bBits", st.bBits},
                                                      {"qpSum", st.qpSum}};
  for (const auto& [name, value] : fields)
    out += ",\"" + std::string(name) + "\":" + std::to_string(value);
  AppendArray(out, "intraHist", st.intraHist);
  AppendArray(out, "intraBitSums", st.intraBitSums);
  AppendArray(out, "pHist", st.pHist);
  AppendArray(out, "pBitSums", st.pBitSums);
  AppendArray(out, "bHist", st.bHist);
  AppendArray(out, "bBitSums", st.bBitSums);
  return out + "}\n";
}

}  // namespace

int RunStats(int argc, char** argv) {
  const auto args = Args::Parse(argc, argv, {"-o", "--kind"}, {"--json"});
  if (!args || args->positional().size() != 1 || !args->Has("-o")) {
    std::fputs("usage: h264kelo-cli stats INPUT -o OUT.txt [--json] [--kind K]\n", stderr);
    return kExitUsage;
  }
  AnalysisSession session;
  if (const int status = OpenSession(args->positional()[0], args->Value("--kind"), session))
    return status;
  OutputFile out(args->Value("-o"));
  if (!out.isOpen()) return kExitInputFailed;
  const bool json = args->Has("--json");
  AnalyzeFile(session, PositionRecord{}, 0, [&](int number, const PictureStats& stats) {
    out.Write(json ? StatsJson(number, stats) : AnalyzeLine(number, stats));
  });
  return out.Finish(kExitDone);
}

}  // namespace kelo::cli
