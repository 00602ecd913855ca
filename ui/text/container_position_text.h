// Texts of the container positions: where a NAL unit or one of its bytes lies in the file it
// was converted from, and the loss events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "containers/container_positions.h"
#include "engine/session.h"
#include "records/picture_analysis.h"

namespace kelo {

// The place of the unit whose Annex B bytes are [annexBOffset, annexBOffset + length), e.g.
// "TS packets 12-14, PID 256, CC 3-5, file 0x8D4", "MP4 sample 3, chunk 1, file 0x30",
// "MKV cluster 1, block 4, file 0x1F2", "FLV tag 7, file 0x2A0", "RTP packet 5, seq 1234,
// file 0x64", "MP4 avcC, file 0x2C1"; empty when the map does not cover its first byte.
std::string UnitPositionText(const ContainerPositions& positions, uint64_t annexBOffset,
                             uint64_t length);
// The place of one byte: the same with one packet, sample, block or tag.
std::string BytePositionText(const ContainerPositions& positions, uint64_t annexBOffset);
// "TS packet 345, PID 256, file 0x3F6C: continuity_counter 7 where 5 was expected (2 packets
// lost)" or "RTP packet 12, file 0x1A8: sequence number 40 where 38 was expected (2 packets
// lost)"; TS counts are modulo 16.
std::string LossText(const ContainerPositions& positions, const LossEvent& loss);

// The macroblocks of a picture a loss damaged: when a loss's damaged byte lies in the bytes of
// the picture's slices (from its first slice to its last macroblock), its concealed and
// erroneous macroblocks. `losses` lists those losses (indexes into positions.losses()), `mbs`
// has one entry per macroblock address (1 damaged), empty when no loss hit the picture.
struct PictureDamage {
  std::vector<size_t> losses;
  std::vector<uint8_t> mbs;
};
PictureDamage DamageOf(const PictureAnalysis& picture, const ContainerPositions& positions);

// The damage map of the picture shown (fieldSel as the accessors take it): one tint byte per
// macroblock of the view in raster order ((width + 15) / 16 per row), 0 (red) for a damaged
// macroblock and 0xFF for the others; empty when the stream has no positions or no loss hit
// the picture.
std::vector<uint8_t> DamageTints(const AnalysisSession* s, int fieldSel);
// The loss events that damaged macroblock (mbX, mbY) of the picture shown, a line
// "    Loss event N: ...\r\n" each; empty when it is not damaged.
std::string MbLossText(const AnalysisSession* s, int fieldSel, int mbX, int mbY);

}  // namespace kelo
