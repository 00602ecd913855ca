// FLV/F4V reader: the parameter sets of every AVC sequence header and the NAL units of every
// AVC video packet, and the description of the header and of every tag.
#include <vector>

#include "containers/avc_config.h"
#include "containers/readers.h"

namespace kelo {

namespace {

constexpr int kHeaderSize = 9;
constexpr int kTagHeaderSize = 15;  // PreviousTagSize and the tag header

class FlvReader final : public ContainerReader {
 public:
  explicit FlvReader(DemuxContext& context)
      : in_(context.input),
        out_(context.output),
        text_(context.structureText),
        tagCount_(context.carry->flvTagCount) {}

  void Prepare() override { data_.reserve(4096); }
  void ReadHeader() override;
  void Finish() override;

 private:
  void ReadVideoTag(uint32_t dataSize);

  InputFile& in_;
  AnnexBWriter& out_;
  std::FILE* text_;
  int& tagCount_;
  std::vector<uint8_t> data_;
  int nalLengthSize_ = 0;  // from the last AVC sequence header; 0 before the first
};

void FlvReader::ReadHeader() {
  in_.Seek(0);
  uint8_t h[kHeaderSize];
  if (in_.Read(h, kHeaderSize) != kHeaderSize || h[0] != 'F' || h[1] != 'L' || h[2] != 'V') return;
  int flags = h[4];
  if (flags != 5) return;
  uint32_t dataOffset = (static_cast<uint32_t>(h[5]) << 24) | (h[6] << 16) | (h[7] << 8) | h[8];
  if (text_) {
    std::fprintf(text_,
                 "FLV header\n\tSignature   -> FLV\n\tVersion = %d\n\tTypeFlagsReserved = %d\n"
                 "\tTypeFlagsAudio = %d\n\tTypeFlagsReserved = %d\n\tTypeFlagsVideo = %d\n"
                 "\tDataOffset = %u\n",
                 h[3], flags >> 3, (flags >> 2) & 1, (flags >> 1) & 1, flags & 1, dataOffset);
  }
  in_.Seek(dataOffset);
}

void FlvReader::Finish() {
  uint8_t h[kTagHeaderSize];
  while (in_.Read(h, kTagHeaderSize) == kTagHeaderSize) {
    ByteCursor c(h, kTagHeaderSize);
    uint32_t previousTagSize = c.U32();
    int tagType = static_cast<int>(c.U8());
    uint32_t dataSize = c.U24();
    uint32_t timestamp = c.U24();
    uint32_t timestampExtended = c.U8();
    uint32_t streamId = c.U24();
    if (text_) {
      std::fprintf(text_,
                   "tag %d\n\tPreviousTagSize = %u\n\tTagType = %d\n\tDataSize = %u\n"
                   "\tTimestamp = %u\n\tTimestampExtended = %u\n\tStreamID = %u\n",
                   tagCount_, previousTagSize, tagType, dataSize, timestamp, timestampExtended,
                   streamId);
    }
    ++tagCount_;
    switch (tagType) {
      case 8:
        if (text_) std::fputs("\tAudio Data\n", text_);
        in_.Skip(dataSize);
        break;
      case 9:
        if (text_) std::fputs("\tVideo Data\n", text_);
        ReadVideoTag(dataSize);
        break;
      case 18:
        if (text_) std::fputs("\tMeta Data\n", text_);
        in_.Skip(dataSize);
        break;
      default:
        break;  // nothing skipped: the next header follows
    }
  }
}

void FlvReader::ReadVideoTag(uint32_t dataSize) {
  const uint64_t start = in_.Tell();
  uint64_t end = start + dataSize;
  if (dataSize == 0) return;
  out_.SetOrigin(static_cast<uint32_t>(tagCount_ - 1), 0);
  in_.ReadInto(data_, dataSize);  // a tag cut by the end of the file keeps what is there
  ByteCursor c(data_.data(), data_.size());
  int first = static_cast<int>(c.U8());
  int codecId = first & 0x0F;
  if (text_) std::fprintf(text_, "\t\tFrameType = %d\n\t\tCodecIC = %d\n", first >> 4, codecId);
  if (codecId != 7) {
    if (text_) std::fputs("\t\tVIDEOPACKET(Not H.264/AVC)\n", text_);
  } else {
    if (text_) std::fputs("\t\tAVCVIDEOPACKET\n", text_);
    int packetType = static_cast<int>(c.U8());
    uint32_t compositionTime = c.U24();
    if (text_) std::fprintf(text_, "\t\t\tAVCPacketType = %d\n", packetType);
    if (!c.overrun()) {
      const char* what = packetType == 0   ? "\t\t\t\tseqence header\n"
                         : packetType == 1 ? "\t\t\t\tNALU\n"
                         : packetType == 2 ? "\t\t\t\tend of sequence\n"
                                           : nullptr;
      if (text_ && what) std::fputs(what, text_);
      if (packetType == 0) {
        AvcConfig config = ParseAvcConfig(c.here(), c.remaining());
        nalLengthSize_ = config.nalLengthSize();
        WriteParameterSets(out_, config, start + c.position());
      } else if (packetType == 1 && nalLengthSize_ > 0) {
        WriteLengthPrefixedNalUnits(out_, c.here(), c.remaining(), nalLengthSize_,
                                    start + c.position());
      }
    }
    if (text_) std::fprintf(text_, "\t\t\tCompositionTime = %u\n", compositionTime);
  }
  in_.Seek(end);
}

}  // namespace

std::unique_ptr<ContainerReader> CreateFlvReader(DemuxContext& context) {
  return std::make_unique<FlvReader>(context);
}

}  // namespace kelo
