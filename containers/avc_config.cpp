#include "containers/avc_config.h"

namespace kelo {

namespace {

// count sets, each a 16-bit length and its bytes.
bool ReadSets(ByteCursor& c, int count, std::vector<std::vector<uint8_t>>& sets) {
  for (int i = 0; i < count; ++i) {
    size_t length = c.U16();
    if (c.overrun() || length > c.remaining()) return false;
    sets.emplace_back(c.here(), c.here() + length);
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
  if (!ReadSets(c, spsCount, config.sequenceParameterSets)) return config;
  int ppsCount = static_cast<int>(c.U8());
  if (c.overrun()) return config;
  config.complete = ReadSets(c, ppsCount, config.pictureParameterSets);
  return config;
}

void WriteParameterSets(AnnexBWriter& out, const AvcConfig& config) {
  for (const auto& sps : config.sequenceParameterSets) out.WriteNalUnit(sps.data(), sps.size());
  for (const auto& pps : config.pictureParameterSets) out.WriteNalUnit(pps.data(), pps.size());
}

}  // namespace kelo
