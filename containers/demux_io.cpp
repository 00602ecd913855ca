/*
 * Provides the buffered files and the NAL unit writing that the container readers share. InputFile
 * keeps the size and position itself, so reads and seeks are bounded without asking the stream.
 * AnnexBWriter counts what passes through Write, and WriteNalUnit stores that count as the Annex B
 * offset in the attached position map, together with the origin set beforehand. Write errors are
 * remembered until Close reports them.
 */
#include "containers/demux_io.h"

#include <algorithm>

namespace kelo {

namespace {
constexpr size_t kStreamBuffer = 1 << 20;
}

InputFile::~InputFile() {
  Close();
}

bool InputFile::Open(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  return f && Adopt(f);
}

bool InputFile::Adopt(std::FILE* file) {
  Close();
  if (!file) return false;
  file_ = file;
  // setvbuf has to come before any other operation on the stream, hence before the seek that
  // measures the size.
  std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
  if (fseeko(file_, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
  off_t end = ftello(file_);
  size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
  fseeko(file_, 0, SEEK_SET);
  position_ = 0;
  return true;
}

void InputFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = position_ = 0;
}

size_t InputFile::Read(void* destination, size_t count) {
  if (!file_) return 0;
  // Bounded by the size measured in Adopt, so bytes appended to the file later are not read.
  count = static_cast<size_t>(std::min<uint64_t>(count, Remaining()));
  size_t got = std::fread(destination, 1, count, file_);
  position_ += got;
  return got;
}

// With 10 bytes left and a count of 16, the buffer ends up with 10 bytes and the result is false.
bool InputFile::ReadInto(std::vector<uint8_t>& buffer, uint64_t count) {
  uint64_t available = std::min(count, Remaining());
  buffer.resize(static_cast<size_t>(available));
  size_t got = Read(buffer.data(), buffer.size());
  buffer.resize(got);
  return got == count;
}

void InputFile::Seek(uint64_t position) {
  if (!file_) return;
  position = std::min(position, size_);
  if (position == position_) return;
  if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0) position_ = position;
}

AnnexBWriter::~AnnexBWriter() {
  Close();
}

bool AnnexBWriter::Open(const char* path) {
  Close();
  if (path[0] == '-' && path[1] == '\0') {
    file_ = stdout;
    ownsFile_ = false;
    failed_ = false;
    written_ = 0;
    return true;
  }
  return Adopt(std::fopen(path, "wb"));
}

bool AnnexBWriter::Adopt(std::FILE* file) {
  Close();
  if (!file) return false;
  file_ = file;
  ownsFile_ = true;
  failed_ = false;
  written_ = 0;
  std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
  return true;
}

bool AnnexBWriter::Close() {
  // failed_ outlives the file, so a second Close gives the same answer until Open or Adopt resets
  // it.
  if (!file_) return !failed_;
  if (std::fflush(file_) != 0) failed_ = true;
  if (ownsFile_ && std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

void AnnexBWriter::Write(const uint8_t* data, size_t count) {
  if (!file_ || count == 0) return;
  if (std::fwrite(data, 1, count, file_) != count) failed_ = true;
  written_ += count;
}

void AnnexBWriter::WriteNalUnit(const uint8_t* data, size_t count, uint64_t fileOffset) {
  static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
  Write(kStartCode, 4);
  if (positions_) {
    PositionRun run;
    // Taken after the start code, so it is the offset of the unit's first byte: 4 for the first
    // unit and, if that has 10 bytes, 18 for the second.
    run.annexBOffset = written_;
    run.fileOffset = fileOffset;
    run.length = static_cast<uint32_t>(count);
    run.item = originItem_;
    run.group = originGroup_;
    run.fromConfig = originFromConfig_;
    positions_->AddRun(run);
  }
  Write(data, count);
}

void WriteLengthPrefixedNalUnits(AnnexBWriter& out, const uint8_t* data, size_t size,
                                 int lengthSize, uint64_t fileOffset) {
  ByteCursor c(data, size);
  while (c.remaining() > static_cast<size_t>(lengthSize)) {
    uint64_t claimed = c.Read(lengthSize);
    uint64_t length = std::min<uint64_t>(claimed, c.remaining());
    // The cursor is already past the length field, so pointer and offset both name the unit's
    // first byte. A claimed length of 5 with 3 bytes left writes 3.
    out.WriteNalUnit(c.here(), static_cast<size_t>(length), fileOffset + c.position());
    c.Skip(static_cast<size_t>(length));
  }
}

void PrintIndented(std::FILE* out, int tabs, const char* format, std::va_list args) {
  if (!out) return;
  for (int i = 0; i < tabs; ++i) std::fputc('\t', out);
  std::vfprintf(out, format, args);
}

void PrintNote(std::FILE* text, std::FILE* info, const char* format, std::va_list args) {
  std::va_list copy;
  // The first print may use up args, so the second needs its own copy.
  va_copy(copy, args);
  PrintIndented(text, 0, format, args);
  PrintIndented(info, 0, format, copy);
  va_end(copy);
}

}  // namespace kelo
