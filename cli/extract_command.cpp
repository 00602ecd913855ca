// extract CONTAINER [-o OUT.264] [--structure DIR] [--kind mp4|ts|flv|mkv]
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/output_file.h"
#include "containers/demux.h"

namespace kelo::cli {

namespace {

constexpr const char* kUsage =
    "usage: h264kelo-cli extract CONTAINER [-o OUT.264] [--structure DIR] [--kind "
    "mp4|ts|flv|mkv]\n";

// The format must hold exactly one %s, which the value fills; callers with a fixed message pass
// "%s" and the message itself.
int UsageError(const char* format, const std::string& value) {
  std::fputs("h264kelo-cli: ", stderr);
  std::fprintf(stderr, format, value.c_str());
  std::fputc('\n', stderr);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

}  // namespace

// Fills a DemuxJob from the options, and every usage error returns before DemuxRun starts.
// Afterwards both a failed run and one that wrote no video count as a failed input.
int RunExtract(int argc, char** argv) {
  std::optional<Args> args = Args::Parse(argc, argv, {"-o", "--structure", "--kind"}, {});
  if (!args) return UsageError("%s", "bad arguments");
  if (args->positional().size() != 1) return UsageError("%s", "extract takes one CONTAINER");
  const std::string input = args->positional()[0];

  // The preselected kind is only a default: --kind replaces it, which lets a container with an
  // unusual name be extracted.
  FileKind kind = PreselectFileKind(input);
  if (args->Has("--kind")) {
    std::optional<FileKind> chosen = FileKindFromOption(args->Value("--kind"));
    if (!chosen) return UsageError("unknown --kind '%s'", args->Value("--kind"));
    kind = *chosen;
  }
  // A kind that is valid but not a container, preselected or chosen, ends here.
  std::optional<ContainerKind> container = ContainerKindOf(kind);
  if (!container) {
    return UsageError("%s is not a container file; name its kind with --kind", input);
  }

  DemuxJob job;
  job.inputPath = input;
  job.containerKind = *container;
  job.outputPath = args->Value("-o", ProposedOutputPath(input));
  // Records who chose the name, which decides below whether an empty output may be deleted.
  job.outputName = args->Has("-o") ? OutputName::kChosen : OutputName::kDerived;
  job.structureName = OutputName::kDerived;
  // Must come before DemuxRun, since writing over the input would destroy the data still being
  // read. "-" is standard output, not a path to compare.
  if (job.outputPath != "-" && IsSameFile(input, job.outputPath)) {
    return UsageError("the output %s would replace the input; choose another with -o",
                      job.outputPath);
  }
  // Standard output carries the video here, so informational text mixed into it would corrupt the
  // stream.
  if (job.outputPath == "-") job.infoText = stderr;
  if (args->Has("--structure")) {
    std::filesystem::path dir = args->Value("--structure");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    job.structurePath = (dir / "filestruct.txt").string();
    if (*container == ContainerKind::kTransportStream) job.pesPath = (dir / "pes.txt").string();
  }

  DemuxCarry carry;
  std::string reason;
  uint64_t written = 0;
  if (!DemuxRun(job, carry, &reason, &written)) {
    // A failed write of the standard output is reported as every command reports it (nothing
    // for a closed pipe); errno is still that of the write.
    if (job.outputPath == "-" && std::ferror(stdout) != 0) CheckStandardOutput();
    std::fprintf(stderr, "h264kelo-cli: extract failed: %s\n", reason.c_str());
    return kExitInputFailed;
  }
  // A run can succeed without finding any video, so the count is checked apart from the result.
  if (written == 0) {
    std::fprintf(stderr, "h264kelo-cli: %s holds no H.264 video that could be extracted\n",
                 input.c_str());
    // A file this command named and created stays only when it holds something.
    if (job.outputName == OutputName::kDerived) std::remove(job.outputPath.c_str());
    return kExitInputFailed;
  }
  return kExitDone;
}

}  // namespace kelo::cli
