// The fields of the MP4 boxes the reader understands, and their lines in the structure file.
#include <cinttypes>
#include <string>

#include "containers/mp4_reader.h"

namespace kelo {

namespace {

// A 4-character code, a Pascal or a zero-terminated string: printable characters only,
// so that every field stays on its line.
std::string Printable(const uint8_t* data, size_t size) {
  // Stops at the first zero byte or after size bytes, so a field without a terminator is not read
  // past its end. The bytes 61 0A 62 00 63 give "a.b".
  std::string s;
  for (size_t i = 0; i < size && data[i] != 0; ++i) {
    s.push_back((data[i] >= 0x20 && data[i] < 0x7F) ? static_cast<char>(data[i]) : '.');
  }
  return s;
}

// Looks at the raw bytes, so the remaining length is tested first; with fewer than four bytes left
// the result is empty. A zero byte shortens the code.
std::string FourCc(ByteCursor& c) {
  std::string s = c.remaining() >= 4 ? Printable(c.here(), 4) : "";
  c.Skip(4);
  return s;
}

// version 1 boxes hold 64-bit times and durations.
uint64_t TimeField(ByteCursor& c, int version) {
  // Every version other than 1 is read as 32 bits.
  return version == 1 ? c.U64() : c.U32();
}

}  // namespace

// text_ is null while FindHandler reads ahead, so code that prints to it directly has to test it
// first.
void Mp4Reader::Line(int depth, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintIndented(text_, depth, format, args);
  va_end(args);
}

// Writes at depth 0 to info_, which stays in place when FindHandler clears text_.
void Mp4Reader::Info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintIndented(info_, 0, format, args);
  va_end(args);
}

void Mp4Reader::Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintNote(text_, info_, format, args);
  va_end(args);
}

// All bodies share buffer_ and the cursor points into it, so the next LoadBody ends the use of an
// earlier cursor: take the fields before walking any children. The cursor covers what ReadInto
// left in buffer_, not the size the box states. The input position moves too, which is why
// ReadBoxHeader seeks.
ByteCursor Mp4Reader::LoadBody(const Mp4Box& box) {
  in_.Seek(box.bodyStart());
  in_.ReadInto(buffer_, box.bodySize());
  return ByteCursor(buffer_.data(), buffer_.size());
}

// Takes 36 bytes from c and writes them as nine raw hex values. They are read even when text_ is
// null, so that the caller's next field still lines up.
void Mp4Reader::WriteMatrix(ByteCursor& c, int depth) {
  Line(depth, "matrix = ");
  for (int i = 0; i < 9; ++i) {
    uint32_t v = c.U32();
    if (text_) std::fprintf(text_, "%x, ", v);
  }
  if (text_) std::fputc('\n', text_);
}

// majorBrand_ is kept for the info text; the compatible brands that may follow are not read.
void Mp4Reader::ReadFtyp(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  majorBrand_ = FourCc(c);
  uint32_t minorVersion = c.U32();
  Line(depth, "major_brand = %s\n", majorBrand_.c_str());
  Line(depth, "minor_version = %u\n", minorVersion);
}

// Writes the fields and keeps none of them: the duration in the info text comes from ReadMdhd. The
// layout depends on version, so the fields must be read in order: rate stands at byte 20 of the
// body in version 0 and at byte 32 in version 1.
void Mp4Reader::ReadMvhd(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  int version = static_cast<int>(c.U8());
  uint32_t flags = c.U24();
  uint64_t creation = TimeField(c, version);
  uint64_t modification = TimeField(c, version);
  uint32_t timescale = c.U32();
  uint64_t duration = TimeField(c, version);
  uint32_t rate = c.U32();
  uint32_t volume = c.U16();
  Line(depth, "version = %d\n", version);
  Line(depth, "flags = %u\n", flags);
  Line(depth, "creation_time = %" PRIu64 "\n", creation);
  Line(depth, "modification_time = %" PRIu64 "\n", modification);
  Line(depth, "timescale = %u\n", timescale);
  Line(depth, "duration = %" PRIu64 "\n", duration);
  // Rate and volume are fixed point, written as raw hex: a rate of 1.0 is 0x10000 and shows as
  // 10000, a volume of 1.0 is 0x0100 and shows as 100.
  Line(depth, "rate = %x\n", rate);
  Line(depth, "volume = %x\n", volume);
  // Two reserved bytes and two reserved 32-bit words stand before the matrix.
  c.Skip(10);
  WriteMatrix(c, depth);
  // Six predefined 32-bit words.
  c.Skip(24);
  Line(depth, "next_track_ID = %u\n", c.U32());
}

// Fills the part of track_ that later steps depend on: trackId is what ReadTfhd matches fragments
// against, and enabled decides in ChooseVideoTrack. TrakChild calls this only while hasTkhd is
// false, so a second tkhd changes nothing.
void Mp4Reader::ReadTkhd(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  int version = static_cast<int>(c.U8());
  uint32_t flags = c.U24();
  uint64_t creation = TimeField(c, version);
  uint64_t modification = TimeField(c, version);
  uint32_t trackId = c.U32();
  track_.trackId = trackId;
  // Bit 0 is the enabled flag: flags of 7 give true, flags of 6 give false.
  track_.enabled = (flags & 1) != 0;
  c.Skip(4);
  uint64_t duration = TimeField(c, version);
  c.Skip(8);
  // These fields are signed, so 0xFFFF has to come out as -1 and not as 65535.
  int layer = static_cast<int16_t>(c.U16());
  int alternateGroup = static_cast<int16_t>(c.U16());
  // An 8.8 fixed point value written as a plain integer: 1.0 shows as 256.
  int volume = static_cast<int16_t>(c.U16());
  c.Skip(2);
  Line(depth, "version = %d\n", version);
  Line(depth, "flags = %u\n", flags);
  Line(depth, "creation_time = %" PRIu64 "\n", creation);
  Line(depth, "modification_time = %" PRIu64 "\n", modification);
  Line(depth, "track_ID = %u\n", trackId);
  Line(depth, "duration = %" PRIu64 "\n", duration);
  Line(depth, "layer = %d\n", layer);
  Line(depth, "alternate_group = %d\n", alternateGroup);
  Line(depth, "volume = %d\n", volume);
  // The matrix stands before width and height in the box but is written after them, so its
  // position is kept and a second cursor is laid over the same buffer_ below.
  size_t matrixAt = c.position();
  c.Skip(36);
  uint32_t width = c.U32();  // 16.16 fixed point; the integer part is written
  uint32_t height = c.U32();
  // For example 0x02800000 is written as 640.
  Line(depth, "width = %u\n", width >> 16);
  Line(depth, "height = %u\n", height >> 16);
  ByteCursor matrix(buffer_.data() + matrixAt, buffer_.size() - matrixAt);
  WriteMatrix(matrix, depth);
  track_.hasTkhd = true;
}

// Also keeps the timescale, the duration and the language for the info text. Fields after the
// version-dependent times only line up when they are read in this order.
void Mp4Reader::ReadMdhd(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  int version = static_cast<int>(c.U8());
  c.Skip(3);
  uint64_t creation = TimeField(c, version);
  uint64_t modification = TimeField(c, version);
  uint32_t timescale = c.U32();
  uint64_t duration = TimeField(c, version);
  uint32_t language = c.U16();
  std::string letters;
  for (int shift = 10; shift >= 0; shift -= 5) {
    // Three letters of five bits each, stored as their distance from 0x60, highest first. 0x15C7
    // splits into 5, 14 and 7, which gives "eng"; the mask drops the padding bit on top.
    letters.push_back(static_cast<char>(((language >> shift) & 0x1F) + 0x60));
  }
  Line(depth, "creation_time = %" PRIu64 "\n", creation);
  Line(depth, "modification_time = %" PRIu64 "\n", modification);
  Line(depth, "timescale = %u\n", timescale);
  Line(depth, "duration = %" PRIu64 "\n", duration);
  Line(depth, "language = %s\n", letters.c_str());
  // Each mdhd overwrites these two, so the info text uses the last one read. A timescale of 30000
  // with a duration of 300300 is reported as 10 seconds.
  lastTimescale_ = timescale;
  lastDuration_ = duration;
  track_.language = letters;
}

// Can run twice for one box: silently from FindHandler, then from MdiaChild when the walk gets
// there. Both runs store the same values, so the repeat does no harm.
void Mp4Reader::ReadHdlr(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(8);  // version, flags, pre_defined
  track_.handler_type = FourCc(c);
  c.Skip(12);
  // Bounded by the body when the terminator is absent. A leading length byte below 0x20, as in a
  // Pascal string, shows as '.'.
  track_.name = Printable(c.here(), c.remaining());
  handlerRead_ = true;
  Line(depth, "handler_type = %s\n", track_.handler_type.c_str());
  Line(depth, "name = %s\n", track_.name.c_str());
}

// Lists the data references. The count only bounds the loop from above; the bytes in the box
// decide how many entries are read.
void Mp4Reader::ReadDref(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  uint32_t count = c.U32();
  Line(depth, "entry_count = %u\n", count);
  // An entry takes at least 12 bytes: size, type, and version with flags.
  for (uint32_t i = 0; i < count && c.remaining() >= 12; ++i) {
    size_t start = c.position();
    uint32_t size = c.U32();
    std::string type = FourCc(c);
    c.Skip(4);  // version, flags
    size_t end = start + size;
    // With size at least 12, end is not before the cursor, so the unsigned differences below
    // cannot wrap. An entry at 8 with size 12 ends at 20, where the cursor already stands, and its
    // location is empty.
    if (size < 12 || end > buffer_.size()) break;
    if (type == "url ") {
      Line(depth, "url location = %s\n", Printable(c.here(), end - c.position()).c_str());
    } else {
      Line(depth, "urn is not supported\n");
    }
    // Goes to the stated end of the entry whatever its type, so the next one starts in the right
    // place.
    c.Skip(end - c.position());
  }
}

// The table is only written out, not kept. A count larger than the table ends with the last whole
// pair of 8 bytes.
void Mp4Reader::ReadStts(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  uint32_t count = c.U32();
  Line(depth, "entry_count = %u\n", count);
  for (uint32_t i = 0; i < count && c.remaining() >= 8; ++i) {
    uint32_t sampleCount = c.U32();
    uint32_t delta = c.U32();
    Line(depth, "sample_count = %u\n", sampleCount);
    Line(depth, "sample_delta = %u\n", delta);
  }
}

// Only checks that the table fits its box; the offsets are neither written nor kept. The count is
// 64 bits wide so that the product cannot wrap: 0x20000000 entries of 8 bytes would be 0 in 32
// bits.
void Mp4Reader::ReadCtts(const Mp4Box& box) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  uint64_t count = c.U32();
  if (c.overrun() || count * 8 > c.remaining()) {
    Info("Error while trying to read ctts!\n");
  }
}

// Writes only the header; StblChild walks the entries afterwards, and that walk is bounded by the
// box, not by entry_count. The handler type must be known by now, which MdiaChild sees to.
void Mp4Reader::ReadStsdHeader(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  Line(depth, "entry_count = %u\n", c.U32());
  if (track_.handler_type != "vide") Line(depth, "soun and hint are not supported\n");
}

// Reads the fixed part of a video sample entry and returns its length, which is where the child
// boxes such as avcC begin within the body: 76 bytes up to and including the depth, and 2
// predefined ones.
uint64_t Mp4Reader::ReadVisualEntry(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(6);
  uint32_t dataReferenceIndex = c.U16();
  c.Skip(16);
  int width = static_cast<int>(c.U16());
  int height = static_cast<int>(c.U16());
  uint32_t horizontal = c.U32();
  uint32_t vertical = c.U32();
  c.Skip(4);
  uint32_t frameCount = c.U16();
  std::string compressor;
  if (c.remaining() >= 32) {
    // A Pascal string in a field of 32 bytes: the first byte is the length and at most 31
    // characters follow, so a length of 40 is cut to 31.
    size_t length = c.here()[0] < 32 ? c.here()[0] : 31;
    compressor = Printable(c.here() + 1, length);
  }
  // Skipped as a whole, however long the name is, so that the depth is read from its place.
  c.Skip(32);
  uint32_t depthBits = c.U16();
  Line(depth, "data_reference_index = %u\n", dataReferenceIndex);
  Line(depth, "width = %d\n", width);
  Line(depth, "height = %d\n", height);
  Line(depth, "horizresolution = %#x\n", horizontal);
  Line(depth, "vertresolution = %#x\n", vertical);
  Line(depth, "frame_count = %u\n", frameCount);
  Line(depth, "compressorname = %s\n", compressor.c_str());
  Line(depth, "depth = %u\n", depthBits);
  // Only the first entry of the first stsd describes the track. StsdEntry sets sampleEntryType
  // after this call, so the first entry still finds it empty.
  if (!track_.hasStsd && track_.sampleEntryType.empty()) {
    track_.width = width;
    track_.height = height;
    track_.horizresolution = horizontal;
    track_.vertresolution = vertical;
    track_.compressorname = compressor;
  }
  return 78;
}

// Writes no lines; it fills track_ for the info text and returns the length of the fixed part, 28
// bytes, behind which the child boxes begin.
uint64_t Mp4Reader::ReadAudioEntry(const Mp4Box& box) {
  ByteCursor c = LoadBody(box);
  c.Skip(16);
  int channels = static_cast<int>(c.U16());
  int sampleSize = static_cast<int>(c.U16());
  c.Skip(4);
  uint32_t rate = c.U32();
  // As in ReadVisualEntry, only the first entry counts. The rate stays in 16.16 form and ReadBody
  // shifts it: 0xAC440000 becomes 44100.
  if (!track_.hasStsd && track_.sampleEntryType.empty()) {
    track_.channelcount = channels;
    track_.samplesize = sampleSize;
    track_.samplerate = rate;
  }
  return 28;
}

// Reads an ES descriptor and the decoder configuration descriptor nested in it. The descriptor
// sizes are passed over, not used as bounds.
void Mp4Reader::ReadEsds(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  // A descriptor tag and its expandable size.
  auto descriptor = [&c]() {
    int tag = static_cast<int>(c.U8());
    // Each size byte with its top bit set is followed by another, four at most: 80 80 80 22 takes
    // four bytes, 22 alone takes one.
    for (int i = 0; i < 4 && (c.U8() & 0x80); ++i) {
    }
    return tag;
  };
  int tag = descriptor();
  uint32_t esId = c.U16();
  uint32_t esFlags = c.U8();
  // The flags announce optional fields that stand in this order: a 2-byte stream dependency, a URL
  // behind its length byte, and a 2-byte clock reference. Each has to be skipped, or the next
  // descriptor would be read from the wrong place.
  if (esFlags & 0x80) c.Skip(2);
  if (esFlags & 0x40) c.Skip(c.U8());
  if (esFlags & 0x20) c.Skip(2);
  descriptor();
  uint32_t objectType = c.U8();
  uint32_t streamByte = c.U8();
  uint32_t bufferSize = c.U24();
  uint32_t maxBitrate = c.U32();
  uint32_t avgBitrate = c.U32();
  Line(depth, "ESID = %u\n", esId);
  Line(depth, "ObjTypInd = %x\n", objectType);
  // The upper six bits are the stream type, the lowest one is reserved: 0x15 gives 5 and 1.
  Line(depth, "StreamType = %u\n", streamByte >> 2);
  Line(depth, "Reserved = %u\n", streamByte & 1);
  Line(depth, "BufferSizeDB = %u\n", bufferSize);
  Line(depth, "Max Bitrate = %u\n", maxBitrate);
  Line(depth, "Avg Bitrate = %u\n", avgBitrate);
  Line(depth, "URL flag = %u\n", (esFlags >> 6) & 1);
  Line(depth, "Tag = %d\n", tag);
  // These have no first-entry test, so a later esds in the same track replaces them.
  track_.bufferSizeDB = bufferSize;
  track_.maxBitrate = maxBitrate;
  track_.avgBitrate = avgBitrate;
}

// The parser works on buffer_ itself, so the cursor LoadBody returns is not needed.
void Mp4Reader::ReadAvcC(const Mp4Box& box, int depth) {
  LoadBody(box);
  AvcConfig config = ParseAvcConfig(buffer_.data(), buffer_.size());
  Line(depth, "configurationVersion = %d\n", config.configurationVersion);
  Line(depth, "AVCProfileIndication = %d\n", config.AVCProfileIndication);
  Line(depth, "profile_compatibility = %d\n", config.profile_compatibility);
  Line(depth, "AVCLevelIndication = %d\n", config.AVCLevelIndication);
  Line(depth, "lengthSizeMinusOne = %d\n", config.lengthSizeMinusOne);
  auto writeSets = [&](const char* count, const char* length, const char* unit,
                       const std::vector<std::vector<uint8_t>>& sets) {
    Line(depth, "%s = %zu\n", count, sets.size());
    for (const auto& set : sets) {
      Line(depth, "%s = %zu\n", length, set.size());
      Line(depth, "%s = ", unit);
      for (uint8_t b : set) {
        // Hex without leading zeros, so the byte 07 shows as "7".
        if (text_) std::fprintf(text_, "%x ", b);
      }
      if (text_) std::fputc('\n', text_);
    }
  };
  writeSets("numOfSequenceParameterSets", "sequenceParameterSetLength",
            "sequenceParameterSetNALUnit", config.sequenceParameterSets);
  writeSets("numOfPictureParameterSets", "pictureParameterSetLength", "pictureParameterSetNALUnit",
            config.pictureParameterSets);
  // The first avcC of the track is kept, later ones are only written out. The move comes last
  // because writeSets reads the sets in config. The body's file offset is handed on to
  // WriteParameterSets.
  if (!track_.hasAvcConfig) {
    track_.avcConfig = std::move(config);
    track_.avcConfigOffset = box.bodyStart();
    track_.hasAvcConfig = true;
  }
}

void Mp4Reader::ReadBtrt(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  Line(depth, "bufferSizeDB = %u\n", c.U32());
  Line(depth, "maxBitrate = %u\n", c.U32());
  Line(depth, "avgBitrate = %u\n", c.U32());
}

// ModeSet stands before FramesPerSamp in the box but is written after it, so all values are read
// first.
void Mp4Reader::ReadDamr(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  uint32_t vendor = c.U32();
  c.Skip(1);  // decoder_version
  uint32_t modeSet = c.U16();
  c.Skip(1);  // mode_change_period
  uint32_t framesPerSample = c.U8();
  Line(depth, "Vendor = %u\n", vendor);
  Line(depth, "FramesPerSamp = %u\n", framesPerSample);
  Line(depth, "ModeSet = %u\n", modeSet);
}

// A sample_size other than 0 holds for every sample and no table follows; 0 means that one size
// per sample follows. Only the first stsz is kept in track_, but each one is written out.
void Mp4Reader::ReadStsz(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  uint32_t sampleSize = c.U32();
  uint32_t count = c.U32();
  Line(depth, "sample_size = %u\n", sampleSize);
  Line(depth, "sample_count = %u\n", count);
  bool first = !track_.hasStsz;
  if (first) {
    track_.hasStsz = true;
    track_.constantSampleSize = sampleSize;
    track_.sampleCount = count;
  }
  if (sampleSize != 0) return;
  // Only the sizes the box holds are taken.
  uint64_t available = std::min<uint64_t>(count, c.remaining() / 4);
  // The count is lowered to what is there, so sampleCount and sampleSizes agree: a stated 1000000
  // with 400 bytes left becomes 100.
  if (first) {
    track_.sampleCount = available;
    track_.sampleSizes.resize(available);
  }
  for (uint64_t i = 0; i < available; ++i) {
    uint32_t size = c.U32();
    if (first) track_.sampleSizes[i] = size;
    Line(depth, "entry_size = %u\n", size);
  }
}

// Unlike stts, a table that does not fit its box is refused whole. hasStsc then stays false, so a
// later stsc can still be taken.
void Mp4Reader::ReadStsc(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  uint64_t count = c.U32();
  if (c.overrun() || count * 12 > c.remaining()) {
    Info("Error while trying to read stsc!\n");
    return;
  }
  Line(depth, "entry_count = %" PRIu64 "\n", count);
  // Tested before the loop and set after it, so that all entries of the first table are kept and
  // none of a second.
  bool first = !track_.hasStsc;
  for (uint64_t i = 0; i < count; ++i) {
    Mp4SampleToChunk e;
    e.first_chunk = c.U32();
    e.samples_per_chunk = c.U32();
    e.sample_description_index = c.U32();
    Line(depth, "first_chunk = %u, samples_per_chunk = %u, sample_description_index = %u\n",
         e.first_chunk, e.samples_per_chunk, e.sample_description_index);
    if (first) track_.sampleToChunk.push_back(e);
  }
  track_.hasStsc = true;
}

// stco (32-bit offsets) and co64 (64-bit offsets), written alike.
void Mp4Reader::ReadChunkOffsets(const Mp4Box& box, int depth, int offsetBytes) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  uint64_t count = c.U32();
  if (c.overrun() || count * offsetBytes > c.remaining()) {
    Info("Error while trying to read stco!\n");
    return;
  }
  Line(depth, "entry_count = %" PRIu64 "\n", count);
  bool first = !track_.hasChunkOffsets;
  // The check above comes before this allocation and limits it to what the box really holds. stco
  // and co64 share hasChunkOffsets, so whichever comes first is kept.
  if (first) track_.chunkOffsets.resize(count);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t offset = c.Read(offsetBytes);
    if (first) track_.chunkOffsets[i] = offset;
    Line(depth, "chunkOffset = %" PRIu64 "\n", offset);
  }
  track_.hasChunkOffsets = true;
}

void Mp4Reader::ReadStss(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  uint64_t count = c.U32();
  if (c.overrun() || count * 4 > c.remaining()) {
    Info("Error while trying to read stss!\n");
    return;
  }
  Line(depth, "entry_count = %" PRIu64 "\n", count);
  for (uint64_t i = 0; i < count; ++i) Line(depth, "sample_number = %u\n", c.U32());
}

void Mp4Reader::ReadVmhd(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  Line(depth, "graphicsmode = %u\n", c.U16());
  Line(depth, "opcolor = ");
  for (int i = 0; i < 3; ++i) {
    uint32_t v = c.U16();
    if (text_) std::fprintf(text_, "%u, ", v);
  }
  if (text_) std::fputc('\n', text_);
}

void Mp4Reader::ReadSmhd(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  // Signed 8.8 fixed point: 0xFF00 is written as -256.
  Line(depth, "balance = %d\n", static_cast<int16_t>(c.U16()));
}

void Mp4Reader::ReadElst(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  int version = static_cast<int>(c.U8());
  c.Skip(3);
  uint32_t count = c.U32();
  Line(depth, "version = %d\n", version);
  Line(depth, "entry_count = %u\n", count);
  // Version 1 has two 64-bit fields and two 16-bit ones, 20 bytes; otherwise the first two are 32
  // bits wide, 12 bytes.
  size_t entrySize = version == 1 ? 20 : 12;
  for (uint32_t i = 0; i < count && c.remaining() >= entrySize; ++i) {
    uint64_t segmentDuration = TimeField(c, version);
    // media_time is signed, with -1 for an empty edit. The 32-bit form goes through int32_t so
    // that 0xFFFFFFFF becomes -1 and not 4294967295.
    int64_t mediaTime =
        version == 1 ? static_cast<int64_t>(c.U64()) : static_cast<int32_t>(c.U32());
    int rateInteger = static_cast<int16_t>(c.U16());
    int rateFraction = static_cast<int16_t>(c.U16());
    Line(depth, "segment_duration = %" PRIu64 "\n", segmentDuration);
    Line(depth, "media_time = %" PRId64 "\n", mediaTime);
    Line(depth, "media_rate_integer = %d\n", rateInteger);
    Line(depth, "media_rate_fraction = %d\n", rateFraction);
  }
}

}  // namespace kelo
