// The kinds of input file, the choice of kind from a file name, and the names of the files
// a container conversion writes.
#pragma once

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

// The dialog's preselection: the extension of the file name, compared exactly in one of
// its two listed spellings (".mp4"/".MP4", ".3gp"/".3GP" -> MP4; ".ts"/".TS", ".trp"/".TRP"
// -> TS; ".flv"/".FLV", ".f4v"/".F4V" -> FLV; ".mkv"/".MKV" -> Matroska); else Annex B.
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
