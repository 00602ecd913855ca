// The bounds this analyser sets on what a stream may ask of it: a stream beyond one is refused,
// or the part beyond it skipped, with a message and before anything is allocated for it; the
// picture ring drops its oldest entries. Each AnalysisSession and Decoder is given its own
// record (kLimits by default), so that tests and fuzzers can set small bounds; the bounds of
// the readers (unit and packet sizes) and of the ring's slots are those of kLimits.
#pragma once

#include <cstdint>

namespace kelo {

struct Limits {
  // Frame area in macroblocks: 8192x4352 samples, the largest frame (MaxFS) of any level.
  int maxFrameSizeInMbs = 512 * 272;
  // Frame width and height in macroblocks (16384 samples), so that sample offsets stay in int.
  int maxFrameDimensionInMbs = 1024;
  // Bytes of one Annex B NAL unit with its start code; the scan window holds one unit whole.
  int maxNalUnitBytes = 8'000'000;
  // Bytes of one RTP packet of a dump: about what one UDP datagram carries.
  int maxRtpPacketBytes = 65'508;
  // Slices decoded per picture (slice numbers 0 to 49 in the analysis); a further slice
  // raises "maximum slices number exceeded" and its macroblocks are concealed.
  int maxSlicesPerPicture = 50;
  // Frames of the decoded picture buffer: the standard's largest; more reference frames than
  // the buffer holds are refused at activation.
  int maxDpbFrames = 16;
  // Slots of the picture ring; one stays free, so that head == tail means empty.
  int ringSlots = 1024;
  // Macroblocks of all ring entries together (about 2.3 KB of records each, so about 1.2 GB;
  // 64 frames of 1080p): beyond it the oldest entries go, except those a step still needs.
  int maxRingMbs = 1 << 19;
  // Coded bit depth of a tone mapping table (2^14 one-byte entries); deeper tables are not
  // built.
  int maxToneMapCodedBitDepth = 14;
  // Parameter set tables a session keeps for restarts at IDR pictures, one per change of the
  // sets at an IDR picture (about 4.6 KB each); beyond it the oldest go, and a restart before
  // the oldest kept decodes with the tables as they are.
  int maxSetSnapshots = 1024;
  // Bytes a session may use for its pictures: those of the decoded picture buffer and the
  // picture being decoded, each with its analysis record, and the ring's entries. A stream
  // whose buffer alone does not fit is refused at activation; the ring keeps fewer entries of
  // large pictures.
  int64_t memoryBudgetBytes = int64_t{1536} << 20;
};

inline constexpr Limits kLimits{};

}  // namespace kelo
