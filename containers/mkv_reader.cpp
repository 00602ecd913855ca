// Matroska reader: describes every known element, selects the H.264 (or VP8) track and
// writes its parameter sets and block payloads to the Annex B output.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "containers/avc_config.h"
#include "containers/ebml.h"
#include "containers/mkv_elements.h"
#include "containers/readers.h"

namespace kelo {

namespace {

constexpr int kMaxLevel = 32;             // deeper master elements are not entered
constexpr size_t kMaxStringBytes = 4096;  // longer strings are cut in the structure file
constexpr int kNoTrack = -1;

// The fixed position numbers the diagnostics carry.
enum DiagnosticPosition {
  kAtId = 513,
  kAtSize = 522,
  kAtTrackNumber = 582,
  kAtTimecode = 591,
  kAtFlags = 599,
  kAtFrameCount = 637,
  kAtLaceSize = 650,
};

class MkvReader final : public ContainerReader {
 public:
  explicit MkvReader(DemuxContext& context)
      : in_(context.input),
        out_(context.output),
        text_(context.structureText),
        info_(context.infoText) {}

  void Prepare() override;
  void ReadHeader() override;
  void Finish() override;

 private:
  bool ReadElement(uint64_t end, int parentLevel, uint32_t parentId, bool parentUnknown);
  void WalkChildren(uint64_t end, int level, uint32_t id, bool unknownSize);
  bool ReadNumber(int maxLength, bool keepMarker, EbmlNumber* number, EbmlStatus* status);
  void ReadScalar(const MkvElement& e, uint64_t size, int level);
  void ReadString(const MkvElement& e, uint64_t size, int level);
  void ReadCodecPrivate(const MkvElement& e, uint64_t size, int level);
  void ReadBlock(uint64_t size, int level);
  void SelectTrack(bool vp8);
  void UseCodecPrivate(const std::vector<uint8_t>& record);

  void Line(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));

  InputFile& in_;
  AnnexBWriter& out_;
  std::FILE* text_;
  std::FILE* info_;
  std::unordered_map<uint32_t, const MkvElement*> elements_;
  std::vector<uint8_t> data_;
  int currentTrack_ = kNoTrack;   // the last Track Number read
  int selectedTrack_ = kNoTrack;  // the track whose Codec ID matched
  bool isVp8_ = false;
  int nalLengthSize_ = 4;
  // A Codec Private read before the Codec ID of its Track Entry: used once the Codec ID
  // selects the track.
  std::vector<uint8_t> pendingPrivate_;
  int pendingTrack_ = kNoTrack;
};

void MkvReader::Line(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintIndented(text_, level, format, args);
  va_end(args);
}

void MkvReader::Info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintIndented(info_, 0, format, args);
  va_end(args);
}

void MkvReader::Prepare() {
  for (const MkvElement& e : MkvElements()) elements_.emplace(e.id, &e);
  data_.reserve(4096);
}

void MkvReader::ReadHeader() {
  in_.Seek(0);
  if (text_) std::fputs("EBML\n", text_);
  ReadElement(in_.size(), 0, 0, false);
}

void MkvReader::Finish() {
  ReadElement(in_.size(), -1, 0, false);
}

bool MkvReader::ReadNumber(int maxLength, bool keepMarker, EbmlNumber* number, EbmlStatus* status) {
  uint64_t position = in_.Tell();
  uint8_t bytes[8];
  size_t got = in_.Read(bytes, 8);
  *status = ParseEbml(bytes, got, maxLength, keepMarker, number);
  switch (*status) {
    case EbmlStatus::kOk:
      in_.Seek(position + number->length);
      return true;
    case EbmlStatus::kEnd:
      Info("End in read num\n");
      break;
    case EbmlStatus::kCorrupt:
      if (position != 0) {
        Info("Possible bitstream corruption [read ebml num: %d max: %d FilePos: %llu]\n",
             number->length, maxLength, static_cast<unsigned long long>(position));
      }
      break;
    case EbmlStatus::kTruncated:
      Info("End of pipe in read num extended\n");
      break;
  }
  in_.Seek(position);
  return false;
}

// One element from the current position inside a parent that ends at `end`. False ends the
// parent's walk: a read failed, or an element of unknown size met one that cannot be its child.
bool MkvReader::ReadElement(uint64_t end, int parentLevel, uint32_t parentId, bool parentUnknown) {
  uint64_t start = in_.Tell();
  if (start >= end) return false;
  EbmlNumber id;
  EbmlNumber size;
  EbmlStatus status;
  if (!ReadNumber(4, true, &id, &status)) {
    Info("ID read error - res %d\n", static_cast<int>(status));
    Info("error in reading id @ %d\n", kAtId);
    return false;
  }
  uint32_t elementId = static_cast<uint32_t>(id.value);
  if (parentUnknown && IsMkvUpperLevel(elementId, parentId)) {
    in_.Seek(start);
    return false;
  }
  if (!ReadNumber(8, false, &size, &status)) {
    Info("error in reading element size @ %d\n", kAtSize);
    return false;
  }
  uint64_t dataStart = in_.Tell();
  uint64_t available = end > dataStart ? end - dataStart : 0;
  uint64_t dataSize = size.unknownSize ? available : std::min(size.value, available);
  uint64_t dataEnd = dataStart + dataSize;
  int level = parentLevel + 1;
  auto found = elements_.find(elementId);
  if (found == elements_.end()) {
    Line(level, "Unsupported ID(0x%8x)\n", elementId);
    in_.Seek(dataEnd);
    return true;
  }
  const MkvElement& e = *found->second;
  switch (e.kind) {
    case MkvKind::kMaster:
      Line(level, "%s\n", e.name);
      if (elementId == kMkvTrackEntry) pendingTrack_ = kNoTrack;
      if (level <= kMaxLevel) WalkChildren(dataEnd, level, elementId, size.unknownSize);
      if (size.unknownSize) return true;  // it ended where its content ended
      break;
    case MkvKind::kUnsigned:
    case MkvKind::kFlag:
    case MkvKind::kFloat:
      ReadScalar(e, dataSize, level);
      break;
    case MkvKind::kString:
      ReadString(e, dataSize, level);
      break;
    case MkvKind::kSkip:
      Line(level, "%s(skipped %d bytes)\n", e.name, static_cast<int>(dataSize));
      break;
    case MkvKind::kCodecPrivate:
      ReadCodecPrivate(e, dataSize, level);
      break;
    case MkvKind::kBlock:
      ReadBlock(dataSize, level);
      break;
  }
  in_.Seek(dataEnd);
  return true;
}

void MkvReader::WalkChildren(uint64_t end, int level, uint32_t id, bool unknownSize) {
  while (!in_.AtEnd() && ReadElement(end, level, id, unknownSize)) {
  }
}

void MkvReader::ReadScalar(const MkvElement& e, uint64_t size, int level) {
  uint8_t bytes[8] = {};
  size_t n = static_cast<size_t>(std::min<uint64_t>(size, 8));
  n = in_.Read(bytes, n);
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value = (value << 8) | bytes[i];
  if (e.kind != MkvKind::kFloat) {
    Line(level, "%s = %d\n", e.name, static_cast<int>(static_cast<uint32_t>(value)));
    if (e.id == kMkvTrackNumber) currentTrack_ = static_cast<int>(value & 0x7FFFFFFF);
    return;
  }
  double number = 0;
  if (n == 4) {
    uint32_t bits = static_cast<uint32_t>(value);
    float f;
    std::memcpy(&f, &bits, 4);
    number = f;
  } else if (n == 8) {
    std::memcpy(&number, &value, 8);
  }
  Line(level, "%s = %f\n", e.name, number);
}

void MkvReader::ReadString(const MkvElement& e, uint64_t size, int level) {
  in_.ReadInto(data_, std::min<uint64_t>(size, kMaxStringBytes));
  std::string s;
  for (uint8_t c : data_) {
    if (c == 0) break;
    s.push_back((c >= 0x20 && c != 0x7F) ? static_cast<char>(c) : '.');
  }
  Line(level, "%s = %s\n", e.name, s.c_str());
  if (e.id != kMkvCodecId) return;
  if (s == "V_MPEG4/ISO/AVC") SelectTrack(false);
  if (s == "V_VP8") SelectTrack(true);
}

void MkvReader::SelectTrack(bool vp8) {
  selectedTrack_ = currentTrack_;
  isVp8_ = vp8;
  if (!vp8 && pendingTrack_ == currentTrack_ && !pendingPrivate_.empty()) {
    UseCodecPrivate(pendingPrivate_);
  }
  pendingTrack_ = kNoTrack;
}

void MkvReader::UseCodecPrivate(const std::vector<uint8_t>& record) {
  AvcConfig config = ParseAvcConfig(record.data(), record.size());
  nalLengthSize_ = config.nalLengthSize();
  WriteParameterSets(out_, config);
}

void MkvReader::ReadCodecPrivate(const MkvElement& e, uint64_t size, int level) {
  if (currentTrack_ != selectedTrack_ || isVp8_ || selectedTrack_ == kNoTrack) {
    Line(level, "%s(skipped %d bytes)\n", e.name, static_cast<int>(size));
    in_.ReadInto(pendingPrivate_, size);
    pendingTrack_ = currentTrack_;
    return;
  }
  in_.ReadInto(data_, size);
  UseCodecPrivate(data_);
  Line(level, "%s(parsed %d bytes)\n", e.name, static_cast<int>(size));
}

void MkvReader::ReadBlock(uint64_t size, int level) {
  in_.ReadInto(data_, size);
  const uint8_t* p = data_.data();
  size_t left = data_.size();
  EbmlNumber track;
  if (ParseEbml(p, left, 8, false, &track) != EbmlStatus::kOk) {
    Info("error in reading element tracknum @ %d\n", kAtTrackNumber);
    return;
  }
  p += track.length;
  left -= track.length;
  if (left < 2) {
    Info("error in reading element timecode @ %d\n", kAtTimecode);
    return;
  }
  int timecode = static_cast<int16_t>((p[0] << 8) | p[1]);
  p += 2;
  left -= 2;
  if (left < 1) {
    Info("error in reading element flags @ %d\n", kAtFlags);
    return;
  }
  int flags = *p++;
  --left;
  Line(level, "\tTrackNumber = %d\n", static_cast<int>(track.value));
  Line(level, "\tTime Code = %d\n", timecode);
  Line(level, "\tFlags = 0x%02x\n", flags);
  if (selectedTrack_ == kNoTrack || static_cast<int64_t>(track.value) != selectedTrack_) {
    Line(level, "\tSkipped %d bytes\n", static_cast<int>(left));
    return;
  }
  int lacing = (flags >> 1) & 3;  // 0 none, 1 Xiph, 2 fixed, 3 EBML
  if (lacing != 0) {
    if (left < 1) {
      Info("error in reading element frame_count@ %d\n", kAtFrameCount);
      return;
    }
    int sizes = *p++;
    --left;
    for (int i = 0; i < sizes && lacing != 2; ++i) {
      size_t used = 0;
      if (lacing == 3) {
        EbmlNumber laceSize;
        if (ParseEbml(p, left, 8, false, &laceSize) == EbmlStatus::kOk) used = laceSize.length;
      } else {
        while (used < left && p[used] == 0xFF) ++used;  // Xiph: 255s and a final byte
        used = used < left ? used + 1 : 0;
      }
      if (used == 0) {
        Info("error in reading element size@ %d\n", kAtLaceSize);
        return;
      }
      p += used;
      left -= used;
    }
  }
  Line(level, "\tData(%d bytes)\n", static_cast<int>(left));
  if (isVp8_) {
    out_.Write(p, left);
  } else {
    WriteLengthPrefixedNalUnits(out_, p, left, nalLengthSize_);
  }
}

}  // namespace

std::unique_ptr<ContainerReader> CreateMkvReader(DemuxContext& context) {
  return std::make_unique<MkvReader>(context);
}

}  // namespace kelo
