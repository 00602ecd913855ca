// h264kelo-cli: the batch front end of the analyser.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_file.h"

namespace {

struct Command {
  const char* name;
  // Gets the arguments behind the command name and returns the exit status; it may throw
  // OutputFailed instead.
  int (*run)(int argc, char** argv);
  const char* usage;
};

// The one table behind both the dispatch in main and the command list in PrintUsage, so a new
// entry shows up in both. Names are compared whole, without abbreviations.
constexpr Command kCommands[] = {
    {"info", kelo::cli::RunInfo,
     "info     INPUT [--fields] [--kind K]       NAL units and an overview of the stream"},
    {"yuv", kelo::cli::RunYuv,
     "yuv      INPUT -o OUT.yuv [--decoding-order] every picture reached, as raw YUV"},
    {"headers", kelo::cli::RunHeaders,
     "headers  INPUT --tree nal|sps|pps|sei|slice [--picture N] -o OUT.txt  a header tree dump"},
    {"stats", kelo::cli::RunStats,
     "stats    INPUT -o OUT.txt [--json] [--kind K]  the per-picture lines of \"Analyze File\""},
    {"mbinfo", kelo::cli::RunMbInfo,
     "mbinfo   INPUT --kind pred|residual|coef [--picture N] -o OUT.txt [--json] [--input-kind K]"
     "  the MB info dump"},
    {"summary", kelo::cli::RunSummary,
     "summary  INPUT [--picture N] [--json] [-o OUT] [--kind K]  the Picture and Stream texts"},
    {"check-1seg", kelo::cli::RunCheck1Seg,
     "check-1seg INPUT [--picture N] [-o OUT] [--kind K]  the ISDB-T one-segment check"},
    {"compare", kelo::cli::RunCompare,
     "compare  A B [--json] [-o OUT] [--kind K] [--kind-b K]  first divergence of two streams, "
     "or of a stream and a .yuv file (exit 3: different)"},
    {"find", kelo::cli::RunFind,
     "find     INPUT EXPR [--json] [-o OUT] [--kind K]  macroblocks matching an expression"},
    {"verify", kelo::cli::RunVerify,
     "verify   INPUT [--json] [-o OUT] [--kind K]  HRD, level and profile conformance (exit 3: "
     "broken)"},
    {"extract", kelo::cli::RunExtract,
     "extract  CONTAINER -o OUT.264 [--structure DIR]  container to Annex B"},
};

// The caller chooses the stream: standard output when help was asked for, standard error after a
// mistake, so that usage text does not mix with piped results.
void PrintUsage(FILE* out) {
  std::fputs("usage: h264kelo-cli COMMAND ARGS...\ncommands:\n", out);
  for (const Command& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
  std::fputs(
      "The input kind is preselected as the file type dialog does it: from the file's\n"
      "first bytes, else from its extension (.mp4/.3gp/.mov/.m4v/.m4s/.cmfv MP4,\n"
      ".ts/.trp/.m2ts/.mts transport stream, .flv/.f4v FLV, .mkv Matroska, any other\n"
      "Annex B); --kind annexb|rtp|mp4|ts|flv|mkv overrides. Containers are\n"
      "converted to Annex B first. -o - writes to standard output. yuv, stats, mbinfo,\n"
      "headers and check-1seg take -j N: workers over the stream (default every core).\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first, as argv[1] is read right below.
  if (argc < 2) {
    PrintUsage(stderr);
    return kelo::cli::kExitUsage;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(stdout);
    return kelo::cli::kExitDone;
  }
  // A closed pipe is a failed write that ends the command quietly, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    // This value stands when memory runs out, because that handler prints a message but sets no
    // status.
    int status = kelo::cli::kExitInputFailed;
    try {
      // Skips the program and command names: for "info a.264 --fields" argc is 4, so the command
      // gets 2 arguments, starting with a.264.
      status = c.run(argc - 2, argv + 2);
    } catch (const kelo::cli::OutputFailed& failed) {
      // The reason was printed before the throw, or left out for a closed pipe, so only the status
      // is passed on.
      status = failed.status;
    } catch (const std::bad_alloc&) {
      std::fputs("error 100: Could not allocate memory\n", stderr);
    }
    // All three outcomes come through here, so text still buffered for the standard output is
    // flushed and checked. A failing flush changes only a status of kExitDone; an earlier failure
    // keeps its own.
    return kelo::cli::FinishStandardOutput(status);
  }
  std::fprintf(stderr, "h264kelo-cli: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return kelo::cli::kExitUsage;
}
