/*
 * Turns a command's input path into a file the engine can open. Annex B and RTP inputs keep their
 * own path, while a container is first converted to Annex B in the private temporary directory.
 * Either way the positions found during preparation travel along in the result. Failures are
 * printed here, so a caller only has to test for nullopt.
 */
#include "cli/input_file.h"

#include <cstdio>
#include <filesystem>

#include "base/temp_dir.h"
#include "containers/annexb_input.h"

namespace kelo::cli {

namespace {

struct KindName {
  const char* name;
  FileKind kind;
};

constexpr KindName kKindNames[] = {
    {"annexb", FileKind::kAnnexB},      {"rtp", FileKind::kRtp}, {"mp4", FileKind::kMp4},
    {"ts", FileKind::kTransportStream}, {"flv", FileKind::kFlv}, {"mkv", FileKind::kMatroska},
};

}  // namespace

std::optional<FileKind> FileKindFromOption(const std::string& option) {
  // The whole name must match, including its case.
  for (const KindName& k : kKindNames) {
    if (option == k.name) return k.kind;
  }
  return std::nullopt;
}

std::optional<ResolvedInput> ResolveInput(const std::string& path, const std::string& kindOption) {
  FileKind kind = PreselectFileKind(path);
  if (!kindOption.empty()) {
    std::optional<FileKind> chosen = FileKindFromOption(kindOption);
    if (!chosen) {
      std::fprintf(stderr, "h264kelo-cli: unknown --kind '%s' (annexb|rtp|mp4|ts|flv|mkv)\n",
                   kindOption.c_str());
      return std::nullopt;
    }
    kind = *chosen;
  }
  if (!ContainerKindOf(kind)) {
    AnnexBRequest direct;
    direct.path = path;
    direct.kind = kind;
    // Only the positions are wanted here. A failure is not reported: positions stay null and the
    // engine is still given the path.
    const std::optional<AnnexBInput> input = PrepareAnnexBInput(direct, nullptr);
    return ResolvedInput{path, kind == FileKind::kRtp ? 1 : 0, input ? input->positions : nullptr};
  }
  const std::string& dir = PrivateTempDir();
  if (dir.empty()) {
    std::fputs("h264kelo-cli: cannot create a private temporary directory\n", stderr);
    return std::nullopt;
  }
  AnnexBRequest request;
  request.path = path;
  request.kind = kind;
  // Only the file name of the proposed path is kept, which moves the output out of the input's
  // directory.
  request.outputPath =
      (std::filesystem::path(dir) / std::filesystem::path(ProposedOutputPath(path)).filename())
          .string();
  request.infoText = stderr;  // standard output is for the command's own output
  std::string reason;
  const std::optional<AnnexBInput> input = PrepareAnnexBInput(request, &reason);
  if (!input) {
    std::fprintf(stderr, "h264kelo-cli: converting %s failed: %s\n", path.c_str(), reason.c_str());
    return std::nullopt;
  }
  std::error_code ec;
  // On an error file_size returns the largest value rather than 0, so this message is kept for a
  // file that is really empty.
  if (std::filesystem::file_size(input->path, ec) == 0) {
    std::fprintf(stderr, "h264kelo-cli: %s holds no H.264 video that could be extracted\n",
                 path.c_str());
    return std::nullopt;
  }
  return ResolvedInput{input->path, 0, input->positions};
}

}  // namespace kelo::cli
