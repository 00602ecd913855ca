// NAL units from an input file: an Annex B byte stream or an RTP packet dump.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/errors.h"
#include "syntax/nal_unit.h"

namespace kelo {

// Reads one NAL unit at a time from a file or from bytes in memory. The input is read in large
// blocks into a window that holds at least the unit being scanned; positions are 64-bit
// offsets in the input.
class NalReader {
 public:
  static constexpr int kAnnexB = 0;
  static constexpr int kRtp = 1;

  // Opens `path` as kind 1 (RTP) or else Annex B. A file that cannot be opened raises code 500
  // "Cannot open Annex B ByteStream file '%s'" or "Failed to open RTP file '%s'". Warnings of
  // the units read later go to `reporter`, which must outlive the reader.
  static std::unique_ptr<NalReader> Open(const std::string& path, int kind, Reporter& reporter);
  // Reads `bytes` (which must outlive the reader) as a file of that content.
  static std::unique_ptr<NalReader> OpenBytes(std::span<const uint8_t> bytes, int kind,
                                              Reporter& reporter);

  virtual ~NalReader();
  NalReader(const NalReader&) = delete;
  NalReader& operator=(const NalReader&) = delete;

  // Fills `nal` with the next unit and returns its length after emulation prevention removal
  // (header byte included). 0 means nothing usable: the end of the input (AtEof() is then
  // true) or a unit dropped with a warning (code 2): no start code, invalid emulation
  // prevention, forbidden_zero_bit set, an empty or oversized unit, a malformed RTP record
  // (which also ends the input). The unit starts in the file at Tell() before the call.
  int ReadNalUnit(NalUnit& nal);

  // File offset of the next byte the reader consumes: the start of the next unit.
  int64_t Tell() const { return windowPosition_ + static_cast<int64_t>(pos_); }

  // Continues reading at `position` (negative values mean 0). The reader then behaves as at
  // the start of a file: in Annex B zeros in front of the first start code are leading zeros,
  // so reading from a position that Tell() reported yields the same unit as before; in RTP
  // the next packet counts no lost packets. A position the system cannot seek to raises
  // code 600.
  void Seek(int64_t position);

  // Treats the file as ending at `end` (a unit boundary): the unit before it ends there and
  // the input is exhausted behind it. Call it before the first read.
  void SetEnd(int64_t end) { limit_ = end; }

  // True when the input is exhausted: every byte was consumed and the file ended, or a
  // malformed RTP record ended it.
  bool AtEof() const { return ended_ || (pos_ == end_ && fileEnded_); }

 protected:
  // One unit as it lies in the window (valid until the window is read again).
  struct RawUnit {
    const uint8_t* data = nullptr;  // header byte first
    int size = 0;
    int64_t headerPosition = 0;  // file offset of the header byte
    int startCodeLength = 0;
    uint16_t lostPackets = 0;
  };

  // The input: an open file (fd >= 0, closed by the reader) or bytes in memory.
  struct Source {
    int fd = -1;
    std::span<const uint8_t> bytes;
  };

  NalReader(Source source, Reporter& reporter);

  // Finds the next unit. False: nothing usable (end of file, or dropped after a warning).
  virtual bool NextRawUnit(RawUnit& unit) = 0;
  // Called after every Seek.
  virtual void Restart() {}

  // Moves window_[keep, end_) to the front (pos_ shifts with it, so keep <= pos_; indices the
  // caller holds shift down by `keep`) and appends the next block of the file. Returns the
  // bytes added; 0 at the end of the file.
  size_t ReadMore(size_t keep);
  // Makes at least `bytes` bytes available from pos_ on; false at the end of the file.
  bool Ensure(size_t bytes);
  // Consumes `bytes` bytes; false when the file ends first.
  bool Skip(int64_t bytes);

  Reporter& reporter_;
  std::vector<uint8_t> window_;  // window_[0, end_) is the file from windowPosition_ on
  size_t pos_ = 0;               // next unread byte of the window
  size_t end_ = 0;
  int64_t windowPosition_ = 0;
  bool fileEnded_ = false;  // a read met the end of the file
  bool ended_ = false;      // the input is treated as ended (malformed RTP record)

 private:
  // Reads up to `size` bytes of the input at its current position into `to`: the count, 0 at
  // the end, -1 on a read error (errno set).
  int64_t ReadInput(uint8_t* to, size_t size);

  Source source_;
  size_t bytesPosition_ = 0;  // next byte of source_.bytes to read
  int64_t limit_ = -1;        // input offset treated as the end of the input, -1 none
};

}  // namespace kelo
