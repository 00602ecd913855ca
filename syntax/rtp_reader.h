// NAL units of an RTP packet dump: records of a 4-byte little-endian packet length, a 4-byte
// time value and the RTP packet (12-byte fixed header, then one NAL unit as payload).
#pragma once

#include "syntax/nal_reader.h"

namespace kelo {

class RtpReader final : public NalReader {
 public:
  RtpReader(Source source, Reporter& reporter) : NalReader(source, reporter) {}

 private:
  bool NextRawUnit(RawUnit& unit) override;
  void Restart() override { firstPacket_ = true; }
  // Reports a malformed record and treats the input as ended.
  bool Malformed();

  bool firstPacket_ = true;
  uint16_t previousSequence_ = 0;
};

}  // namespace kelo
