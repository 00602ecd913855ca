#include "containers/file_kind.h"

#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/temp_dir.h"

namespace kelo {

namespace fs = std::filesystem;

namespace {

struct ExtensionRule {
  const char* extension;
  FileKind kind;
};

constexpr ExtensionRule kExtensionRules[] = {
    {".mp4", FileKind::kMp4},
    {".MP4", FileKind::kMp4},
    {".3gp", FileKind::kMp4},
    {".3GP", FileKind::kMp4},
    {".ts", FileKind::kTransportStream},
    {".TS", FileKind::kTransportStream},
    {".trp", FileKind::kTransportStream},
    {".TRP", FileKind::kTransportStream},
    {".flv", FileKind::kFlv},
    {".FLV", FileKind::kFlv},
    {".F4V", FileKind::kFlv},
    {".f4v", FileKind::kFlv},
    {".mkv", FileKind::kMatroska},
    {".MKV", FileKind::kMatroska},
};

// Start of the extension (its dot) in the last component of the path, or npos.
size_t ExtensionStart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string::npos;
  return dot;
}

std::string InTempDir(const std::string& outputPath) {
  const std::string& dir = PrivateTempDir();
  if (dir.empty()) return outputPath;
  return (fs::path(dir) / fs::path(outputPath).filename()).string();
}

}  // namespace

FileKind PreselectFileKind(const std::string& path) {
  size_t dot = ExtensionStart(path);
  if (dot == std::string::npos) return FileKind::kAnnexB;
  std::string_view extension(path.c_str() + dot);
  for (const ExtensionRule& rule : kExtensionRules) {
    if (extension == rule.extension) return rule.kind;
  }
  return FileKind::kAnnexB;
}

std::optional<ContainerKind> ContainerKindOf(FileKind kind) {
  switch (kind) {
    case FileKind::kMp4:
      return ContainerKind::kMp4;
    case FileKind::kTransportStream:
      return ContainerKind::kTransportStream;
    case FileKind::kFlv:
      return ContainerKind::kFlv;
    case FileKind::kMatroska:
      return ContainerKind::kMatroska;
    default:
      return std::nullopt;
  }
}

int StructureKindOf(FileKind kind) {
  switch (kind) {
    case FileKind::kTransportStream:
      return 1;
    case FileKind::kMp4:
      return 2;
    case FileKind::kFlv:
      return 3;
    case FileKind::kMatroska:
      return 4;
    default:
      return 0;
  }
}

std::string ProposedOutputPath(const std::string& inputPath) {
  size_t dot = ExtensionStart(inputPath);
  return (dot == std::string::npos ? inputPath : inputPath.substr(0, dot)) + ".264";
}

bool IsSameFile(const std::string& inputPath, const std::string& outputPath) {
  if (inputPath == outputPath) return true;
  std::error_code ec;
  return fs::equivalent(inputPath, outputPath, ec) && !ec;
}

std::string SafeOutputPath(const std::string& inputPath) {
  std::string proposed = ProposedOutputPath(inputPath);
  if (IsSameFile(inputPath, proposed)) return InTempDir(proposed);
  fs::path dir = fs::path(proposed).parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  bool exists = fs::exists(proposed, ec);
  bool writable = exists ? access(proposed.c_str(), W_OK) == 0 : access(dir.c_str(), W_OK) == 0;
  return writable ? proposed : InTempDir(proposed);
}

std::string StructureFilePath() {
  return (fs::path(PrivateTempDir()) / "filestruct.txt").string();
}

std::string PesFilePath() {
  return (fs::path(PrivateTempDir()) / "pes.txt").string();
}

}  // namespace kelo
