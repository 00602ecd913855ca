// summary INPUT [--picture N] [--json] [-o OUT] [--kind K]: the "Picture" and "Stream" texts of
// the Summary dialog and the picture statistics, for every picture (or picture N); --json
// writes one object per picture with the texts and the picture's main values.
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/picture_walk.h"
#include "engine/accessors.h"
#include "engine/names.h"
#include "ui/text/summary_text.h"

namespace kelo::cli {

namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string SummaryJson(const AnalysisSession& s, const InfoViewState& v) {
  const PictureView view = EngineGetView(&s, kStageFinal, v.fieldSel);
  const uint32_t tools = EngineGetToolFlags(&s, v.fieldSel);
  std::string out = "{\"picture\":" + std::to_string(v.currentPicture);
  out += ",\"poc\":" + std::to_string(static_cast<int16_t>(view.numbers & 0xFFFF));
  out += ",\"decodingNumber\":" + std::to_string(static_cast<unsigned>(view.numbers) >> 16);
  out += ",\"pictureType\":" + JsonString(EnginePictureTypeName(view.viewFlags));
  out += ",\"slices\":" + std::to_string(EngineGetSliceCount(&s, v.fieldSel));
  out += ",\"width\":" + std::to_string(view.width);
  out += ",\"height\":" + std::to_string(view.height);
  out += ",\"toolFlags\":" + std::to_string(tools);
  out += ",\"pictureText\":" + JsonString(PictureSummaryText(&s, v));
  out += ",\"streamText\":" + JsonString(StreamSummaryText(&s, v));
  out += ",\"statisticsText\":" + JsonString(PictureStatisticsText(&s, v));
  return out + "}\n";
}

std::string SummaryText(const AnalysisSession& s, const InfoViewState& v) {
  return "[Picture]\r\n" + PictureSummaryText(&s, v) + "\r\n\r\n[Stream]\r\n" +
         StreamSummaryText(&s, v) + "\r\n\r\n[Picture statistics]\r\n" +
         PictureStatisticsText(&s, v) + "\r\n";
}

}  // namespace

int RunSummary(int argc, char** argv) {
  const auto args = Args::Parse(argc, argv, {"-o", "--kind", "--picture"}, {"--json"});
  WalkOptions options;
  if (!args || args->positional().size() != 1 || !ReadPictureOption(*args, options)) {
    std::fputs("usage: h264kelo-cli summary INPUT [--picture N] [--json] [-o OUT] [--kind K]\n",
               stderr);
    return kExitUsage;
  }
  options.input = args->positional()[0];
  options.kindOption = args->Value("--kind");
  OutputFile out(args->Value("-o", "-"));
  if (!out.isOpen()) return kExitInputFailed;
  const bool json = args->Has("--json");
  InfoViewState v;
  v.fileName = options.input;
  const auto visit = [&](AnalysisSession& s) {
    v.currentPicture = EngineGetCurrentNumber(&s);
    out.Write(json ? SummaryJson(s, v) : SummaryText(s, v));
  };
  // The stream's tools are those of every picture reached, as playback collects them.
  const auto reached = [&](AnalysisSession& s) {
    for (int fieldSel = 1; fieldSel <= 3; ++fieldSel)
      v.streamTools |= EngineGetToolFlags(&s, fieldSel);
  };
  return out.Finish(WalkPictures(options, visit, reached));
}

}  // namespace kelo::cli
