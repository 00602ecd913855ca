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
#include "containers/zlib_inflate.h"

namespace kelo {

namespace {

constexpr int kMaxLevel = 32;             // deeper master elements are not entered
constexpr size_t kMaxStringBytes = 4096;  // longer strings are cut in the structure file
constexpr int kNoTrack = -1;
constexpr size_t kMaxFrameBytes = 64u << 20;  // a decompressed frame
constexpr size_t kMaxSeekHeadBytes = 1 << 16;
constexpr int kMaxTopLevelHops = 1 << 16;  // elements looked at when searching for Tracks

// The content compression of a track: ContentCompAlgo 0 zlib, 3 header stripping.
struct TrackCompression {
  int algorithm = -1;  // none
  uint64_t scope = 1;  // 1 frames, 2 codec private
  std::vector<uint8_t> settings;
  bool encrypted = false;
};

// What one Track Entry said.
struct TrackEntryState {
  bool selected = false;  // its Codec ID chose it
  bool hasPrivate = false;
  std::vector<uint8_t> codecPrivate;
  uint64_t codecPrivateOffset = 0;  // its file offset
  TrackCompression compression;
  bool inEncoding = false;
  int encodingType = 0;  // 0 compression, 1 encryption
};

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
  void UseCodecPrivate(const std::vector<uint8_t>& record, uint64_t fileOffset);
  void EndTrackEntry();
  // Decodes a frame of the selected track into `frame` (its bytes as stored when it is not
  // compressed); false when it cannot be used.
  bool DecodeFrame(const uint8_t* data, size_t size, const uint8_t** frame, size_t* frameSize);
  // A frame at `fileOffset` in the file.
  void WriteFrame(const uint8_t* data, size_t size, uint64_t fileOffset);
  // A Tracks element after the first Cluster of the Segment whose children span [start, end),
  // found by stepping over the children or through the SeekHead; 0 when there is none.
  uint64_t FindLateTracks(uint64_t start, uint64_t end);
  uint64_t SeekHeadTracks(uint64_t bodyStart, uint64_t bodyEnd, uint64_t segmentStart);
  void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));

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
  TrackEntryState entry_;
  TrackCompression compression_;  // of the selected track
  std::vector<uint8_t> inflated_;
  bool tracksPreRead_ = false;  // Tracks stood behind a Cluster and was read first
  bool quietTracks_ = false;    // describing Tracks again: its parameter sets are out
  bool tracksSeen_ = false;
  bool earlyBlocksNoted_ = false;
  bool frameErrorNoted_ = false;
  uint32_t cluster_ = 0;  // Clusters begun so far
  uint32_t block_ = 0;    // blocks of any track in the current Cluster
};

void MkvReader::Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintNote(text_, info_, format, args);
  va_end(args);
}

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
    case MkvKind::kMaster: {
      Line(level, "%s\n", e.name);
      if (elementId == kMkvTrackEntry) entry_ = TrackEntryState{};
      if (elementId == kMkvCluster) {
        ++cluster_;
        block_ = 0;
      }
      if (elementId == kMkvContentEncoding) {
        entry_.inEncoding = true;
        entry_.encodingType = 0;
      }
      if (elementId == kMkvContentEncryption) entry_.compression.encrypted = true;
      if (elementId == kMkvContentCompression) entry_.compression.algorithm = 0;  // the default
      if (elementId == kMkvSegment && !tracksPreRead_) {
        const uint64_t late = FindLateTracks(dataStart, dataEnd);
        if (late != 0) {
          Note("Tracks at %llu stands behind the first Cluster: read first\n",
               static_cast<unsigned long long>(late));
          std::FILE* text = text_;
          text_ = nullptr;
          in_.Seek(late);
          ReadElement(dataEnd, level, elementId, size.unknownSize);
          text_ = text;
          tracksPreRead_ = true;
        }
        in_.Seek(dataStart);
      }
      const bool quiet = quietTracks_;
      if (elementId == kMkvTracks) {
        tracksSeen_ = true;
        if (tracksPreRead_ && text_) quietTracks_ = true;
      }
      if (level <= kMaxLevel) WalkChildren(dataEnd, level, elementId, size.unknownSize);
      quietTracks_ = quiet;
      if (elementId == kMkvContentEncoding) entry_.inEncoding = false;
      if (elementId == kMkvTrackEntry) EndTrackEntry();
      if (size.unknownSize) return true;  // it ended where its content ended
      break;
    }
    case MkvKind::kCompressionSettings:
      in_.ReadInto(entry_.compression.settings, std::min<uint64_t>(dataSize, kMaxStringBytes));
      Line(level, "%s(%d bytes)\n", e.name, static_cast<int>(dataSize));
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
    if (e.id == kMkvCompressionAlgorithm) entry_.compression.algorithm = static_cast<int>(value);
    if (e.id == kMkvEncodingScope) entry_.compression.scope = value;
    if (e.id == kMkvEncodingType) entry_.encodingType = static_cast<int>(value);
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
  entry_.selected = true;
}

void MkvReader::UseCodecPrivate(const std::vector<uint8_t>& record, uint64_t fileOffset) {
  AvcConfig config = ParseAvcConfig(record.data(), record.size());
  nalLengthSize_ = config.nalLengthSize();
  out_.SetOrigin(0, 0);
  if (!quietTracks_) WriteParameterSets(out_, config, fileOffset);
}

// The Codec Private and the content encodings of an entry are used once the whole entry has
// been read, in whatever order they came.
void MkvReader::EndTrackEntry() {
  if (!entry_.selected) return;
  compression_ = entry_.compression;
  if (compression_.encrypted) {
    Note("track %d is encrypted: its blocks are not extracted\n", selectedTrack_);
  } else if (compression_.algorithm != -1 && compression_.algorithm != 0 &&
             compression_.algorithm != 3) {
    Note(
        "track %d is compressed with algorithm %d, which is not supported: its blocks are not "
        "extracted\n",
        selectedTrack_, compression_.algorithm);
  }
  if (!entry_.hasPrivate || isVp8_) return;
  const std::vector<uint8_t>* record = &entry_.codecPrivate;
  if (compression_.algorithm == 0 && (compression_.scope & 2)) {
    if (!InflateZlib(record->data(), record->size(), kMaxFrameBytes, inflated_)) {
      Note("the Codec Private of track %d cannot be inflated\n", selectedTrack_);
      return;
    }
    record = &inflated_;
  }
  UseCodecPrivate(*record, entry_.codecPrivateOffset);
}

void MkvReader::ReadCodecPrivate(const MkvElement& e, uint64_t size, int level) {
  const bool used = entry_.selected && !isVp8_;
  Line(level, "%s(%s %d bytes)\n", e.name, used ? "parsed" : "skipped", static_cast<int>(size));
  entry_.codecPrivateOffset = in_.Tell();
  in_.ReadInto(entry_.codecPrivate, size);
  entry_.hasPrivate = true;
}

uint64_t MkvReader::SeekHeadTracks(uint64_t bodyStart, uint64_t bodyEnd, uint64_t segmentStart) {
  std::vector<uint8_t> body;
  in_.Seek(bodyStart);
  in_.ReadInto(body, std::min<uint64_t>(bodyEnd - bodyStart, kMaxSeekHeadBytes));
  // The children of `range` as (id, data, size), one level.
  auto children = [](const uint8_t* p, size_t size, auto&& visit) {
    size_t at = 0;
    while (at < size) {
      EbmlNumber id;
      EbmlNumber length;
      if (ParseEbml(p + at, size - at, 4, true, &id) != EbmlStatus::kOk) return;
      const size_t afterId = at + id.length;
      if (ParseEbml(p + afterId, size - afterId, 8, false, &length) != EbmlStatus::kOk) return;
      const size_t data = afterId + length.length;
      const size_t dataSize = static_cast<size_t>(std::min<uint64_t>(length.value, size - data));
      visit(static_cast<uint32_t>(id.value), p + data, dataSize);
      at = data + dataSize;
    }
  };
  uint64_t found = 0;
  children(body.data(), body.size(), [&](uint32_t id, const uint8_t* p, size_t size) {
    if (id != kMkvSeek) return;
    uint64_t seekId = 0;
    uint64_t position = 0;
    bool hasPosition = false;
    children(p, size, [&](uint32_t child, const uint8_t* q, size_t n) {
      uint64_t value = 0;
      for (size_t i = 0; i < n && i < 8; ++i) value = (value << 8) | q[i];
      if (child == kMkvSeekId) seekId = value;
      if (child == kMkvSeekPosition) {
        position = value;
        hasPosition = true;
      }
    });
    if (seekId == kMkvTracks && hasPosition && found == 0) found = segmentStart + position;
  });
  return found;
}

uint64_t MkvReader::FindLateTracks(uint64_t start, uint64_t end) {
  uint64_t position = start;
  uint64_t firstCluster = 0;
  uint64_t fromSeekHead = 0;
  for (int hop = 0; position < end && hop < kMaxTopLevelHops; ++hop) {
    uint8_t head[12];
    in_.Seek(position);
    const size_t got = in_.Read(head, sizeof head);
    EbmlNumber id;
    EbmlNumber size;
    if (ParseEbml(head, got, 4, true, &id) != EbmlStatus::kOk) break;
    if (ParseEbml(head + id.length, got - id.length, 8, false, &size) != EbmlStatus::kOk) break;
    const uint64_t dataStart = position + id.length + size.length;
    if (id.value == kMkvTracks) return firstCluster != 0 ? position : 0;
    if (id.value == kMkvCluster && firstCluster == 0) firstCluster = position;
    if (id.value == kMkvSeekHead && !size.unknownSize && fromSeekHead == 0 && dataStart < end)
      fromSeekHead = SeekHeadTracks(dataStart, std::min(end, dataStart + size.value), start);
    if (size.unknownSize || size.value > end - std::min(end, dataStart)) break;
    position = dataStart + size.value;
  }
  if (fromSeekHead == 0 || firstCluster == 0 || fromSeekHead <= firstCluster || fromSeekHead >= end)
    return 0;
  uint8_t head[4];
  in_.Seek(fromSeekHead);
  const size_t got = in_.Read(head, sizeof head);
  EbmlNumber id;
  if (ParseEbml(head, got, 4, true, &id) != EbmlStatus::kOk || id.value != kMkvTracks) return 0;
  return fromSeekHead;
}

bool MkvReader::DecodeFrame(const uint8_t* data, size_t size, const uint8_t** frame,
                            size_t* frameSize) {
  if (compression_.encrypted) return false;
  if (compression_.algorithm == -1 || !(compression_.scope & 1)) {
    *frame = data;
    *frameSize = size;
    return true;
  }
  if (compression_.algorithm == 3) {
    inflated_.assign(compression_.settings.begin(), compression_.settings.end());
    inflated_.insert(inflated_.end(), data, data + size);
  } else if (compression_.algorithm != 0 || !InflateZlib(data, size, kMaxFrameBytes, inflated_)) {
    if (!frameErrorNoted_ && compression_.algorithm == 0) {
      Note("a frame of track %d cannot be inflated: it is not extracted\n", selectedTrack_);
    }
    frameErrorNoted_ = true;
    return false;
  }
  *frame = inflated_.data();
  *frameSize = inflated_.size();
  return true;
}

void MkvReader::WriteFrame(const uint8_t* data, size_t size, uint64_t fileOffset) {
  const uint8_t* frame = nullptr;
  size_t frameSize = 0;
  if (!DecodeFrame(data, size, &frame, &frameSize)) return;
  if (isVp8_) {
    out_.Write(frame, frameSize);
    return;
  }
  // An inflated frame has no byte-for-byte place in the file: its units get no positions.
  // Header stripping puts the stripped bytes in front of the stored ones.
  ContainerPositions* positions = out_.positions();
  if (frame != data && compression_.algorithm == 0) out_.AttachPositions(nullptr);
  if (frame != data && compression_.algorithm == 3) fileOffset -= compression_.settings.size();
  WriteLengthPrefixedNalUnits(out_, frame, frameSize, nalLengthSize_, fileOffset);
  out_.AttachPositions(positions);
}

void MkvReader::ReadBlock(uint64_t size, int level) {
  const uint64_t blockStart = in_.Tell();
  ++block_;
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
    if (selectedTrack_ == kNoTrack && !tracksSeen_ && !earlyBlocksNoted_) {
      Note("blocks before the Tracks element are not extracted\n");
      earlyBlocksNoted_ = true;
    }
    return;
  }
  int lacing = (flags >> 1) & 3;    // 0 none, 1 Xiph, 2 fixed, 3 EBML
  std::vector<uint64_t> laceSizes;  // of the frames before the last
  if (lacing != 0) {
    if (left < 1) {
      Info("error in reading element frame_count@ %d\n", kAtFrameCount);
      return;
    }
    int sizes = *p++;
    --left;
    uint64_t laced = 0;  // bytes of the frames before the last
    int64_t previous = 0;
    for (int i = 0; i < sizes && lacing != 2; ++i) {
      size_t used = 0;
      int64_t frame = 0;
      if (lacing == 3) {
        EbmlNumber laceSize;
        if (ParseEbml(p, left, 8, false, &laceSize) == EbmlStatus::kOk) {
          used = laceSize.length;
          // The first size as it is, the others as signed differences to the one before.
          const int64_t bias = (int64_t{1} << (7 * laceSize.length - 1)) - 1;
          frame = i == 0 ? static_cast<int64_t>(laceSize.value)
                         : previous + static_cast<int64_t>(laceSize.value) - bias;
        }
      } else {
        while (used < left && p[used] == 0xFF) frame += p[used++];  // Xiph: 255s, a final byte
        if (used < left)
          frame += p[used++];
        else
          used = 0;
      }
      // A frame larger than the block cannot be (and the sum of the sizes stays small).
      if (used == 0 || frame < 0 || static_cast<uint64_t>(frame) > left) {
        Info("error in reading element size@ %d\n", kAtLaceSize);
        return;
      }
      p += used;
      left -= used;
      previous = frame;
      laceSizes.push_back(static_cast<uint64_t>(frame));
      laced += static_cast<uint64_t>(frame);
    }
    // Fixed lacing into frames of unequal size: the frames are taken as one run.
    if (lacing == 2 && left % (static_cast<size_t>(sizes) + 1) == 0) {
      laceSizes.assign(static_cast<size_t>(sizes), left / (static_cast<size_t>(sizes) + 1));
      laced = laceSizes.empty() ? 0 : laceSizes[0] * static_cast<uint64_t>(sizes);
    }
    if (laced > left) {
      Info("error in reading element size@ %d\n", kAtLaceSize);
      return;
    }
  }
  Line(level, "\tData(%d bytes)\n", static_cast<int>(left));
  out_.SetOrigin(block_, cluster_);
  for (uint64_t frame : laceSizes) {
    WriteFrame(p, static_cast<size_t>(frame), blockStart + static_cast<uint64_t>(p - data_.data()));
    p += frame;
    left -= static_cast<size_t>(frame);
  }
  WriteFrame(p, left, blockStart + static_cast<uint64_t>(p - data_.data()));
}

}  // namespace

std::unique_ptr<ContainerReader> CreateMkvReader(DemuxContext& context) {
  return std::make_unique<MkvReader>(context);
}

}  // namespace kelo
