/*
 * Maps offsets in the Annex B data back to places in the source file and records where data was
 * lost. The demuxers, or the RTP scan below, add runs and losses while reading; Locate and
 * LossesIn answer from those lists later. Transport stream packets that follow one another are
 * merged into one run, and Locate recomputes the packet from the offset. Both lists are capped,
 * and reaching a cap marks the table incomplete.
 */
#include "containers/container_positions.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/limits.h"

namespace kelo {

namespace {
constexpr int kTsPacket = 188;
constexpr int kTsHeader = 4;
constexpr int kFullPayload = 184;
}  // namespace

bool ContainerPositions::Room() {
  if (runs_.size() < kMaxRuns) return true;
  incomplete_ = true;
  return false;
}

void ContainerPositions::AddRun(const PositionRun& run) {
  if (run.length == 0 || !Room()) return;
  runs_.push_back(run);
}

void ContainerPositions::AddTransportPayload(uint64_t annexBOffset, uint64_t packetPosition,
                                             uint32_t packetNumber, int payloadOffset,
                                             int payloadSize, int pid, int counter) {
  if (payloadSize <= 0) return;
  // A packet joins the last run only if Locate can derive its place by arithmetic: same pid, next
  // packet number, next position, full payload right after the header and no gap in the output.
  // The counter wraps, so 0 follows 15.
  const bool follows = !runs_.empty() && pid == lastPid_ && packetNumber == lastPacket_ + 1 &&
                       counter == ((lastCounter_ + 1) & 15) &&
                       packetPosition == lastPacketPosition_ + packetSize_ &&
                       payloadOffset == kTsHeader && payloadSize == kFullPayload &&
                       runs_.back().annexBOffset + runs_.back().length == annexBOffset;
  // These are updated for merged packets too, since the next packet is compared with this one and
  // not with the start of the run.
  lastPid_ = pid;
  lastPacket_ = packetNumber;
  lastPacketPosition_ = packetPosition;
  lastCounter_ = counter;
  if (follows) {
    runs_.back().length += static_cast<uint32_t>(payloadSize);
    return;
  }
  PositionRun run;
  run.annexBOffset = annexBOffset;
  run.fileOffset = packetPosition + static_cast<uint64_t>(payloadOffset);
  run.length = static_cast<uint32_t>(payloadSize);
  run.item = packetNumber;
  run.group = static_cast<uint32_t>(pid);
  run.counter = static_cast<uint8_t>(counter);
  run.packetOffset = static_cast<uint8_t>(payloadOffset);
  if (!Room()) {
    // The packet was dropped, so the remembered pid is cleared to keep the next packet from being
    // taken as its successor.
    lastPid_ = -1;
    return;
  }
  runs_.push_back(run);
}

void ContainerPositions::AddLoss(const LossEvent& loss) {
  // Counts losses beyond the cap as well, so the total stays right when the list is cut.
  ++lossCount_;
  if (losses_.size() < kMaxLosses) {
    losses_.push_back(loss);
  } else {
    incomplete_ = true;
  }
}

std::optional<ContainerPlace> ContainerPositions::Locate(uint64_t annexBOffset) const {
  // Finds the last run starting at or before the offset. The binary search needs the runs in
  // ascending annexBOffset order, so they must be added in that order.
  auto after = std::upper_bound(
      runs_.begin(), runs_.end(), annexBOffset,
      [](uint64_t offset, const PositionRun& run) { return offset < run.annexBOffset; });
  if (after == runs_.begin()) return std::nullopt;
  const PositionRun& run = *(after - 1);
  const uint64_t into = annexBOffset - run.annexBOffset;
  // The offset lies in a gap after this run, in bytes that no run covers.
  if (into >= run.length) return std::nullopt;
  ContainerPlace place;
  place.item = run.item;
  place.group = run.group;
  place.counter = run.counter;
  place.fromConfig = run.fromConfig;
  if (source_ != PositionSource::kTransportStream) {
    place.fileOffset = run.fileOffset + into;
    return place;
  }
  // The first packet holds the bytes up to its end; every later one a full payload.
  const uint64_t first = kTsPacket - run.packetOffset;
  if (into < first) {
    place.fileOffset = run.fileOffset + into;
    return place;
  }
  const uint64_t later = into - first;
  // With packetOffset 12, a packet size of 188 and the run at file offset 12, the first packet
  // holds 176 bytes. Offset 400 into the run leaves later = 224, so packets = 2, and the place is
  // 0 + 2 * 188 + 4 + 40 = 420.
  const uint64_t packets = later / kFullPayload + 1;
  const uint64_t firstPacket = run.fileOffset - run.packetOffset;
  place.fileOffset = firstPacket + packets * packetSize_ + kTsHeader + later % kFullPayload;
  place.item = run.item + static_cast<uint32_t>(packets);
  place.counter = static_cast<uint8_t>((run.counter + packets) & 15);
  return place;
}

std::vector<size_t> ContainerPositions::LossesIn(uint64_t begin, uint64_t end) const {
  std::vector<size_t> found;
  for (size_t i = 0; i < losses_.size(); ++i) {
    // The range is half open: a loss at end belongs to the next range.
    if (losses_[i].damagedOffset >= begin && losses_[i].damagedOffset < end) found.push_back(i);
  }
  return found;
}

std::optional<ContainerPositions> ScanRtpPositions(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return std::nullopt;
  ContainerPositions positions(PositionSource::kRtp);
  constexpr int kRecordHeader = 8;
  constexpr int kRtpHeader = 12;
  uint64_t recordStart = 0;
  uint32_t packet = 0;
  bool first = true;
  uint16_t previous = 0;
  uint8_t head[kRecordHeader + kRtpHeader];
  while (std::fread(head, 1, sizeof head, file.get()) == sizeof head) {
    const uint32_t length = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                            static_cast<uint32_t>(head[2]) << 16 |
                            static_cast<uint32_t>(head[3]) << 24;
    // The length counts the RTP header but not the 8-byte record header. A first byte of 0x80
    // means version 2 without padding, extension or contributing sources, so the header is exactly
    // 12 bytes; anything else ends the scan, keeping what was found.
    if (length < kRtpHeader || head[kRecordHeader] != 0x80) break;
    const uint64_t header = recordStart + kRecordHeader + kRtpHeader;
    // An oversized packet gets no run and leaves previous unchanged, but it still advances the
    // packet number and the file position.
    if (length <= static_cast<uint32_t>(kLimits.maxRtpPacketBytes)) {
      const uint16_t sequence =
          static_cast<uint16_t>(head[kRecordHeader + 2] << 8 | head[kRecordHeader + 3]);
      const uint16_t expected = static_cast<uint16_t>(previous + 1);
      if (!first && sequence != expected) {
        LossEvent loss;
        loss.damagedOffset = header;
        loss.fileOffset = recordStart;
        loss.item = packet;
        loss.expected = expected;
        loss.found = sequence;
        // The subtraction wraps at 16 bits: after 65535 the expected number is 0, and finding 2
        // gives 2 lost packets.
        loss.lost = static_cast<uint16_t>(sequence - expected);
        positions.AddLoss(loss);
      }
      first = false;
      previous = sequence;
      PositionRun run;
      // Both offsets are equal because an RTP dump is read as it is, without conversion.
      run.annexBOffset = header;
      run.fileOffset = header;
      run.length = length - kRtpHeader;
      run.item = packet;
      run.group = sequence;
      positions.AddRun(run);
    }
    ++packet;
    // A length of 300 moves the start on by 308 bytes; the seek is needed because only the headers
    // were read.
    recordStart += kRecordHeader + static_cast<uint64_t>(length);
    if (fseeko(file.get(), static_cast<off_t>(recordStart), SEEK_SET) != 0) break;
  }
  return positions;
}

}  // namespace kelo
