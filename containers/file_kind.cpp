/*
 * Decides what kind of input a path holds and where a conversion should write its files.
 * PreselectFileKind probes the start of the file with FileKindOfContent and uses the extension
 * table only when no signature matches. The resulting FileKind is translated by ContainerKindOf
 * and StructureKindOf into two separate numberings. For the output, SafeOutputPath derives a name
 * from the input path, compares it with the input, checks write permission, and otherwise turns to
 * the private temporary directory.
 */
#include "containers/file_kind.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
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
    {".mov", FileKind::kMp4},
    {".MOV", FileKind::kMp4},
    {".m4v", FileKind::kMp4},
    {".M4V", FileKind::kMp4},
    {".m4s", FileKind::kMp4},
    {".M4S", FileKind::kMp4},
    {".cmfv", FileKind::kMp4},
    {".CMFV", FileKind::kMp4},
    {".m2ts", FileKind::kTransportStream},
    {".M2TS", FileKind::kTransportStream},
    {".mts", FileKind::kTransportStream},
    {".MTS", FileKind::kTransportStream},
};

// Box types an ISO base media or QuickTime file begins with.
constexpr const char* kLeadingBoxTypes[] = {"ftyp", "styp", "moov", "moof", "mdat", "free",
                                            "skip", "wide", "sidx", "pnot", "uuid"};

// A box starts with a 4-byte size, so its type is at bytes 4 to 7 and at least 8 bytes are needed.
bool IsLeadingBox(const uint8_t* data, size_t size) {
  if (size < 8) return false;
  for (const char* type : kLeadingBoxTypes) {
    if (std::memcmp(data + 4, type, 4) == 0) return true;
  }
  return false;
}

// Sync bytes 0x47 at every `spacing` bytes from some offset below the spacing, over the
// whole of `data` (at least three of them, or two in a file of two packets).
bool HasSyncSpacing(const uint8_t* data, size_t size, size_t spacing) {
  // The chain of sync bytes must run unbroken to the end of the data; a single wrong byte rejects
  // this offset. In a 4096-byte probe with spacing 188 and offset 0, that means 22 sync bytes, the
  // last at 3948. A file of two 188-byte packets ends after 2, which is enough because 376 is less
  // than 3 * 188.
  for (size_t offset = 0; offset < spacing && offset < size; ++offset) {
    size_t found = 0;
    size_t at = offset;
    for (; at < size && data[at] == 0x47; at += spacing) ++found;
    const size_t wanted = size >= offset + 3 * spacing ? 3 : 2;
    if (at >= size && found >= wanted) return true;
  }
  return false;
}

bool IsAnnexB(const uint8_t* data, size_t size) {
  size_t zeros = 0;
  while (zeros < size && zeros < 64 && data[zeros] == 0) ++zeros;
  // Wants at least two zeros, a 1, and then a byte with its top bit clear, as H.264 requires of a
  // NAL unit header. 00 00 00 01 67 passes with three zeros. The limit of 64 bounds the run of
  // leading zeros accepted.
  return zeros >= 2 && zeros + 1 < size && data[zeros] == 1 && (data[zeros + 1] & 0x80) == 0;
}

// Start of the extension (its dot) in the last component of the path, or npos.
size_t ExtensionStart(const std::string& path) {
  // A dot before the last slash belongs to a directory: "/clips.v1/take" has no extension.
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string::npos;
  return dot;
}

// Keeps only the file name, so "videos/clip.264" becomes "clip.264" in the temporary directory;
// without such a directory the path comes back unchanged.
std::string InTempDir(const std::string& outputPath) {
  const std::string& dir = PrivateTempDir();
  if (dir.empty()) return outputPath;
  return (fs::path(dir) / fs::path(outputPath).filename()).string();
}

}  // namespace

size_t TransportPacketSize(const uint8_t* data, size_t size) {
  if (HasSyncSpacing(data, size, 188)) return 188;
  if (HasSyncSpacing(data, size, 192)) return 192;
  return 0;
}

// The box test has to come before the Annex B test: a box with a 64-bit length starts 00 00 00 01
// followed by its type, such as "mdat", and would also pass as a start code.
std::optional<FileKind> FileKindOfContent(const uint8_t* data, size_t size) {
  if (IsLeadingBox(data, size)) return FileKind::kMp4;
  if (size >= 4 && data[0] == 0x1A && data[1] == 0x45 && data[2] == 0xDF && data[3] == 0xA3)
    return FileKind::kMatroska;
  if (size >= 4 && std::memcmp(data, "FLV", 3) == 0 && data[3] == 1) return FileKind::kFlv;
  if (TransportPacketSize(data, size) != 0) return FileKind::kTransportStream;
  if (IsAnnexB(data, size)) return FileKind::kAnnexB;
  return std::nullopt;
}

FileKind PreselectFileKind(const std::string& path) {
  uint8_t head[kFileKindProbeBytes];
  size_t size = 0;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    size = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
  }
  // When the file cannot be opened, size is 0 and the tests return before reading the unset head,
  // which leaves the choice to the extension.
  return FileKindOfContent(head, size).value_or(FileKindOfExtension(path));
}

FileKind FileKindOfExtension(const std::string& path) {
  size_t dot = ExtensionStart(path);
  if (dot == std::string::npos) return FileKind::kAnnexB;
  std::string_view extension(path.c_str() + dot);
  // The comparison is case-sensitive, so a mixed spelling such as ".Mp4" matches no rule.
  for (const ExtensionRule& rule : kExtensionRules) {
    if (extension == rule.extension) return rule.kind;
  }
  return FileKind::kAnnexB;
}

// The enums number the kinds differently, so a cast would pick the wrong reader: FLV is 4 as
// FileKind, 2 as ContainerKind and 3 in StructureKindOf.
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
  // Compares the files themselves, so links are followed. An output that does not exist yet gives
  // an error or false, and either counts as a different file.
  return fs::equivalent(inputPath, outputPath, ec) && !ec;
}

std::string SafeOutputPath(const std::string& inputPath) {
  std::string proposed = ProposedOutputPath(inputPath);
  // An input already named "clip.264" is proposed as its own output and is caught here.
  if (IsSameFile(inputPath, proposed)) return InTempDir(proposed);
  fs::path dir = fs::path(proposed).parent_path();
  // A bare file name has no parent path, and access() needs a directory to test.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  bool exists = fs::exists(proposed, ec);
  // An existing file is judged by its own write permission, a new one by that of its directory.
  bool writable = exists ? access(proposed.c_str(), W_OK) == 0 : access(dir.c_str(), W_OK) == 0;
  return writable ? proposed : InTempDir(proposed);
}

// With an empty PrivateTempDir() the result is the bare file name, relative to the current
// directory; PesFilePath behaves the same way.
std::string StructureFilePath() {
  return (fs::path(PrivateTempDir()) / "filestruct.txt").string();
}

std::string PesFilePath() {
  return (fs::path(PrivateTempDir()) / "pes.txt").string();
}

}  // namespace kelo
