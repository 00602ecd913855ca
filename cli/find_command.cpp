// find INPUT EXPR [--json] [-o OUT] [--kind K]: the macroblocks of every picture that match an
// expression of the query language, with their picture, address, position and the values of the
// fields the expression reads; a closing count. A malformed expression is a usage error naming
// its column.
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
      "usage: h264kelo-cli find INPUT EXPR [--json] [-o OUT] [--kind K]\n";
  const auto args = Args::Parse(argc, argv, {"-o", "--kind"}, {"--json"});
  if (!args || args->positional().size() != 2) {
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
  WalkOptions options;
  options.input = args->positional()[0];
  options.kindOption = args->Value("--kind");
  OutputFile out(args->Value("-o", "-"), {options.input});
  if (!out.isOpen()) return out.openStatus();
  const bool json = args->Has("--json");
  long long matches = 0, macroblocks = 0;
  // One session walks (options.jobs is 1): the counts are the walk's own.
  const int status = WalkPictures(options, out, [&](AnalysisSession& s, const TextSink& write) {
    const int picture = EngineGetCurrentNumber(&s);
    for (const int fieldSel : AnalysedSelections(s)) {
      ForEachMbValues(&s, fieldSel, [&](int, int, const MbValues& values) {
        ++macroblocks;
        if (!query->Matches(values)) return;
        ++matches;
        write(json ? MatchJson(*query, picture, fieldSel, values)
                   : MatchLine(*query, picture, fieldSel, values));
      });
    }
  });
  if (status == kExitDone && !json)
    out.Write(std::to_string(matches) + " of " + std::to_string(macroblocks) +
              " macroblocks match\n");
  return out.Finish(status);
}

}  // namespace kelo::cli
