// compare A B [--json] [--kind K] [--kind-b K]: the pictures of stream A against those of
// stream B, or against the frames of a YUV file B (.yuv: 8-bit 4:2:0 of A's picture size), in
// display order: PSNR per picture and the first divergence (picture, then the first macroblock
// in decoding order, then the first reconstruction stage that differs when B is a stream).
// Exit status 0 identical, 3 different.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/picture_walk.h"
#include "engine/accessors.h"
#include "engine/reference_yuv.h"
#include "ui/text/json_object.h"
#include "ui/text/picture_compare.h"

namespace kelo::cli {

namespace {

// Goes by the last four characters, case included: "a.YUV" is opened as a stream, and a bare
// ".yuv" is too short to count as a YUV file.
bool IsYuvFile(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".yuv") == 0;
}

std::string PsnrText(double value) {
  if (std::isinf(value)) return "inf";
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// One line per picture, then the totals. The closing "identical" line needs both equal counts and
// no divergence; when only the counts differ, the line giving both counts ends the text instead.
std::string Text(const std::vector<ComparedPicture>& pictures,
                 const std::optional<StreamDivergence>& d, int countA, int countB) {
  std::string out;
  for (const ComparedPicture& p : pictures) {
    out += "picture " + std::to_string(p.number) + ": ";
    if (!p.psnr.sameSize)
      out += "sizes differ\n";
    else if (p.psnr.identical)
      out += "identical\n";
    else
      out += "PSNR Y " + PsnrText(p.psnr.plane[0]) + " Cb " + PsnrText(p.psnr.plane[1]) + " Cr " +
             PsnrText(p.psnr.plane[2]) + "\n";
  }
  if (countA != countB)
    out += "pictures: A has " + std::to_string(countA) + ", B has " + std::to_string(countB) + "\n";
  if (d) {
    out += "first divergence: picture " + std::to_string(d->picture);
    // A divergence may name just its picture; the macroblock and stage are added only when one was
    // found.
    if (d->macroblock)
      out += ", macroblock " + std::to_string(d->macroblock->address) + " (" +
             std::to_string(d->macroblock->mbX) + "," + std::to_string(d->macroblock->mbY) +
             "), stage " + StageName(d->macroblock->stage);
    out += "\n";
  } else if (countA == countB) {
    out += "identical: " + std::to_string(countA) + " pictures\n";
  }
  return out;
}

// Every JsonObject here appends to the same string, so the calls must run in output order and an
// inner object must be closed before its parent goes on.
std::string Json(const std::vector<ComparedPicture>& pictures,
                 const std::optional<StreamDivergence>& d, int countA, int countB) {
  std::string out;
  JsonObject o(out);
  o.Key("identical");
  // The whole "!d && countA == countB" is the condition, so 10 pictures against 12 give false even
  // when no divergence was found.
  out += !d && countA == countB ? "true" : "false";
  o.Int("picturesA", countA);
  o.Int("picturesB", countB);
  o.Key("pictures");
  out += '[';
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i) out += ',';
    JsonObject p(out);
    p.Int("picture", pictures[i].number);
    p.Key("identical");
    out += pictures[i].psnr.identical ? "true" : "false";
    p.Key("psnr");
    out += '[';
    for (int c = 0; c < 3; ++c) {
      if (c) out += ',';
      const double v = pictures[i].psnr.plane[c];
      // JSON has no number for infinity, and pictures of different sizes have no PSNR to give, so
      // both cases become null.
      out += std::isinf(v) || !pictures[i].psnr.sameSize ? "null" : PsnrText(v);
    }
    out += ']';
    p.Close();
  }
  out += ']';
  o.Key("firstDivergence");
  if (!d) {
    out += "null";
  } else {
    JsonObject f(out);
    f.Int("picture", d->picture);
    // Without a macroblock the object holds "picture" alone, so readers must treat the other four
    // keys as optional.
    if (d->macroblock) {
      f.Int("macroblock", d->macroblock->address);
      f.Int("mbX", d->macroblock->mbX);
      f.Int("mbY", d->macroblock->mbY);
      f.String("stage", StageName(d->macroblock->stage));
    }
    f.Close();
  }
  o.Close();
  return out + "\n";
}

}  // namespace

// Opens A, then B either as a second session or as a reference file attached to A's session, and
// creates the output only after both have opened. A bad input therefore ends the command before
// OUT is touched. The report is built as one string once the whole comparison is done.
int RunCompare(int argc, char** argv) {
  static constexpr const char* kUsage =
      "usage: h264kelo-cli compare A B [--json] [-o OUT] [--kind K] [--kind-b K]\n";
  const auto args = Args::Parse(argc, argv, {"-o", "--kind", "--kind-b"}, {"--json"});
  if (!args || args->positional().size() != 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string& pathA = args->positional()[0];
  const std::string& pathB = args->positional()[1];
  AnalysisSession a;
  if (const int status = OpenSession(pathA, args->Value("--kind"), a)) return status;
  // Stays empty for a YUV file, whose frames are reached through session a; CompareStreams is then
  // given a null second session.
  std::optional<AnalysisSession> b;
  const bool yuv = IsYuvFile(pathB);
  if (yuv) {
    if (!EngineOpenReferenceYuv(&a, pathB.c_str())) {
      std::fprintf(stderr, "h264kelo-cli: cannot open the YUV file '%s'\n", pathB.c_str());
      return kExitInputFailed;
    }
  } else {
    b.emplace();
    // Only a stream B reads --kind-b; with a YUV file the option is accepted but has no effect.
    if (const int status = OpenSession(pathB, args->Value("--kind-b"), *b)) return status;
  }
  OutputFile out(args->Value("-o", "-"), {pathA, pathB});
  if (!out.isOpen()) return out.openStatus();
  const StreamComparison r = CompareStreams(a, b ? &*b : nullptr, nullptr, false);
  out.Write(args->Has("--json") ? Json(r.pictures, r.divergence, r.countA, r.countB)
                                : Text(r.pictures, r.divergence, r.countA, r.countB));
  return out.Finish(r.divergence ? kExitNotConforming : kExitDone);
}

}  // namespace kelo::cli
