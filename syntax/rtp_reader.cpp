/*
 * Delivers the NAL units of an RTP dump one record at a time from the window kept by NalReader.
 * NextRawUnit checks the lengths and the packet header before filling a RawUnit, whose data points
 * into the window rather than at a copy. A malformed record sets ended_, after which calls return
 * false at once.
 */
#include "syntax/rtp_reader.h"

#include "base/limits.h"

namespace kelo {

namespace {
constexpr int kRecordHeader = 8;  // packet length and time value
constexpr int kRtpHeader = 12;
}  // namespace

bool RtpReader::Malformed() {
  reporter_.warning(kWarningCode, "Error while getting the NALU in file format RTP\n");
  ended_ = true;
  return false;
}

bool RtpReader::NextRawUnit(RawUnit& unit) {
  if (ended_) return false;
  const int64_t recordStart = Tell();
  if (!Ensure(kRecordHeader)) return pos_ == end_ ? false : Malformed();
  const uint8_t* record = window_.data() + pos_;
  const int32_t packetLength = static_cast<int32_t>(
      static_cast<uint32_t>(record[0]) | static_cast<uint32_t>(record[1]) << 8 |
      static_cast<uint32_t>(record[2]) << 16 | static_cast<uint32_t>(record[3]) << 24);
  // Lengths of 2^31 and above turn negative in the cast and are rejected here with those too short
  // for a header.
  if (packetLength < kRtpHeader) return Malformed();
  if (packetLength > kLimits.maxRtpPacketBytes) {
    pos_ += kRecordHeader;
    if (!Skip(packetLength)) return Malformed();
    reporter_.warning(kWarningCode,
                      FormatMessage("RTP packet of %d bytes is larger than %d bytes: skipped.",
                                    packetLength, kLimits.maxRtpPacketBytes));
    return false;
  }
  if (!Ensure(static_cast<size_t>(kRecordHeader + packetLength))) return Malformed();
  const uint8_t* packet = window_.data() + pos_ + kRecordHeader;
  // Version 2; padding, extension and CSRC count 0.
  if (packet[0] != 0x80) return Malformed();
  const uint16_t sequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
  // Makes the first packet count no loss, whatever its sequence number.
  if (firstPacket_) previousSequence_ = static_cast<uint16_t>(sequence - 1);
  firstPacket_ = false;
  // The 16-bit cast handles wraparound: 2 then 5 gives 2 lost, 65535 then 0 gives none.
  unit.lostPackets = static_cast<uint16_t>(sequence - previousSequence_ - 1);
  previousSequence_ = sequence;
  unit.data = packet + kRtpHeader;
  unit.size = packetLength - kRtpHeader;
  unit.headerPosition = recordStart + kRecordHeader + kRtpHeader;
  unit.startCodeLength = 0;
  pos_ += static_cast<size_t>(kRecordHeader + packetLength);
  return true;
}

}  // namespace kelo
