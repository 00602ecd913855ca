// Bounded file input and the Annex B output shared by the container readers.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "containers/container_positions.h"

namespace kelo {

// Buffered binary input that knows its size and position; reads past the end return
// fewer bytes, seeks are clamped to the file.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const char* path);
  // Takes over an open stream (a file, or memory from fmemopen) and measures its size;
  // false for none.
  bool Adopt(std::FILE* file);
  void Close();
  bool isOpen() const { return file_ != nullptr; }

  uint64_t size() const { return size_; }
  uint64_t Tell() const { return position_; }
  uint64_t Remaining() const { return size_ - position_; }
  bool AtEnd() const { return position_ >= size_; }

  size_t Read(void* destination, size_t count);
  // Reads exactly `count` bytes into `buffer` (resized); false, with what was there, when
  // the file ends first. Nothing beyond the file's size is ever allocated.
  bool ReadInto(std::vector<uint8_t>& buffer, uint64_t count);
  void Seek(uint64_t position);  // clamped to [0, size]
  void Skip(uint64_t count) { Seek(count > Remaining() ? size_ : position_ + count); }

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

// The Annex B output: every NAL unit behind the start code 00 00 00 01.
class AnnexBWriter {
 public:
  AnnexBWriter() = default;
  ~AnnexBWriter();
  AnnexBWriter(const AnnexBWriter&) = delete;
  AnnexBWriter& operator=(const AnnexBWriter&) = delete;

  // "-" is the standard output (left open by Close).
  bool Open(const char* path);
  bool Adopt(std::FILE* file);  // takes over an open stream; false for none
  // Flushes and closes; false when a write failed (disk full, ...).
  bool Close();

  void Write(const uint8_t* data, size_t count);
  // Writes the start code and the unit, whose bytes lie at `fileOffset` in the container; the
  // attached positions get a run of the origin set last.
  void WriteNalUnit(const uint8_t* data, size_t count, uint64_t fileOffset);

  // Where the runs of the units written from now on are recorded; none when null.
  void AttachPositions(ContainerPositions* positions) { positions_ = positions; }
  ContainerPositions* positions() const { return positions_; }
  // The item and group (see PositionRun) of the units written next.
  void SetOrigin(uint32_t item, uint32_t group) {
    originItem_ = item;
    originGroup_ = group;
  }
  void SetOriginFromConfig(bool fromConfig) { originFromConfig_ = fromConfig; }
  uint64_t written() const { return written_; }
  bool failed() const { return failed_; }

 private:
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  bool failed_ = false;
  uint64_t written_ = 0;
  ContainerPositions* positions_ = nullptr;
  uint32_t originItem_ = 0;
  uint32_t originGroup_ = 0;
  bool originFromConfig_ = false;
};

// Bounded big-endian reading from memory: reads past the end give 0 and set overrun().
class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t position() const { return position_; }
  size_t remaining() const { return size_ - position_; }
  bool overrun() const { return overrun_; }
  const uint8_t* here() const { return data_ + position_; }

  uint64_t Read(int bytes) {
    if (static_cast<size_t>(bytes) > remaining()) {
      overrun_ = true;
      position_ = size_;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[position_++];
    return v;
  }
  uint32_t U8() { return static_cast<uint32_t>(Read(1)); }
  uint32_t U16() { return static_cast<uint32_t>(Read(2)); }
  uint32_t U24() { return static_cast<uint32_t>(Read(3)); }
  uint32_t U32() { return static_cast<uint32_t>(Read(4)); }
  uint64_t U64() { return Read(8); }
  // Advances by up to `count` bytes; false (and overrun) when fewer were left.
  bool Skip(size_t count) {
    if (count > remaining()) {
      overrun_ = true;
      position_ = size_;
      return false;
    }
    position_ += count;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool overrun_ = false;
};

// Writes the length-prefixed NAL units of `data` (lengths of `lengthSize` bytes, 1 to 4) with
// start codes; `data` lies at `fileOffset` in the container. A length running past the end is
// cut at the end.
void WriteLengthPrefixedNalUnits(AnnexBWriter& out, const uint8_t* data, size_t size,
                                 int lengthSize, uint64_t fileOffset);

// One line of a structure text: `tabs` tab characters, then the formatted text. Nothing
// without a file.
void PrintIndented(std::FILE* out, int tabs, const char* format, std::va_list args)
    __attribute__((format(printf, 3, 0)));

// A note of what a reader skipped or could not use: the same line in the structure text and in
// the information file (either may be null).
void PrintNote(std::FILE* text, std::FILE* info, const char* format, std::va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace kelo
