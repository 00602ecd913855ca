/*
 * Parses the decoder configuration record into its parameter sets and writes them out as NAL
 * units. Both halves share setOffsets, one entry per set with the SPS before the PPS, which ties
 * each written unit to its place in the container.
 */
#include "containers/avc_config.h"

namespace kelo {

namespace {

// count sets, each a 16-bit length and its bytes.
bool ReadSets(ByteCursor& c, int count, std::vector<std::vector<uint8_t>>& sets,
              std::vector<uint32_t>& offsets) {
  for (int i = 0; i < count; ++i) {
    size_t length = c.U16();
    // The length is checked before the bytes are copied; sets read before a bad one are kept.
    if (c.overrun() || length > c.remaining()) return false;
    sets.emplace_back(c.here(), c.here() + length);
    // The offset is that of the set's bytes, past the length field: the first SPS starts at 6 + 2
    // = 8.
    offsets.push_back(static_cast<uint32_t>(c.position()));
    c.Skip(length);
  }
  return true;
}

}  // namespace

AvcConfig ParseAvcConfig(const uint8_t* data, size_t size) {
  AvcConfig config;
  ByteCursor c(data, size);
  config.configurationVersion = static_cast<int>(c.U8());
  config.AVCProfileIndication = static_cast<int>(c.U8());
  config.profile_compatibility = static_cast<int>(c.U8());
  config.AVCLevelIndication = static_cast<int>(c.U8());
  config.lengthSizeMinusOne = static_cast<int>(c.U8() & 3);
  int spsCount = static_cast<int>(c.U8() & 0x1F);
  if (c.overrun()) return config;
  if (!ReadSets(c, spsCount, config.sequenceParameterSets, config.setOffsets)) return config;
  int ppsCount = static_cast<int>(c.U8());
  if (c.overrun()) return config;
  config.complete = ReadSets(c, ppsCount, config.pictureParameterSets, config.setOffsets);
  return config;
}

void WriteParameterSets(AnnexBWriter& out, const AvcConfig& config, uint64_t fileOffset) {
  out.SetOriginFromConfig(true);
  size_t index = 0;
  // This order must match the parser's, because index runs through setOffsets across both lists.
  for (const auto* sets : {&config.sequenceParameterSets, &config.pictureParameterSets}) {
    for (const auto& set : *sets) {
      out.WriteNalUnit(set.data(), set.size(), fileOffset + config.setOffsets[index++]);
    }
  }
  out.SetOriginFromConfig(false);
}

}  // namespace kelo
