/*
 * Presents a file or a block of memory as NAL units through a sliding window, where window_[pos_,
 * end_) is read but not yet consumed and windowPosition_ ties indices to input offsets.
 * ReadNalUnit() lets the subclass find the raw unit in the window, then LoadNalUnit() copies it
 * into the caller's record. Ensure() and Skip() refill through ReadMore(), which gets its bytes
 * from ReadInput() whatever the source is.
 */
#include "syntax/nal_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "syntax/annexb_reader.h"
#include "syntax/rtp_reader.h"

namespace kelo {

namespace {
// Bytes read from the file at a time.
constexpr size_t kReadBlock = size_t{1} << 20;

int OpenInput(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  // open() accepts a directory for reading and only a later read() would fail, so directories are
  // refused here.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

std::unique_ptr<NalReader> NalReader::Open(const std::string& path, int kind, Reporter& reporter) {
  const int fd = OpenInput(path);
  if (kind == kRtp) {
    if (fd < 0) FailF(kRangeCode, "Failed to open RTP file '%s'", path.c_str());
    return std::unique_ptr<NalReader>(new RtpReader({.fd = fd, .bytes = {}}, reporter));
  }
  if (fd < 0) FailF(kRangeCode, "Cannot open Annex B ByteStream file '%s'", path.c_str());
  return std::unique_ptr<NalReader>(new AnnexBReader({.fd = fd, .bytes = {}}, reporter));
}

std::unique_ptr<NalReader> NalReader::OpenBytes(std::span<const uint8_t> bytes, int kind,
                                                Reporter& reporter) {
  if (kind == kRtp)
    return std::unique_ptr<NalReader>(new RtpReader({.fd = -1, .bytes = bytes}, reporter));
  return std::unique_ptr<NalReader>(new AnnexBReader({.fd = -1, .bytes = bytes}, reporter));
}

NalReader::NalReader(Source source, Reporter& reporter) : reporter_(reporter), source_(source) {}

NalReader::~NalReader() {
  if (source_.fd >= 0) ::close(source_.fd);
}

int64_t NalReader::ReadInput(uint8_t* to, size_t size) {
  if (source_.fd >= 0) return ::read(source_.fd, to, size);
  // bytesPosition_ never passes the size, since Seek() clamps it and each copy is bounded by n, so
  // the subtraction cannot wrap.
  const size_t n = std::min(size, source_.bytes.size() - bytesPosition_);
  if (n == 0) return 0;
  std::memcpy(to, source_.bytes.data() + bytesPosition_, n);
  bytesPosition_ += n;
  return static_cast<int64_t>(n);
}

int NalReader::ReadNalUnit(NalUnit& nal) {
  // Must be taken before NextRawUnit(), which moves pos_; bytesBeforeHeader is measured from here.
  const int64_t start = Tell();
  nal.length = 0;
  nal.emulationList.clear();
  RawUnit raw;
  if (!NextRawUnit(raw)) return 0;
  nal.startCodeLength = raw.startCodeLength;
  nal.lostPackets = raw.lostPackets;
  nal.bytesBeforeHeader = raw.headerPosition - start;
  if (raw.size == 0) {
    reporter_.warning(kWarningCode, "Empty NALU skipped.");
    return 0;
  }
  if (LoadNalUnit(raw.data, raw.size, nal) < 0)
    reporter_.warning(kWarningCode, "Invalid startcode emulation prevention found.");
  // LoadNalUnit() sets the header fields before it looks at the payload, so a unit with both
  // defects gives both warnings.
  if (nal.forbiddenBit) {
    nal.length = 0;
    reporter_.warning(kWarningCode, "Found NALU with forbidden_bit set");
  }
  return nal.length;
}

void NalReader::Seek(int64_t position) {
  position = std::max<int64_t>(position, 0);
  ended_ = false;
  // The upper bound is inclusive because the source already stands at the window's end: with 500
  // bytes held from offset 1000, targets 1000 to 1500 need no new read.
  if (position >= windowPosition_ && position <= windowPosition_ + static_cast<int64_t>(end_)) {
    pos_ = static_cast<size_t>(position - windowPosition_);
  } else {
    if (source_.fd >= 0 && ::lseek(source_.fd, static_cast<off_t>(position), SEEK_SET) < 0)
      FailF(kMacroblockModeCode, "Cannot seek to %lld in the input file",
            static_cast<long long>(position));
    // Bytes in memory end where a file would: reads past the end find nothing.
    bytesPosition_ =
        static_cast<size_t>(std::min(position, static_cast<int64_t>(source_.bytes.size())));
    windowPosition_ = position;
    pos_ = end_ = 0;
    fileEnded_ = false;
  }
  Restart();
}

size_t NalReader::ReadMore(size_t keep) {
  // With keep 300, pos_ 400 and end_ 1000, the window ends up with pos_ 100 and end_ 700 while
  // windowPosition_ grows by 300, so Tell() is unchanged.
  if (keep > 0) {
    std::memmove(window_.data(), window_.data() + keep, end_ - keep);
    end_ -= keep;
    pos_ -= keep;
    windowPosition_ += static_cast<int64_t>(keep);
  }
  if (fileEnded_) return 0;
  // At least half a block is free after this, and the window grows when the kept bytes leave less.
  // The resize may move the storage, so pointers into the window do not survive a call.
  if (window_.size() - end_ < kReadBlock / 2) window_.resize(end_ + kReadBlock);
  size_t room = window_.size() - end_;
  // With limit_ 5000 and 600 bytes held from offset 4000, 400 bytes may still be read; once none
  // are left, room is 0 and the loop below reports the end of the file.
  if (limit_ >= 0) {
    const int64_t left = limit_ - windowPosition_ - static_cast<int64_t>(end_);
    room = left <= 0 ? 0 : std::min(room, static_cast<size_t>(left));
  }
  for (;;) {
    const int64_t n = room == 0 ? 0 : ReadInput(window_.data() + end_, room);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return static_cast<size_t>(n);
    }
    // A read interrupted by a signal is repeated; any other error is warned about and then handled
    // as the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      reporter_.warning(kWarningCode,
                        FormatMessage("Cannot read the input file: %s", std::strerror(errno)));
    fileEnded_ = true;
    return 0;
  }
}

bool NalReader::Ensure(size_t bytes) {
  while (end_ - pos_ < bytes) {
    if (ReadMore(pos_) == 0) return false;
  }
  return true;
}

bool NalReader::Skip(int64_t bytes) {
  // Skipping 3000 bytes with 1000 in the window consumes those, empties the window and goes on
  // with 2000, so a long skip does not enlarge it. On failure all input is consumed and AtEof() is
  // true.
  while (static_cast<int64_t>(end_ - pos_) < bytes) {
    bytes -= static_cast<int64_t>(end_ - pos_);
    pos_ = end_;
    if (ReadMore(pos_) == 0) return false;
  }
  pos_ += static_cast<size_t>(bytes);
  return true;
}

}  // namespace kelo
