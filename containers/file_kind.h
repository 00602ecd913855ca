// The kinds of input file, the choice of kind from a file name, and the names of the files
// a container conversion writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelo {

// The list of the file type dialog, in its order (the index is ViewerState's inputKind).
enum class FileKind {
  kAnnexB = 0,
  kRtp = 1,
  kMp4 = 2,
  kTransportStream = 3,
  kFlv = 4,
  kMatroska = 5
};
inline constexpr int kFileKindCount = 6;
inline constexpr const char* kFileKindTexts[kFileKindCount] = {
    "H264 Annex B", "H264 RTP", "MP4/3GP FILE", "MPEG2 TS FILE", "FLV/F4V FILE", "MKV/MKV FILE"};

// The containerKind of a DemuxJob.
enum class ContainerKind { kMp4 = 0, kTransportStream = 1, kFlv = 2, kMatroska = 3 };

// The kind the extension of the file name names, compared exactly in one of its two listed
// spellings (".mp4", ".3gp", ".mov", ".m4v", ".m4s", ".cmfv" -> MP4; ".ts", ".trp", ".m2ts",
// ".mts" -> TS; ".flv", ".f4v" -> FLV; ".mkv" -> Matroska; each also in capitals); else
// Annex B.
FileKind FileKindOfExtension(const std::string& path);

// The kind the first bytes of a file show: an MP4/QuickTime box type, the EBML or FLV
// signature, TS sync bytes every 188 or 192 bytes, an Annex B start code; nullopt otherwise.
std::optional<FileKind> FileKindOfContent(const uint8_t* data, size_t size);
// The packet size of a transport stream, 188 or 192 (M2TS, a 4-byte time stamp before each
// packet), from the spacing of the sync bytes over the whole of `data`; 0 when neither fits.
size_t TransportPacketSize(const uint8_t* data, size_t size);
inline constexpr size_t kFileKindProbeBytes = 4096;  // bytes PreselectFileKind looks at

// The dialog's and the command line's preselection: the kind the file's first bytes show,
// whatever its name; when they show none (or the file cannot be read), the extension's.
FileKind PreselectFileKind(const std::string& path);

// The container reader of a kind; nullopt for Annex B and RTP, which are opened directly.
std::optional<ContainerKind> ContainerKindOf(FileKind kind);

// ViewerState's structureKind after a conversion with syntax parsing:
// 1 TS, 2 MP4, 3 FLV, 4 Matroska; 0 for Annex B and RTP.
int StructureKindOf(FileKind kind);

// The dialog's proposed output: the input path with its extension replaced by ".264"
// (directory and base name kept; ".264" appended when the name has no extension).
std::string ProposedOutputPath(const std::string& inputPath);

// True when writing `outputPath` would replace the file `inputPath` itself (same name,
// a link to it, or the same file reached through another path).
bool IsSameFile(const std::string& inputPath, const std::string& outputPath);

// The proposal, unless it would replace the input or its directory is not writable; then
// the same file name in the private temporary directory.
std::string SafeOutputPath(const std::string& inputPath);

// "filestruct.txt" and "pes.txt" in the private temporary directory.
std::string StructureFilePath();
std::string PesFilePath();

}  // namespace kelo
