#include "containers/mkv_elements.h"

#include <array>

namespace kelo {

namespace {

constexpr std::array<MkvElement, 97> kElements = {{
    {0x18538067, MkvKind::kMaster, "Segment"},
    {0x1549A966, MkvKind::kMaster, "Segment Info"},
    {0x1654AE6B, MkvKind::kMaster, "Segment Tracks"},
    {0x1C53BB6B, MkvKind::kMaster, "Segment Cues"},
    {0x114D9B74, MkvKind::kMaster, "Segment SeekHead"},
    {0xEC, MkvKind::kSkip, "Void"},
    {0x1941A469, MkvKind::kMaster, "Segment Attachments"},
    {0x1254C367, MkvKind::kMaster, "Segment Tags"},
    {0x1F43B675, MkvKind::kMaster, "Segment Cluster"},
    {0x2AD7B1, MkvKind::kUnsigned, "Time Code Scale"},
    {0x4489, MkvKind::kFloat, "Duration"},
    {0x7BA9, MkvKind::kString, "Title"},
    {0x5741, MkvKind::kString, "Writing App"},
    {0x4D80, MkvKind::kString, "Mixing App"},
    {0x4461, MkvKind::kString, "Date(UTC)"},
    {0x73A4, MkvKind::kString, "Segmeng UID"},
    {0x4DBB, MkvKind::kMaster, "Seek"},
    {0x53AB, MkvKind::kUnsigned, "Seek ID"},
    {0x53AC, MkvKind::kUnsigned, "Seek Position"},
    {0xAE, MkvKind::kMaster, "Track Entry"},
    {0xB0, MkvKind::kUnsigned, "Pixel Width"},
    {0xBA, MkvKind::kUnsigned, "Pixel Height"},
    {0x54AA, MkvKind::kUnsigned, "Crop Bottom"},
    {0x54BB, MkvKind::kUnsigned, "Crop Top"},
    {0x54CC, MkvKind::kUnsigned, "Crop Left"},
    {0x54DD, MkvKind::kUnsigned, "Crop Right"},
    {0x54B0, MkvKind::kUnsigned, "Display Width"},
    {0x54BA, MkvKind::kUnsigned, "Display Height"},
    {0x54B2, MkvKind::kUnsigned, "Display Unit"},
    {0x78B5, MkvKind::kUnsigned, "Audio Out Sample Freq"},
    {0xB5, MkvKind::kUnsigned, "Audio Sample Freq"},
    {0x9F, MkvKind::kUnsigned, "Audio Channels"},
    {0x6264, MkvKind::kUnsigned, "Audio Bit Depth"},
    {0x6240, MkvKind::kMaster, "Content Encoding"},
    {0x5031, MkvKind::kUnsigned, "Encoding Order"},
    {0x5032, MkvKind::kUnsigned, "Encoding Scope"},
    {0x5033, MkvKind::kUnsigned, "Encoding Type"},
    {0x5034, MkvKind::kMaster, "Encoding Compression"},
    {0x5035, MkvKind::kMaster, "Content Encryption"},
    {0x4254, MkvKind::kUnsigned, "Compression Algorithm"},
    {0x4255, MkvKind::kCompressionSettings, "Compression Settings"},
    {0xD7, MkvKind::kUnsigned, "Track Number"},
    {0x73C5, MkvKind::kUnsigned, "Track UID"},
    {0x83, MkvKind::kUnsigned, "Track Type"},
    {0xB9, MkvKind::kFlag, "Flag Enabled"},
    {0x9C, MkvKind::kFlag, "Flag Lacing"},
    {0x88, MkvKind::kFlag, "Flag Default"},
    {0x55AA, MkvKind::kFlag, "Flag Forced"},
    {0x6DE7, MkvKind::kUnsigned, "Min Cache"},
    {0x6DF8, MkvKind::kUnsigned, "Max Cache"},
    {0x23E383, MkvKind::kUnsigned, "Default Duration"},
    {0x23314F, MkvKind::kFloat, "Time Code Scale"},
    {0x536E, MkvKind::kString, "Name"},
    {0x22B59C, MkvKind::kString, "Language"},
    {0x86, MkvKind::kString, "Codec ID"},
    {0x63A2, MkvKind::kCodecPrivate, "Codec Private"},
    {0x258688, MkvKind::kString, "Codec Name"},
    {0xE0, MkvKind::kMaster, "Video"},
    {0xE1, MkvKind::kMaster, "Audio"},
    {0x6D80, MkvKind::kMaster, "Content Encodings"},
    {0xA3, MkvKind::kBlock, "Simple Block"},
    {0xE7, MkvKind::kUnsigned, "Time Mode"},
    {0xA0, MkvKind::kMaster, "Block Group"},
    {0xA1, MkvKind::kBlock, "Block"},
    {0x9B, MkvKind::kUnsigned, "Block Duration"},
    {0xFB, MkvKind::kUnsigned, "Block Reference"},
    {0xBF, MkvKind::kSkip, "CRC32"},
    {0x1A45DFA3, MkvKind::kMaster, "Header"},
    {0x4282, MkvKind::kString, "Doc Type"},
    {0x4286, MkvKind::kUnsigned, "EBML Version"},
    {0x42F2, MkvKind::kUnsigned, "EBML Max Length"},
    {0x42F3, MkvKind::kUnsigned, "EBML Max Size Length"},
    {0x4287, MkvKind::kUnsigned, "Doc Type Version"},
    {0x4285, MkvKind::kUnsigned, "Doc Type Reader Version"},
    {0x42F7, MkvKind::kUnsigned, "EBML Reader Version"},
    {0xAA, MkvKind::kUnsigned, "CodecDecodeAll"},
    {0x55EE, MkvKind::kUnsigned, "MaxBlockAdditionID"},
    {0x9A, MkvKind::kUnsigned, "FlagInterlaced"},
    {0x1043A770, MkvKind::kMaster, "Chapters"},
    {0x45B9, MkvKind::kMaster, "EditionEntry"},
    {0x45BC, MkvKind::kUnsigned, "EditionUID"},
    {0x45DB, MkvKind::kUnsigned, "EditionFlagDefault"},
    {0x45BD, MkvKind::kUnsigned, "EditionFlagHidden"},
    {0xB6, MkvKind::kMaster, "ChapterAtom"},
    {0x91, MkvKind::kUnsigned, "ChapterTimeStart"},
    {0x92, MkvKind::kUnsigned, "ChapterTimeEnd"},
    {0x73C4, MkvKind::kUnsigned, "ChapterUID"},
    {0x98, MkvKind::kUnsigned, "ChapterFlagHidden"},
    {0x4598, MkvKind::kUnsigned, "ChapterFlagEnabled"},
    {0x80, MkvKind::kMaster, "ChapterDisplay"},
    {0x85, MkvKind::kString, "ChapString"},
    {0x437C, MkvKind::kString, "ChapLanguage"},
    {0xBB, MkvKind::kMaster, "CuePoint"},
    {0xB7, MkvKind::kMaster, "CueTrackPositions"},
    {0xB3, MkvKind::kUnsigned, "CueTime"},
    {0xF7, MkvKind::kUnsigned, "CueTrack"},
    {0xF1, MkvKind::kUnsigned, "CueClusterPosition"},
}};

}  // namespace

std::span<const MkvElement> MkvElements() {
  return kElements;
}

bool IsMkvUpperLevel(uint32_t id, uint32_t insideId) {
  if (id == kMkvSegment || id == kMkvEbmlHeader) return true;
  if (insideId == kMkvSegment) return false;
  switch (id) {
    case 0x1549A966:  // Segment Info
    case 0x1654AE6B:  // Segment Tracks
    case 0x1C53BB6B:  // Segment Cues
    case 0x114D9B74:  // Segment SeekHead
    case 0x1941A469:  // Segment Attachments
    case 0x1254C367:  // Segment Tags
    case 0x1043A770:  // Chapters
    case kMkvCluster:
      return true;
    default:
      return false;
  }
}

}  // namespace kelo
