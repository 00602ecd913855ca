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
#include "ui/text/json_object.h"
#include "ui/text/summary_text.h"

namespace kelo::cli {

namespace {

std::string SummaryJson(const AnalysisSession& s, const InfoViewState& v) {
  const PictureView view = EngineGetView(&s, kStageFinal, v.fieldSel);
  std::string out;
  JsonObject o(out);
  o.Int("picture", v.currentPicture);
  o.Int("poc", static_cast<int16_t>(view.numbers & 0xFFFF));
  o.Int("decodingNumber", static_cast<unsigned>(view.numbers) >> 16);
  o.String("pictureType", EnginePictureTypeName(view.viewFlags));
  o.Int("slices", EngineGetSliceCount(&s, v.fieldSel));
  o.Int("width", view.width);
  o.Int("height", view.height);
  o.Int("toolFlags", EngineGetToolFlags(&s, v.fieldSel));
  o.String("pictureText", PictureSummaryText(&s, v));
  o.String("streamText", StreamSummaryText(&s, v));
  o.String("statisticsText", PictureStatisticsText(&s, v));
  o.Close();
  return out + "\n";
}

std::string SummaryText(const AnalysisSession& s, const InfoViewState& v) {
  return "[Picture]\r\n" + PictureSummaryText(&s, v) + "\r\n\r\n[Stream]\r\n" +
         StreamSummaryText(&s, v) + "\r\n\r\n[Picture statistics]\r\n" +
         PictureStatisticsText(&s, v) + "\r\n";
}

}  // namespace

int RunSummary(int argc, char** argv) {
  const auto args = Args::Parse(argc, argv, {"-o", "--kind", "--picture", "-j"}, {"--json"});
  WalkOptions options;
  if (!args || args->positional().size() != 1 || !ReadPictureOption(*args, options) ||
      !ReadJobsOption(*args, options)) {
    std::fputs(
        "usage: h264kelo-cli summary INPUT [--picture N] [--json] [-o OUT] [--kind K] [-j N]\n",
        stderr);
    return kExitUsage;
  }
  options.input = args->positional()[0];
  options.kindOption = args->Value("--kind");
  // The stream's tools are those of every picture reached, as playback collects them, so each
  // picture's text depends on every picture before it: one session walks the stream.
  options.jobs = 1;
  OutputFile out(args->Value("-o", "-"), {options.input});
  if (!out.isOpen()) return out.openStatus();
  const bool json = args->Has("--json");
  InfoViewState v;
  v.fileName = options.input;
  return out.Finish(WalkPictures(
      options, out,
      [&](AnalysisSession& s, const TextSink& write) {
        v.currentPicture = EngineGetCurrentNumber(&s);
        write(json ? SummaryJson(s, v) : SummaryText(s, v));
      },
      [&](AnalysisSession& s) {
        for (int fieldSel = kFieldSelFrameView; fieldSel <= kFieldSelBottom; ++fieldSel)
          v.streamTools |= EngineGetToolFlags(&s, fieldSel);
      }));
}

}  // namespace kelo::cli
