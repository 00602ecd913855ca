// MPEG-2 transport stream reader: the H.264 elementary stream of the first program map
// section with stream_type 0x1B, and the description of every packet and PES header.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "containers/file_kind.h"
#include "containers/psi_section.h"
#include "containers/readers.h"

namespace kelo {

namespace {

constexpr int kPacketSize = 188;
// Same value as kNullPid, so code that compares a packet's PID with an unset video or audio PID
// must rule out null packets first.
constexpr int kUnknownPid = 8191;
constexpr int kNullPid = 0x1FFF;
constexpr int kMaxSlots = 32;
constexpr int kNoSlot = 0xFF;
constexpr int kOneSegPmtBase = 0x1FC8;  // PMT PIDs of ISDB-T partial-reception services
// Not a whole number of 192-byte packets (385024 / 192 leaves a rest), so ReadPackets carries the
// tail of a block over to the next read.
constexpr size_t kBlockSize = kPacketSize * 2048;
// Packets kept while no PMT has named the video PID yet, to be used once one does.
constexpr size_t kMaxWindowPackets = 1 << 16;
// The spacing of the first sync bytes is looked for in this many bytes.
constexpr size_t kProbeBytes = 192 * 64;

// A packet read before the video PID was known.
struct HeldPacket {
  std::array<uint8_t, kPacketSize> bytes;
  uint64_t position;
  uint32_t number;
};

// The packet whose payload is being handled.
struct PacketPlace {
  // Points into the read block or into a held copy, so it is valid only while that packet is being
  // handled.
  const uint8_t* start = nullptr;  // its sync byte
  uint64_t position = 0;           // the sync byte's file offset
  uint32_t number = 0;             // packets from the start of the file
};

// Finish drives everything: it finds the packet size, and ReadPackets passes each packet to
// HandlePacket. Until a PMT names the video PID, packets go through the section code and are also
// held; once it is known, the held video packets are replayed and later ones go straight to
// HandlePesPacket, which writes their payload to the output. Sections are collected in slots given
// to known PIDs, or in probe_ while the PMT PID is unknown.
class TsReader final : public ContainerReader {
 public:
  explicit TsReader(DemuxContext& context)
      : in_(context.input),
        out_(context.output),
        text_(context.structureText),
        pes_(context.pesText),
        info_(context.infoText) {
    pidSlots_.fill(kNoSlot);
    GiveSlot(0);  // the PAT names the first program, whose PMT is the one taken
  }

  void Finish() override;

 private:
  // The packet loop over packets of `packetSize` bytes whose sync byte is `syncAt` bytes in.
  void ReadPackets(size_t packetSize, size_t syncAt);
  void HandlePacket(const uint8_t* p, uint64_t position, uint32_t number);
  // A video packet with payload: a continuity_counter gap is a loss event.
  void CheckContinuity(const PacketPlace& packet);
  // The payload of a packet that is not rejected; the structure lines when `describe`.
  bool ParsePacket(const uint8_t* p, uint64_t position, bool describe, int* payloadStart,
                   int* payloadSize);
  void Hold(const uint8_t* p, uint64_t position, uint32_t number);
  void ReplayHeldPackets();
  // One line in the structure file and in the information text.
  void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteAdaptationField(const uint8_t* field, int length);
  const char* PidLabel(int pid) const;

  void HandleSectionPacket(int pid, bool start, int cc, const uint8_t* payload, int size);
  SectionAssembler* AssemblerFor(int pid);
  void OnSection(SectionAssembler& a, int pid);
  void HandlePmt(SectionAssembler& a, int pid);
  void HandlePat(const SectionAssembler& a);
  void HandleNit(const SectionAssembler& a);
  int GiveSlot(int pid);
  void ReleaseSlots();

  void HandlePesPacket(int pid, bool start, const uint8_t* payload, int size);

  InputFile& in_;
  AnnexBWriter& out_;
  std::FILE* text_;
  std::FILE* pes_;
  std::FILE* info_;

  std::vector<HeldPacket> held_;
  bool windowFull_ = false;
  bool videoPesStarted_ = false;  // a PES start of the video PID was seen
  bool droppedPesNoted_ = false;
  int patPmtPid_ = kUnknownPid;  // the PMT PID of the PAT's first program
  // Remembered so that repeated PMTs give one note per PID.
  std::vector<int> otherVideoPids_;
  int videoPid_ = kUnknownPid;
  int audioPid_ = kUnknownPid;
  int pmtPid_ = kUnknownPid;
  // Outside the 5-bit range of version_number, so the first PAT always counts as new.
  int patVersion_ = 255;
  std::array<uint8_t, 8192> pidSlots_{};
  std::array<SectionAssembler, kMaxSlots> sections_{};
  std::array<bool, kMaxSlots> slotUsed_{};
  SectionAssembler probe_;  // tries every packet as a PMT while pmtPid is unknown
  // Payload bytes since the last PES header; the total is printed when the next header arrives.
  int pesPayloadCount_ = 0;
  PacketPlace packet_;
  int lastVideoCounter_ = -1;
};

void TsReader::Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintNote(text_, info_, format, args);
  va_end(args);
}

void TsReader::Finish() {
  std::vector<uint8_t> probe(std::min<uint64_t>(kProbeBytes, in_.size()));
  // Cut to the bytes really read, so that the detection sees no zero filler. The Seek that follows
  // makes the packet loop start at the first byte again.
  probe.resize(in_.Read(probe.data(), probe.size()));
  in_.Seek(0);
  const size_t packetSize = TransportPacketSize(probe.data(), probe.size());
  if (packetSize == 192) Note("192-byte packets (a 4-byte time stamp before each packet)\n");
  if (ContainerPositions* positions = out_.positions())
    positions->SetPacketSize(packetSize == 192 ? 192 : kPacketSize);
  ReadPackets(packetSize == 192 ? 192 : kPacketSize, packetSize == 192 ? 4 : 0);
  // A replay empties held_, so packets left here mean that the video PID was still unknown at the
  // end.
  if (!held_.empty()) {
    Note("no PMT named an H.264 stream: the %zu packets read before are not used\n", held_.size());
  }
}

void TsReader::ReadPackets(size_t packetSize, size_t syncAt) {
  // A small file gets a small block. The extra packet keeps the block at least one packet long
  // even for an empty file; as less than one packet is carried over, each read has room and a
  // count of 0 means that no more data comes.
  std::vector<uint8_t> block(std::min<uint64_t>(kBlockSize, in_.size() + packetSize));
  uint64_t base = 0;  // file offset of block[0]
  uint32_t number = 0;
  size_t have = 0;
  size_t at = 0;
  // A packet at `q` whose sync byte, and the next packet's when it is there, are in place.
  auto synchronised = [&](size_t q) {
    return block[q + syncAt] == 0x47 &&
           (q + packetSize + syncAt >= have || block[q + packetSize + syncAt] == 0x47);
  };
  for (;;) {
    // The unread tail moves to the front and base grows by the same amount, so base + at stays the
    // file offset of block[at].
    if (at > 0) {
      std::memmove(block.data(), block.data() + at, have - at);
      base += at;
      have -= at;
      at = 0;
    }
    size_t got = in_.Read(block.data() + have, block.size() - have);
    have += got;
    while (at + packetSize <= have) {
      // In step, a packet needs only its own sync byte. After a miss the search also wants the
      // next packet's, because 0x47 can occur in payload; at the block's edge, where that byte is
      // not loaded, one is enough. Skipped bytes do not advance the packet number.
      if (block[at + syncAt] != 0x47) {
        // Lost: the next place where two packets in a row begin with their sync bytes.
        ++at;
        while (at + packetSize <= have && !synchronised(at)) ++at;
        continue;
      }
      // Handlers get the sync byte, not the time stamp before it: the second 192-byte packet
      // starts at offset 192 and is passed on with position 196. Packets that are rejected later
      // are numbered too.
      HandlePacket(block.data() + at + syncAt, base + at + syncAt, number++);
      at += packetSize;
    }
    if (got == 0) break;
  }
}

const char* TsReader::PidLabel(int pid) const {
  // Must come first: an unset video or audio PID equals the null PID, and null packets would get
  // the wrong label.
  if (pid == kNullPid) return "";
  if (pid == videoPid_) return "(Video)";
  if (pid == audioPid_) return "(Audio)";
  if (pid == 0) return "(PAT)";
  if (pid == 1) return "(CAT)";
  if (pid == 2) return "(TDT)";
  return "";
}

// Routes one packet. A rejected packet goes no further, so it neither reaches the continuity check
// nor is held.
void TsReader::HandlePacket(const uint8_t* p, uint64_t position, uint32_t number) {
  int payloadStart = 0;
  int payloadSize = 0;
  if (!ParsePacket(p, position, text_ != nullptr, &payloadStart, &payloadSize)) return;
  const int pid = ((p[1] & 0x1F) << 8) | p[2];
  const bool start = (p[1] >> 6) & 1;
  const uint8_t* payload = p + payloadStart;
  bool isPes = pid != kUnknownPid && (pid == videoPid_ || pid == audioPid_);
  if (isPes) {
    packet_ = PacketPlace{p, position, number};
    if (pid == videoPid_) CheckContinuity(packet_);
    HandlePesPacket(pid, start, payload, payloadSize);
    return;
  }
  HandleSectionPacket(pid, start, p[3] & 0x0F, payload, payloadSize);
  // Tested after the section was handled, so the packet that completes the PMT triggers the replay
  // itself. The held video packets are thus written before any later one, which keeps the stream
  // in file order.
  if (videoPid_ == kUnknownPid) {
    Hold(p, position, number);
  } else if (!held_.empty()) {
    ReplayHeldPackets();
  }
}

// Copies the packet, since the read block is reused. At the limit of 65536 packets the oldest are
// kept and new ones dropped, with a single note.
void TsReader::Hold(const uint8_t* p, uint64_t position, uint32_t number) {
  if (held_.size() >= kMaxWindowPackets) {
    if (!windowFull_) {
      Note("no PMT in the first %zu packets: packets from 0x%08" PRIx64 " on are not kept\n",
           held_.size(), position);
    }
    windowFull_ = true;
    return;
  }
  HeldPacket h;
  std::memcpy(h.bytes.data(), p, kPacketSize);
  h.position = position;
  h.number = number;
  held_.push_back(h);
}

// The packets of the video PID read before the PMT that named it, in their order.
void TsReader::ReplayHeldPackets() {
  std::vector<HeldPacket> held;
  // Emptying held_ first makes this run once per wait for a video PID.
  held.swap(held_);
  for (const HeldPacket& h : held) {
    const uint8_t* p = h.bytes.data();
    int payloadStart = 0;
    int payloadSize = 0;
    if ((((p[1] & 0x1F) << 8) | p[2]) != videoPid_) continue;
    // No description here: the structure lines of these packets were written when they were first
    // read.
    if (!ParsePacket(p, h.position, false, &payloadStart, &payloadSize)) continue;
    packet_ = PacketPlace{p, h.position, h.number};
    CheckContinuity(packet_);
    HandlePesPacket(videoPid_, (p[1] >> 6) & 1, p + payloadStart, payloadSize);
  }
}

// Describes the header before any check, so rejected packets appear in the structure file too.
// Returns true only when there is payload; the outputs are meaningful only then.
bool TsReader::ParsePacket(const uint8_t* p, uint64_t position, bool describe, int* payloadStart,
                           int* payloadSize) {
  int tei = p[1] >> 7;
  int start = (p[1] >> 6) & 1;
  int priority = (p[1] >> 5) & 1;
  int pid = ((p[1] & 0x1F) << 8) | p[2];
  int scrambling = p[3] >> 6;
  int afc = (p[3] >> 4) & 3;
  int cc = p[3] & 0x0F;
  if (describe) {
    std::fprintf(text_,
                 "transport_packet(pos=0x%08" PRIx64
                 ")\n\tsync_byte = 0x47\n"
                 "\ttransport_error_indicator = %d\n\tpayload_unit_start_indicator = %d\n"
                 "\ttransport_priority = %d\n\tPID = %d%s\n\ttransport_scrambling_control = %d\n"
                 "\tcontinuity_counter = %d\n",
                 position, tei, start, priority, pid, PidLabel(pid), scrambling, cc);
  }
  // Refuses packets with a transport error, the reserved adaptation_field_control 0, scrambled
  // PAT, CAT or null packets, and null packets that carry a payload start or an adaptation field.
  if (tei || (start && pid == kNullPid) || (afc != 1 && pid == kNullPid) || afc == 0 ||
      (scrambling && (pid == 0 || pid == 1 || pid == kNullPid))) {
    return false;
  }
  *payloadStart = 4;
  *payloadSize = kPacketSize - 4;
  if (afc & 2) {
    int length = p[4];
    // Byte 4 is the length, so the payload begins at 5 + length: a length of 7 gives start 12 and
    // size 176, together 188. With payload the limit of 182 leaves at least one byte; without it
    // the field must fill the packet exactly.
    if ((afc == 3 && length > 182) || (afc == 2 && length != 183)) return false;
    if (describe) WriteAdaptationField(p + 4, length);
    *payloadStart = 5 + length;
    *payloadSize = afc == 2 ? 0 : 183 - length;
  }
  // The continuity_counter does not advance on packets without payload, so they must not reach
  // CheckContinuity.
  if (afc == 2) return false;
  if (describe) std::fprintf(text_, "\tdata_byte  /*%d bytes*/\n", *payloadSize);
  return true;
}

// `field` points at adaptation_field_length; the fields are read only within that length.
void TsReader::WriteAdaptationField(const uint8_t* field, int length) {
  std::fprintf(text_, "\tadaptation_field()\n\t\tadaptation_field_length = %d\n", length);
  if (length == 0) return;
  int flags = field[1];
  std::fprintf(text_,
               "\t\tdiscontinuity_indicator = %d\n\t\trandom_access_indicator = %d\n"
               "\t\telementary_stream_priority_indicator = %d\n\t\tPCR_flag = %d\n"
               "\t\tOPCR_flag = %d\n\t\tsplicing_point_flag = %d\n"
               "\t\ttransport_private_data_flag = %d\n\t\tadaptation_field_extension_flag = %d\n",
               (flags >> 7) & 1, (flags >> 6) & 1, (flags >> 5) & 1, (flags >> 4) & 1,
               (flags >> 3) & 1, (flags >> 2) & 1, (flags >> 1) & 1, flags & 1);
  const uint8_t* q = field + 2;
  const uint8_t* end = field + 1 + length;
  // Prints a clock and steps over its six bytes; when fewer remain, it prints nothing and leaves q
  // in place.
  auto clock = [&](const char* name) {
    if (q + 6 > end) return;
    // The base has 33 bits, hence the wide first term; the extension is the last 9 bits. Bytes 00
    // 00 00 96 7F 0A give base 300 and extension 266.
    long long base = (static_cast<long long>(q[0]) << 25) | (q[1] << 17) | (q[2] << 9) |
                     (q[3] << 1) | (q[4] >> 7);
    int extension = ((q[4] & 1) << 8) | q[5];
    std::fprintf(text_, "\t\t%s_base = %lld\n\t\t%s_extension = %d\n", name, base, name, extension);
    q += 6;
  };
  // The optional fields are read in the order they have in the stream, because each one moves q to
  // the next.
  if (flags & 0x10) clock("program_clock_reference");
  if (flags & 0x08) clock("original_program_clock_reference");
  if ((flags & 0x04) && q < end) std::fprintf(text_, "\t\tsplice_countdown = %d\n", *q++);
  if ((flags & 0x02) && q < end) {
    std::fprintf(text_, "\t\ttransport_private_data_length = %d\n\t\tprivate_data_byte = %d\n", *q,
                 *q);
  }
}

// A PID with a slot has its own assembler. Others share the probe until the PMT PID is known and
// are ignored (null) afterwards.
SectionAssembler* TsReader::AssemblerFor(int pid) {
  const int slot = pidSlots_[pid];
  if (slot != kNoSlot) return &sections_[slot];
  return pmtPid_ == kUnknownPid ? &probe_ : nullptr;
}

void TsReader::HandleSectionPacket(int pid, bool start, int cc, const uint8_t* payload, int size) {
  SectionAssembler* a = AssemblerFor(pid);
  if (!a) return;
  bool probing = a == &probe_;
  // The probe follows one PID at a time; another PID can take it over only with a packet that
  // starts a section.
  if (probing && a->pid != pid && !start) return;
  const uint8_t* data = payload;
  int left = size;
  int continuation = left;  // bytes that continue the section in progress
  if (start) {
    // The first payload byte is the pointer_field, the number of bytes that still belong to the
    // previous section. With 184 bytes and pointer 10, 183 are left, 10 continue the old section
    // and 173 begin at the new one. A pointer past the end is cut to what is there.
    int pointer = left > 0 ? payload[0] : 0;
    data = payload + 1;
    left = left > 0 ? left - 1 : 0;
    continuation = pointer < left ? pointer : left;
  }
  if (a->pid == pid) {
    // The counter wraps from 15 to 0. Any other step, a repeat included, drops the section in
    // progress, since bytes could be missing or doubled.
    bool continuous = a->lastContinuityCounter >= 0 && cc == ((a->lastContinuityCounter + 1) & 15);
    a->lastContinuityCounter = cc;
    if (!continuous) {
      a->collecting = false;
    } else if (a->Append(data, static_cast<size_t>(continuation))) {
      OnSection(*a, pid);
    }
  }
  if (!start) return;
  data += continuation;
  left -= continuation;
  a = AssemblerFor(pid);  // handling the completed section may have moved or released it
  // Start needs 8 header bytes, and 0xFF is stuffing rather than a table.
  if (!a || left < 8 || data[0] == 0xFF) return;
  // The probe takes only PMTs. Another table ends a section in progress on the same PID but leaves
  // one on a different PID alone.
  if (a == &probe_ && data[0] != 2) {
    if (a->pid == pid) a->collecting = false;
    return;
  }
  a->pid = pid;
  a->lastContinuityCounter = cc;
  // Start stores nothing, so the same bytes go to Append; a section that fits in one packet is
  // complete at once.
  if (a->Start(data, static_cast<size_t>(left)) && a->Append(data, static_cast<size_t>(left))) {
    OnSection(*a, pid);
  }
}

void TsReader::OnSection(SectionAssembler& a, int pid) {
  // The CRC over a section including its own CRC field is 0, so anything else means damage and the
  // section is dropped.
  if (MpegCrc32(a.bytes.data(), static_cast<size_t>(a.total())) != 0) return;
  switch (a.table_id) {
    case 0x02:
      HandlePmt(a, pid);
      break;
    case 0x00:
      HandlePat(a);
      break;
    case 0x40:
      HandleNit(a);
      break;
    default:
      break;
  }
}

// Returns the slot the PID already has, with its progress kept, or a freshly reset one, or -1 when
// all are taken.
int TsReader::GiveSlot(int pid) {
  if (pidSlots_[pid] != kNoSlot) return pidSlots_[pid];
  for (int s = 0; s < kMaxSlots; ++s) {
    if (slotUsed_[s]) continue;
    slotUsed_[s] = true;
    sections_[s] = SectionAssembler{};
    sections_[s].pid = pid;
    pidSlots_[pid] = static_cast<uint8_t>(s);
    return s;
  }
  return -1;
}

// Only the assignments are cleared; GiveSlot resets an assembler when it hands it out again.
void TsReader::ReleaseSlots() {
  pidSlots_.fill(kNoSlot);
  slotUsed_.fill(false);
}

void TsReader::HandlePmt(SectionAssembler& a, int pid) {
  // Accepts a current PMT that consists of a single section. Length 13 is the minimum: 12 bytes up
  // to program_info_length plus 4 of CRC make 16, three more than section_length.
  if (a.section_number != 0 || a.last_section_number != 0 || a.section_length > 1021 ||
      a.current_next_indicator == 0 || a.section_length < 13) {
    return;
  }
  const uint8_t* b = a.bytes.data();
  if (pmtPid_ == kUnknownPid) {
    // Once a PAT was read, only its first program counts; before that, the first valid PMT found
    // by the probe is taken.
    if (patPmtPid_ != kUnknownPid && pid != patPmtPid_) return;  // not the first program
    int slot = GiveSlot(pid);
    if (slot < 0) return;
    sections_[slot] = a;  // the probe becomes the slot of the PMT PID
    pmtPid_ = pid;
    b = sections_[slot].bytes.data();
  }
  int programInfoLength = ((b[10] & 0x0F) << 8) | b[11];
  int firstVideo = kUnknownPid;
  int end = a.total() - 4;
  // Each entry is 5 bytes plus its descriptors, and end leaves out the CRC. With section_length 18
  // and no program descriptors, end is 17 and the one entry at 12 just fits.
  for (int pos = 12 + programInfoLength; pos + 5 <= end;) {
    int streamType = b[pos];
    int elementaryPid = ((b[pos + 1] & 0x1F) << 8) | b[pos + 2];
    int esInfoLength = ((b[pos + 3] & 0x0F) << 8) | b[pos + 4];
    // The first H.264 entry of the section wins. The others are noted once per PID, for up to 16
    // PIDs.
    if (streamType == 0x1B && firstVideo == kUnknownPid) {
      firstVideo = elementaryPid;
    } else if (streamType == 0x1B && elementaryPid != firstVideo &&
               std::find(otherVideoPids_.begin(), otherVideoPids_.end(), elementaryPid) ==
                   otherVideoPids_.end() &&
               otherVideoPids_.size() < 16) {
      otherVideoPids_.push_back(elementaryPid);
      Note("another H.264 stream on PID %d is not extracted\n", elementaryPid);
    }
    pos += 5 + esInfoLength;
  }
  // A PMT without an H.264 stream leaves the current video PID as it is.
  if (firstVideo != kUnknownPid) videoPid_ = firstVideo;
  audioPid_ = 0;
}

void TsReader::HandlePat(const SectionAssembler& a) {
  // PATs repeat constantly, so one with the version already handled is skipped.
  if (a.current_next_indicator != 1 || a.version_number == patVersion_) return;
  patVersion_ = a.version_number;
  const uint8_t* b = a.bytes.data();
  for (int pos = 8; pos + 4 <= a.total() - 4; pos += 4) {
    int programNumber = (b[pos] << 8) | b[pos + 1];
    // Program 0 gives the network PID, not a PMT.
    if (programNumber == 0) continue;
    const int pmtPid = ((b[pos + 2] & 0x1F) << 8) | b[pos + 3];
    if (patPmtPid_ == kUnknownPid) {
      // The first program stays the choice for later PAT versions as well. Its PMT PID gets a
      // slot, so its sections no longer depend on the shared probe.
      patPmtPid_ = pmtPid;
      GiveSlot(pmtPid);
    } else if (pmtPid != patPmtPid_) {
      Note("program %d (PMT PID %d) is not extracted\n", programNumber, pmtPid);
    }
  }
}

// Collects up to 8 services from the network and transport stream descriptors, and switches to the
// partial-reception PMT derived from them unless the current PMT PID already matches one.
void TsReader::HandleNit(const SectionAssembler& a) {
  const uint8_t* b = a.bytes.data();
  int end = a.total() - 4;
  std::array<int, 8> services{};  // (service_id & 7) * 256 + service_type
  int serviceCount = 0;
  // Service list descriptors (tag 0x41) in the descriptor loop [pos, loopEnd).
  auto searchDescriptors = [&](int pos, int loopEnd) {
    // Both the loop and each descriptor are clamped, so a length that is too large cannot lead
    // past the section's data.
    loopEnd = loopEnd < end ? loopEnd : end;
    while (pos + 2 <= loopEnd) {
      int tag = b[pos];
      int length = b[pos + 1];
      int bodyEnd = pos + 2 + length < loopEnd ? pos + 2 + length : loopEnd;
      for (int e = pos + 2; tag == 0x41 && e + 3 <= bodyEnd && serviceCount < 8; e += 3) {
        int serviceId = (b[e] << 8) | b[e + 1];
        // Service_id 0x0403 with type 0xC0 packs to 3 * 256 + 192 = 960; shifting right by 8 gives
        // 3 again, and the PMT PID becomes 0x1FC8 | 3 = 0x1FCB.
        services[serviceCount++] = (serviceId & 7) * 256 + b[e + 2];
      }
      pos += 2 + length;
    }
  };
  if (end < 10) return;
  int networkLength = ((b[8] & 0x0F) << 8) | b[9];
  searchDescriptors(10, 10 + networkLength);
  int pos = 10 + networkLength;
  if (pos + 2 <= end) {
    int loopEnd = pos + 2 + (((b[pos] & 0x0F) << 8) | b[pos + 1]);
    for (pos += 2; pos + 6 <= end && pos + 6 <= loopEnd;) {
      int descriptorsLength = ((b[pos + 4] & 0x0F) << 8) | b[pos + 5];
      searchDescriptors(pos + 6, pos + 6 + descriptorsLength);
      pos += 6 + descriptorsLength;
    }
  }
  if (serviceCount == 0) return;
  for (int i = 0; i < serviceCount; ++i) {
    if (pmtPid_ == (kOneSegPmtBase | (services[i] >> 8))) return;
  }
  pmtPid_ = kOneSegPmtBase | (services[0] >> 8);
  // Starts over for the new PMT PID: with the video PID unknown again, packets are held until that
  // PMT arrives. GiveSlot must follow the release, or its slot would be lost.
  ReleaseSlots();
  videoPid_ = audioPid_ = kUnknownPid;
  GiveSlot(pmtPid_);
}

// For these stream_ids the payload follows PES_packet_length directly, without flags or time
// stamps, so the header is 6 bytes long.
bool IsShortHeaderStream(int streamId) {
  switch (streamId) {
    case 0xBC:
    case 0xBE:
    case 0xBF:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF8:
    case 0xFF:
      return true;
    default:
      return false;
  }
}

// A 33-bit time stamp field: `prefix` in the top four bits and three marker bits set.
bool ReadTimeStamp(const uint8_t* f, int prefix, long long* value) {
  // Needs five readable bytes, which the caller checks. The value is split 3 + 15 + 15 bits around
  // the markers: 21 00 05 BF 21 gives 65536 + 24448 + 16 = 90000, one second at 90 kHz.
  if ((f[0] >> 4) != prefix || !(f[0] & 1) || !(f[2] & 1) || !(f[4] & 1)) return false;
  *value = (static_cast<long long>((f[0] >> 1) & 7) << 30) | (f[1] << 22) | ((f[2] >> 1) << 15) |
           (f[3] << 7) | (f[4] >> 1);
  return true;
}

void TsReader::HandlePesPacket(int pid, bool start, const uint8_t* payload, int size) {
  if (start) {
    // The fixed header is read up to byte 8, so it must lie whole in this packet. A header that
    // fails a check here or below drops this packet's payload.
    if (size < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) return;
    int streamId = payload[3];
    int flags1 = payload[6];
    int flags2 = payload[7];
    int headerDataLength = payload[8];
    if (pes_) {
      if (pesPayloadCount_ > 0) {
        std::fprintf(pes_, "\tPES_packet_data_byte(%dbytes)\n", pesPayloadCount_);
        pesPayloadCount_ = 0;
      }
      std::fprintf(pes_,
                   "PES_packet(PID=%d)\n\tpacket_start_code_prefix = 0x001\n\tstream_id = %d\n"
                   "\tPES_packet_length = %d\n\t'10'\n\tPES_scrambling_control = %d\n"
                   "\tPES_priority = %d\n\tdata_alignment_indicator = %d\n\tcopyright = %d\n"
                   "\toriginal_or_copy = %d\n\tPTS_DTS_flags = %d\n\tESCR_flag = %d\n"
                   "\tES_rate_flag = %d\n\tDSM_trick_mode_flag = %d\n"
                   "\tadditional_copy_info_flag = %d\n\tPES_CRC_flag = %d\n"
                   "\tPES_extension_flag = %d\n\tPES_header_data_length = %d\n",
                   pid, streamId, (payload[4] << 8) | payload[5], (flags1 >> 4) & 3,
                   (flags1 >> 3) & 1, (flags1 >> 2) & 1, (flags1 >> 1) & 1, flags1 & 1, flags2 >> 6,
                   (flags2 >> 5) & 1, (flags2 >> 4) & 1, (flags2 >> 3) & 1, (flags2 >> 2) & 1,
                   (flags2 >> 1) & 1, flags2 & 1, headerDataLength);
    }
    int headerLength = 6;
    if (!IsShortHeaderStream(streamId)) {
      if ((flags1 >> 6) != 2) return;
      headerLength = 9 + headerDataLength;
      int ptsDtsFlags = flags2 >> 6;
      if (ptsDtsFlags & 2) {
        bool withDts = ptsDtsFlags == 3;
        long long pts = 0;
        long long dts = 0;
        // Checks both the declared header length and the bytes present before the 5-byte PTS at 9
        // and the DTS at 14 are read.
        if (headerDataLength < (withDts ? 10 : 5) || size < 9 + (withDts ? 10 : 5)) return;
        if (!ReadTimeStamp(payload + 9, withDts ? 3 : 2, &pts)) return;
        if (withDts && !ReadTimeStamp(payload + 14, 1, &dts)) return;
        if (pes_) {
          std::fprintf(pes_, "\tPTS = %lld\n", pts);
          if (withDts) std::fprintf(pes_, "\tDTS = %lld\n", dts);
        }
      }
    }
    // A PES header that runs on into the next packet is not supported.
    if (headerLength > size) return;
    pesPayloadCount_ = 0;
    payload += headerLength;
    size -= headerLength;
  }
  // Reached only when the header passed every check, so a broken start does not open the stream.
  if (pid == videoPid_ && start) videoPesStarted_ = true;
  if (pid == videoPid_ && !videoPesStarted_) {
    if (!droppedPesNoted_) {
      Note("video PID %d: the data before its first PES start is not used\n", pid);
      droppedPesNoted_ = true;
    }
    return;
  }
  // Audio payload is counted for the PES text but never written.
  pesPayloadCount_ += size;
  if (pid != videoPid_) return;
  if (ContainerPositions* positions = out_.positions()) {
    // Must precede Write, because written() is then the output offset where this payload will
    // begin. With no adaptation field and a 14-byte PES header, the offset in the packet is 18 and
    // the size 170.
    positions->AddTransportPayload(out_.written(), packet_.position, packet_.number,
                                   static_cast<int>(payload - packet_.start), size, pid,
                                   packet_.start[3] & 0x0F);
  }
  out_.Write(payload, static_cast<size_t>(size));
}

// Must run before the packet's payload is written, so that the loss is placed at the end of the
// data before the gap.
void TsReader::CheckContinuity(const PacketPlace& packet) {
  const uint8_t* p = packet.start;
  const int counter = p[3] & 0x0F;
  // The flags byte p[5] exists only when the adaptation field is not empty, hence the test of
  // p[4].
  const bool discontinuity = (p[3] & 0x20) && p[4] > 0 && (p[5] & 0x80);
  const int last = lastVideoCounter_;
  lastVideoCounter_ = counter;
  // The same counter again is a duplicate packet, which the standard allows once.
  if (last < 0 || discontinuity || counter == last || counter == ((last + 1) & 15)) return;
  ContainerPositions* positions = out_.positions();
  if (!positions) return;
  LossEvent loss;
  loss.damagedOffset = out_.written() > 0 ? out_.written() - 1 : 0;
  loss.fileOffset = packet.position;
  loss.item = packet.number;
  loss.group = static_cast<uint32_t>(videoPid_);
  loss.expected = static_cast<uint32_t>((last + 1) & 15);
  loss.found = static_cast<uint32_t>(counter);
  // Counts modulo 16: after 14, a 2 means that 15, 0 and 1 are missing, and (2 - 14 - 1) & 15 is
  // 3. Longer gaps are reported as their remainder.
  loss.lost = static_cast<uint32_t>((counter - last - 1) & 15);
  positions->AddLoss(loss);
}

}  // namespace

std::unique_ptr<ContainerReader> CreateTsReader(DemuxContext& context) {
  return std::make_unique<TsReader>(context);
}

}  // namespace kelo
