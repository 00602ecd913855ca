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
#include "cli/output_file.h"
#include "cli/stream_input.h"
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
      Args::Parse(argc, argv, {"-o", "--kind", "--tree", "--picture"}, {"--with-bits"});
  bool malformed = false;
  const std::optional<long> picture = args ? args->Integer("--picture", &malformed) : std::nullopt;
  const std::optional<TreeKind> kind =
      args ? TreeKindOf(args->Value("--tree")) : std::optional<TreeKind>();
  if (!args || malformed || args->positional().size() != 1 || !args->Has("-o") || !kind ||
      (picture && *picture < 1)) {
    std::fputs(
        "usage: h264kelo-cli headers INPUT --tree nal|sps|pps|sei|slice [--picture N] "
        "[--with-bits] -o OUT.txt [--kind K]\n",
        stderr);
    return kExitUsage;
  }
  const std::optional<ResolvedInput> input =
      ResolveInput(args->positional()[0], args->Value("--kind"));
  if (!input) return kExitInputFailed;
  const std::string& tempDir = PrivateTempDir();
  if (tempDir.empty()) {
    std::fputs("h264kelo-cli: cannot create the temporary directory\n", stderr);
    return kExitInputFailed;
  }
  OutputFile out(args->Value("-o"), {args->positional()[0]});
  if (!out.isOpen()) return out.openStatus();

  AnalysisSession session;
  NalTree nalTree;
  session.SetForwardOnly();
  session.SetErrorCallback(ReportEngineMessage);
  session.SetContainerPositions(input->positions);
  nalTree.SetPositions(input->positions.get());
  // The NAL tree is written as it grows, line by line.
  if (*kind == TreeKind::kNal) nalTree.StreamTo([&out](std::string_view line) { out.Write(line); });
  session.SetNalCallback([&](const NalEvent& e) { nalTree.AddNalEvent(e); });
  const std::string syntaxPath = tempDir + "/sei.txt";
  int result = kExitDone;
  if (!session.Open(input->annexbPath, input->kind, syntaxPath.c_str())) {
    std::fputs("h264kelo-cli: Open failed, please check whether it is a valid H.264/AVC file\n",
               stderr);
    result = kExitInputFailed;
  }
  std::optional<HeaderUnitFinder> finder;
  if (args->Has("--with-bits")) finder.emplace(input->annexbPath, input->kind);
  HeaderUnitFinder* bits = finder ? &*finder : nullptr;
  const bool perPicture = *kind == TreeKind::kSei || *kind == TreeKind::kSlice;
  // The SPS and PPS trees show the sets read last before the furthest slice reached.
  int64_t furthest = 0;
  while (result == kExitDone && session.NextPicture() == 0) {
    furthest = std::max(furthest, EngineGetPictureStats(&session, 0).address + 1);
    const bool wanted = !picture || session.current()->outputNumber == *picture;
    if (perPicture && wanted) out.Write(PictureTrees(session, *kind, bits));
    if (picture && session.current()->outputNumber >= *picture) break;
  }
  session.SummariseMessages();
  if (result == kExitDone && !perPicture) {
    const ParameterSets* sets = EngineGetParameterSets(&session);
    HeaderTree tree;
    if (*kind == TreeKind::kSps && sets != nullptr) tree = ShowSpsTree(*sets);
    if (*kind == TreeKind::kPps && sets != nullptr) tree = ShowPpsTree(*sets);
    if (bits != nullptr && *kind != TreeKind::kNal) {
      // Without a picture reached the sets come from the whole stream.
      AttachTreeBits(*bits, *kind == TreeKind::kSps ? HeaderTreeKind::kSps : HeaderTreeKind::kPps,
                     tree, {}, picture && furthest > 0 ? furthest : INT64_MAX);
      out.Write(DumpTreeWithBits(tree));
    } else {
      out.Write(DumpTree(tree));
    }
  }
  return out.Finish(result);
}

}  // namespace kelo::cli
