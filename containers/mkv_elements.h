// The Matroska elements the reader knows: ID, how it is read, and its label in the
// structure file.
#pragma once

#include <cstdint>
#include <span>

namespace kelo {

enum class MkvKind {
  kMaster,
  kUnsigned,
  kFlag,
  kFloat,
  kString,
  kSkip,
  kCodecPrivate,
  kBlock,
  kCompressionSettings,  // the bytes a track's compression needs (the stripped header)
};

struct MkvElement {
  uint32_t id;  // with its length-marker bit, as it stands in the file
  MkvKind kind;
  const char* name;
};

// The 97 known elements.
std::span<const MkvElement> MkvElements();

// IDs the reader acts on.
inline constexpr uint32_t kMkvSegment = 0x18538067;
inline constexpr uint32_t kMkvEbmlHeader = 0x1A45DFA3;
inline constexpr uint32_t kMkvCluster = 0x1F43B675;
inline constexpr uint32_t kMkvTrackEntry = 0xAE;
inline constexpr uint32_t kMkvTrackNumber = 0xD7;
inline constexpr uint32_t kMkvCodecId = 0x86;
inline constexpr uint32_t kMkvTracks = 0x1654AE6B;
inline constexpr uint32_t kMkvSeekHead = 0x114D9B74;
inline constexpr uint32_t kMkvSeek = 0x4DBB;
inline constexpr uint32_t kMkvSeekId = 0x53AB;
inline constexpr uint32_t kMkvSeekPosition = 0x53AC;
inline constexpr uint32_t kMkvContentEncoding = 0x6240;
inline constexpr uint32_t kMkvEncodingScope = 0x5032;
inline constexpr uint32_t kMkvEncodingType = 0x5033;
inline constexpr uint32_t kMkvContentCompression = 0x5034;
inline constexpr uint32_t kMkvContentEncryption = 0x5035;
inline constexpr uint32_t kMkvCompressionAlgorithm = 0x4254;

// Elements that sit directly in a Segment (or are the Segment or EBML header themselves):
// one of them ends an element of unknown size that cannot contain it.
bool IsMkvUpperLevel(uint32_t id, uint32_t insideId);

}  // namespace kelo
