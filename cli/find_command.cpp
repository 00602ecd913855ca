// find INPUT EXPR [--json] [-o OUT] [--kind K] [-j N]: the macroblocks of every picture that match
// an expression of the query language, with their picture, address, position and the values of the
// fields the expression reads; a closing count. A malformed expression is a usage error naming
// its column.
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/picture_walk.h"
#include "engine/accessors.h"
#include "ui/text/json_object.h"
#include "ui/text/mb_query.h"

namespace kelo::cli {

namespace {

std::string MatchLine(const MbQuery& query, int picture, int fieldSel, const MbValues& v) {
  char head[96];
  std::snprintf(head, sizeof head, "picture %d%s mb %d (%d,%d):", picture,
                fieldSel == 2   ? " top"
                : fieldSel == 3 ? " bottom"
                                : "",
                v[MbField::kMb], v[MbField::kX], v[MbField::kY]);
  std::string line = head;
  for (const MbField f : query.fields())
    line += std::string(" ") + MbFieldName(f) + "=" + MbValueText(f, v[f]);
  return line + "\n";
}

std::string MatchJson(const MbQuery& query, int picture, int fieldSel, const MbValues& v) {
  std::string out;
  JsonObject o(out);
  o.Int("picture", picture);
  o.Int("fieldSel", fieldSel);
  o.Int("address", v[MbField::kMb]);
  o.Int("mbX", v[MbField::kX]);
  o.Int("mbY", v[MbField::kY]);
  o.Key("fields");
  JsonObject fields(out);
  for (const MbField f : query.fields()) {
    if (f == MbField::kType || f == MbField::kSliceType)
      fields.String(MbFieldName(f), MbValueText(f, v[f]));
    else
      fields.Int(MbFieldName(f), v[f]);
  }
  fields.Close();
  o.Close();
  return out + "\n";
}

}  // namespace

int RunFind(int argc, char** argv) {
  static constexpr const char* kUsage =
      "usage: h264kelo-cli find INPUT EXPR [--json] [-o OUT] [--kind K] [-j N]\n";
  const auto args = Args::Parse(argc, argv, {"-o", "--kind", "-j"}, {"--json"});
  WalkOptions options;
  if (!args || args->positional().size() != 2 || !ReadJobsOption(*args, options)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  MbQueryError error;
  const std::optional<MbQuery> query = MbQuery::Parse(args->positional()[1], &error);
  if (!query) {
    std::fprintf(stderr, "h264kelo-cli: expression, column %d: %s\n", error.column,
                 error.message.c_str());
    return kExitUsage;
  }
  options.input = args->positional()[0];
  options.kindOption = args->Value("--kind");
  // The fields are read from the macroblock records; only the boundary strengths are found by
  // deblocking, which needs the samples.
  const std::vector<MbField>& fields = query->fields();
  options.use = std::find(fields.begin(), fields.end(), MbField::kBsMax) != fields.end()
                    ? PictureUse::kSamples
                    : PictureUse::kRecordsOnly;
  OutputFile out(args->Value("-o", "-"), {options.input});
  if (!out.isOpen()) return out.openStatus();
  const bool json = args->Has("--json");
  // Each picture's counts are added in stream order, as its lines are written.
  long long matches = 0, macroblocks = 0;
  const int status = VisitPictures(options, out, [&](AnalysisSession& s, StretchOutput& stretch) {
    const int picture = EngineGetCurrentNumber(&s);
    long long matched = 0, seen = 0;
    for (const int fieldSel : AnalysedSelections(s)) {
      ForEachMbValues(&s, fieldSel, [&](int, int, const MbValues& values) {
        ++seen;
        if (!query->Matches(values)) return;
        ++matched;
        stretch.Write(json ? MatchJson(*query, picture, fieldSel, values)
                           : MatchLine(*query, picture, fieldSel, values));
      });
    }
    stretch.Hand([&matches, &macroblocks, matched, seen] {
      matches += matched;
      macroblocks += seen;
    });
  });
  if (status == kExitDone && !json)
    out.Write(std::to_string(matches) + " of " + std::to_string(macroblocks) +
              " macroblocks match\n");
  return out.Finish(status);
}

}  // namespace kelo::cli
