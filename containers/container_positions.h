// Where the bytes of a converted Annex B stream came from in the original file: a compact
// side map of runs (one per NAL unit, or per stretch of consecutive transport packets), and
// the losses the reader saw (continuity-counter or sequence-number gaps).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo {

// The file the map describes.
enum class PositionSource : uint8_t { kTransportStream, kMp4, kMatroska, kFlv, kRtp };

// What a run's item and group number for each source:
//   TS        item: packet number (from 0, in file order)  group: PID
//   MP4       item: sample number (from 1)                 group: chunk (from 1; 0 in fragments)
//   Matroska  item: block in its cluster (from 1)          group: cluster (from 1)
//   FLV       item: tag number (as the structure file numbers it)
//   RTP       item: packet number (from 0)                 group: RTP sequence number
// A run from a decoder configuration record (avcC, Codec Private, FLV sequence header) has
// `fromConfig` set; its item and group are those of the tag or 0.
struct PositionRun {
  uint64_t annexBOffset = 0;  // first Annex B byte of the run
  uint64_t fileOffset = 0;    // container file offset of that byte
  uint32_t length = 0;        // Annex B bytes in the run
  uint32_t item = 0;
  uint32_t group = 0;
  uint8_t counter = 0;       // TS: continuity_counter of the run's first packet
  uint8_t packetOffset = 0;  // TS: offset of the first byte from its packet's sync byte
  bool fromConfig = false;
};

// One Annex B byte located in the container.
struct ContainerPlace {
  uint64_t fileOffset = 0;
  uint32_t item = 0;
  uint32_t group = 0;
  uint8_t counter = 0;
  bool fromConfig = false;
};

// A gap in the packets of the video: TS continuity_counter or RTP sequence number.
struct LossEvent {
  // An Annex B byte of the NAL unit the gap damaged: for TS the last byte written before
  // the gap (the unit that lost its rest and runs into what follows), for RTP the header
  // byte of the first unit after the gap.
  uint64_t damagedOffset = 0;
  uint64_t fileOffset = 0;  // the first packet after the gap
  uint32_t item = 0;        // its packet number
  uint32_t group = 0;       // TS: PID; RTP: 0
  uint32_t expected = 0;    // the counter or sequence number that should have come
  uint32_t found = 0;       // the one that came
  uint32_t lost = 0;        // packets missing (TS: modulo 16)
};

class ContainerPositions {
 public:
  // Runs and losses kept at most; past them the map says it is incomplete.
  static constexpr size_t kMaxRuns = size_t{1} << 21;
  static constexpr size_t kMaxLosses = size_t{1} << 16;

  explicit ContainerPositions(PositionSource source, uint32_t packetSize = 188)
      : source_(source), packetSize_(packetSize) {}

  PositionSource source() const { return source_; }
  void SetPacketSize(uint32_t packetSize) { packetSize_ = packetSize; }
  uint32_t packetSize() const { return packetSize_; }
  const std::vector<PositionRun>& runs() const { return runs_; }
  const std::vector<LossEvent>& losses() const { return losses_; }
  bool incomplete() const { return incomplete_; }
  uint64_t lossCount() const { return lossCount_; }

  // A run of contiguous container bytes (one NAL unit of a sample, block or tag); runs come
  // in Annex B order.
  void AddRun(const PositionRun& run);
  // The payload of one transport packet: `packetPosition` is its sync byte's file offset,
  // `payloadOffset` the payload's distance from it. Joined to the run before when the packet
  // follows it directly (next packet number and counter, a full 184-byte payload).
  void AddTransportPayload(uint64_t annexBOffset, uint64_t packetPosition, uint32_t packetNumber,
                           int payloadOffset, int payloadSize, int pid, int counter);
  void AddLoss(const LossEvent& loss);

  // The container place of an Annex B byte; nullopt for the start codes a reader wrote and
  // for bytes no run covers.
  std::optional<ContainerPlace> Locate(uint64_t annexBOffset) const;
  // The index of the loss events whose damaged byte lies in [begin, end).
  std::vector<size_t> LossesIn(uint64_t begin, uint64_t end) const;

 private:
  bool Room();

  PositionSource source_;
  uint32_t packetSize_;
  std::vector<PositionRun> runs_;
  std::vector<LossEvent> losses_;
  bool incomplete_ = false;
  uint64_t lossCount_ = 0;
  // The last transport packet added: what the next one must follow.
  uint32_t lastPacket_ = 0;
  uint64_t lastPacketPosition_ = 0;
  int lastPid_ = -1;
  int lastCounter_ = 0;
};

// The positions of an RTP packet dump (records of a 4-byte little-endian length, a 4-byte
// time value and the RTP packet with its 12-byte header): one run per packet at the NAL
// header's file offset, and a loss for every gap in the sequence numbers. nullopt when the
// file cannot be read.
std::optional<ContainerPositions> ScanRtpPositions(const std::string& path);

}  // namespace kelo
