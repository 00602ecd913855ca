// headers INPUT --tree nal|sps|pps|sei|slice [--picture N] [--with-bits] -o OUT.txt [--kind K]:
// a header tree as its dump text. The NAL, SPS and PPS trees are written once, when the stream
// (or picture N) has been reached; the SEI and slice trees once per picture (or for picture
// N). With --with-bits every element of the SPS, PPS and slice trees is followed by its first
// bit and bit count in its NAL unit (bit 0: the most significant bit of the header byte).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "base/temp_dir.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/picture_walk.h"
#include "engine/accessors.h"
#include "engine/session.h"
#include "ui/text/header_bits.h"
#include "ui/text/header_trees.h"
#include "ui/text/nal_tree.h"
#include "ui/text/sei_tree.h"

namespace kelo::cli {

namespace {

enum class TreeKind { kNal, kSps, kPps, kSei, kSlice };

std::optional<TreeKind> TreeKindOf(const std::string& name) {
  if (name == "nal") return TreeKind::kNal;
  if (name == "sps") return TreeKind::kSps;
  if (name == "pps") return TreeKind::kPps;
  if (name == "sei") return TreeKind::kSei;
  if (name == "slice") return TreeKind::kSlice;
  return std::nullopt;
}

// The trees of the current picture; a frame combined from two fields shows its fields.
std::string PictureTrees(const AnalysisSession& session, TreeKind kind, HeaderUnitFinder* finder) {
  const bool derived = session.current()->derived();
  std::string text;
  const int selections[2] = {derived ? 2 : 0, 3};
  for (int i = 0; i < (derived ? 2 : 1); ++i) {
    const int fieldSel = selections[i];
    if (kind == TreeKind::kSlice && finder != nullptr) {
      HeaderTree tree = ShowSliceTree(&session, fieldSel);
      AttachTreeBits(*finder, HeaderTreeKind::kSlice, tree,
                     CurrentPictureHeaders(&session, fieldSel), 0);
      text += DumpTreeWithBits(tree);
      continue;
    }
    if (kind == TreeKind::kSlice) {
      text += DumpTree(ShowSliceTree(&session, fieldSel));
      continue;
    }
    const int64_t offset = EngineGetSyntaxOffset(&session, fieldSel);
    HeaderTree tree;
    if (offset >= 0 && !ShowSeiTree(session.syntaxFile().path(), offset, tree))
      std::fprintf(stderr, "warning: %s\n", kSyntaxFileOpenFailed);
    text += DumpTree(tree);
  }
  return text;
}

}  // namespace

int RunHeaders(int argc, char** argv) {
  const auto args =
      Args::Parse(argc, argv, {"-o", "--kind", "--tree", "--picture", "-j"}, {"--with-bits"});
  WalkOptions options;
  const std::optional<TreeKind> kind =
      args ? TreeKindOf(args->Value("--tree")) : std::optional<TreeKind>();
  if (!args || args->positional().size() != 1 || !args->Has("-o") || !kind ||
      !ReadPictureOption(*args, options) || !ReadJobsOption(*args, options)) {
    std::fputs(
        "usage: h264kelo-cli headers INPUT --tree nal|sps|pps|sei|slice [--picture N] "
        "[--with-bits] -o OUT.txt [--kind K] [-j N]\n",
        stderr);
    return kExitUsage;
  }
  // The walk reads the resolved stream, which --with-bits searches too.
  const std::optional<ResolvedInput> input =
      ResolveInput(args->positional()[0], args->Value("--kind"));
  if (!input) return kExitInputFailed;
  options.resolved = &*input;
  const std::string& tempDir = PrivateTempDir();
  if (tempDir.empty()) {
    std::fputs("h264kelo-cli: cannot create the temporary directory\n", stderr);
    return kExitInputFailed;
  }
  OutputFile out(args->Value("-o"), {args->positional()[0]});
  if (!out.isOpen()) return out.openStatus();

  const bool perPicture = *kind == TreeKind::kSei || *kind == TreeKind::kSlice;
  const bool withBits = args->Has("--with-bits");
  // The bits of the slice headers are found by one walk over the file's units, from its
  // start: one session walks the stream.
  if (withBits && *kind == TreeKind::kSlice) options.jobs = 1;
  const std::optional<int> picture = options.picture;
  const StretchWalk walk = [&](AnalysisSession& session, StretchOutput& stretch) {
    std::optional<HeaderUnitFinder> finder;
    if (withBits) finder.emplace(input->annexbPath, input->kind);
    HeaderUnitFinder* bits = finder ? &*finder : nullptr;
    // The SPS and PPS trees show the sets read last before the furthest slice reached.
    int64_t furthest = 0;
    bool ended = false;
    while (!stretch.cancelled()) {
      // 1 is the end of the stretch; any other failure to step ends the walk.
      const int result = session.NextPicture();
      if (result != 0) {
        ended = result != 1;
        break;
      }
      furthest = std::max(furthest, EngineGetPictureStats(&session, 0).address + 1);
      const bool wanted = !picture || session.current()->outputNumber == *picture;
      if (perPicture && wanted) stretch.Write(PictureTrees(session, *kind, bits));
      if (picture && session.current()->outputNumber >= *picture) {
        ended = true;
        break;
      }
    }
    if (stretch.cancelled()) return;
    // The walk ends here: the parameter set trees show the sets in force at its end.
    if (ended) stretch.EndWalk();
    if (perPicture || (!ended && !stretch.endsStream())) return;
    const ParameterSets* sets = EngineGetParameterSets(&session);
    HeaderTree tree;
    if (*kind == TreeKind::kSps && sets != nullptr) tree = ShowSpsTree(*sets);
    if (*kind == TreeKind::kPps && sets != nullptr) tree = ShowPpsTree(*sets);
    if (bits != nullptr && *kind != TreeKind::kNal) {
      // Without a picture reached the sets come from the whole stream.
      AttachTreeBits(*bits, *kind == TreeKind::kSps ? HeaderTreeKind::kSps : HeaderTreeKind::kPps,
                     tree, {}, picture && furthest > 0 ? furthest : INT64_MAX);
      stretch.Write(DumpTreeWithBits(tree));
    } else {
      stretch.Write(DumpTree(tree));
    }
  };
  NalTree nalTree;
  BatchOutput output;
  output.write = [&](std::string_view text) { out.Write(text); };
  nalTree.SetPositions(input->positions.get());
  if (*kind == TreeKind::kNal) {
    // The NAL tree is written as it grows, line by line.
    nalTree.StreamTo([&out](std::string_view line) { out.Write(line); });
    output.nal = [&](const NalEvent& e) { nalTree.AddNalEvent(e); };
  }
  return out.Finish(RunWalk(options, walk, output, tempDir));
}

}  // namespace kelo::cli
