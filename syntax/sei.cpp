/*
 * Splits an SEI NAL unit into messages and hands each to the parser for its payload type.
 * ParseSeiNalUnit reads type and size, writes the heading of a named type, wraps the bytes in a
 * SeiPayload and calls ParsePayload. The parsers read through that object, which passes elements
 * to the syntax file and the field log, both optional. A null file stops only the lines: payloads
 * are still parsed, so their effects on the decoder remain.
 */
#include "syntax/sei.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "syntax/sei_payload.h"

namespace kelo {

namespace {

constexpr int kMaxDepth = 8;

// Depth-2 names of the payload types that write lines (0 to 21).
constexpr const char* kPayloadNames[] = {
    "buffering_period",
    "pic_timing",
    "pan_scan_rect",
    "filler_payload",
    "user_data_registered_itu_t_t35",
    "user_data_unregistered",
    "recovery_point",
    "dec_ref_pic_marking_repetition",
    "spare_pic",
    "scene_info",
    "sub_seq_info",
    "sub_seq_layer_characteristics",
    "sub_seq_characteristics",
    "full_frame_freeze",
    "full_frame_freeze_release",
    "full_frame_snapshot",
    "progressive_refinement_segment_start",
    "progressive_refinement_segment_end",
    "motion_constrained_slice_group_set",
    "film_grain_characteristics",
    "deblocking_filter_display_preference",
    "stereo_video_info",
};
// The array index is the payload type, so names must stay in type order without gaps; type 23
// could not be added without an entry for 22.
constexpr int kNamedPayloadTypes = sizeof kPayloadNames / sizeof kPayloadNames[0];
constexpr int kToneMappingType = 23;

// payloadType or payloadSize: 255 per leading 0xFF byte plus the next byte; -1 when the
// RBSP ends first.
int ReadPayloadNumber(const uint8_t* rbsp, int length, int& pos) {
  int value = 0;
  while (pos < length && rbsp[pos] == 0xFF) {
    value += 255;
    ++pos;
  }
  if (pos >= length) return -1;
  return value + rbsp[pos++];
}

void ParsePayload(SeiPayload& p, int type, const SeiTarget& target) {
  switch (type) {
    case 0:
      ParseBufferingPeriod(p, target);
      break;
    case 1:
      ParsePicTiming(p, target);
      break;
    case 2:
      ParsePanScanRect(p, target);
      break;
    case 3:
    case 4:
    case 5:
      ParseUserDataPayload(p, type);
      break;
    case 6:
      ParseRecoveryPoint(p, target);
      break;
    case 7:
      ParseMarkingRepetition(p, target);
      break;
    case 8:
      ParseSparePic(p, target);
      break;
    case kToneMappingType:
      target.effects->ToneMappingReceived(ParseToneMapping(p));
      break;
    default:
      // 9 to 21 write their lines; the post-filter hint (22) and the types above 23 carry
      // nothing this program keeps.
      if (type < kNamedPayloadTypes) ParseDescriptivePayload(p, type);
      break;
  }
}

}  // namespace

// The caller must pass a size of at least 0, as std::clamp needs ordered bounds. The copy ends in
// zero bytes, so a read running past the payload does not pick up the next message.
SeiPayload::SeiPayload(const uint8_t* data, int available, int size, SyntaxFile* file,
                       FieldLog* log, int rbspOffset)
    : size_(std::clamp(available, 0, size)), file_(file), log_(log), rbspOffset_(rbspOffset) {
  storage_.assign(static_cast<size_t>(size_) + kBitReaderPadding, 0);
  std::memcpy(storage_.data(), data, static_cast<size_t>(size_));
  bits_.buffer = storage_.data();
  bits_.length = size_;
  bits_.payloadLength = size_;
}

uint32_t SeiPayload::U(int depth, int n, const char* name, int i, int j) {
  const int start = bits_.bitOffset;
  const uint32_t value = ReadBits(bits_, n);
  Log(name, i, j, value, start);
  Element(depth, value, name, i, j);
  return value;
}

uint32_t SeiPayload::Ue(int depth, const char* name, int i, int j) {
  const int start = bits_.bitOffset;
  const uint32_t value = ReadUe(bits_);
  Log(name, i, j, value, start);
  Element(depth, value, name, i, j);
  return value;
}

int32_t SeiPayload::Se(int depth, const char* name, int i, int j) {
  const int start = bits_.bitOffset;
  const int32_t value = ReadSe(bits_);
  Log(name, i, j, value, start);
  Element(depth, value, name, i, j);
  return value;
}

// The position is relative to the RBSP: bit 5 of a payload starting at byte 2 is logged as bit 21.
// The width is how far the reader moved since start.
void SeiPayload::Log(const char* name, int i, int j, int64_t value, int start) {
  if (log_ != nullptr)
    log_->Add(name, i, j, value, rbspOffset_ * 8 + start, bits_.bitOffset - start);
}

// Widening to 64 bits lets one format print both unsigned and signed elements. A negative index
// means there is none.
void SeiPayload::Element(int depth, int64_t value, const char* name, int i, int j) {
  if (file_ == nullptr) return;
  if (i < 0) {
    Line(depth, "%" PRId64 " <- %s", value, name);
  } else if (j < 0) {
    Line(depth, "%" PRId64 " <- %s[%d]", value, name, i);
  } else {
    Line(depth, "%" PRId64 " <- %s[%d][%d]", value, name, i, j);
  }
}

void SeiPayload::Line(int depth, const char* format, ...) {
  if (file_ == nullptr) return;
  va_list args;
  va_start(args, format);
  file_->LineV(std::min(depth, kMaxDepth), format, args);
  va_end(args);
}

const char* SeiPayloadName(int payloadType) {
  return payloadType >= 0 && payloadType < kNamedPayloadTypes ? kPayloadNames[payloadType]
                                                              : nullptr;
}

void ParseSeiNalUnit(const uint8_t* rbsp, int length, const SeiTarget& target) {
  SyntaxFile* file = target.file;
  if (file != nullptr) file->Line(1, "sei_message");
  int pos = 0;
  while (pos < length) {
    const int type = ReadPayloadNumber(rbsp, length, pos);
    // Without a type there is no size to read; either number running off the end arrives below as
    // -1, so type is never negative after that test.
    const int size = type < 0 ? -1 : ReadPayloadNumber(rbsp, length, pos);
    if (size < 1) return;
    if (file != nullptr && type < kNamedPayloadTypes)
      file->LineF(2, "%s(payloadSize=%d)", kPayloadNames[type], size);
    SeiPayload payload(rbsp + pos, length - pos, size, file, target.log, pos);
    ParsePayload(payload, type, target);
    if (file != nullptr) file->Flush();
    // Compared by subtraction so a huge size cannot overflow pos, and done before rbsp[pos] is
    // read, which would lie past the end.
    if (size >= length - pos) return;
    pos += size;
    // At a message boundary this byte would otherwise be taken for payload type 128.
    if (rbsp[pos] == 0x80) return;  // rbsp_trailing_bits
  }
}

}  // namespace kelo
