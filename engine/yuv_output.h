// The YUV output: every picture written is appended as raw planar YUV (luma, then Cb, then
// Cr, uncropped, no header), 8-bit samples, or 16-bit little-endian words for streams above 8
// bits. A 4:0:0 picture gets neutral 4:2:0 chroma planes (every sample 128, or 2^(BitDepth - 1)),
// as common tools expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/decoded_picture.h"

namespace kelo {

// Hands the bytes the YUV output writes for `picture` to `write` in order, as runs taken
// straight from the planes: a whole plane when its rows are contiguous, else row by row.
void ForEachYuvSpan(const DecodedPicture& picture,
                    const std::function<void(const void* data, size_t bytes)>& write);
// The count of bytes ForEachYuvSpan hands on for `picture`, from its sizes alone (a picture
// without samples has them too).
int64_t YuvPictureBytes(const DecodedPicture& picture);
// Appends the bytes the YUV output writes for `picture` to `out`.
void AppendYuvPicture(const DecodedPicture& picture, std::vector<uint8_t>& out);

class YuvOutput {
 public:
  YuvOutput() = default;
  ~YuvOutput();
  YuvOutput(const YuvOutput&) = delete;
  YuvOutput& operator=(const YuvOutput&) = delete;

  // Creates or truncates `path` (readable and writable by the owner). False, and the output
  // stays closed, when it cannot be created. An open output is closed first.
  bool Open(const std::string& path);
  void Close();
  bool isOpen() const { return fd_ >= 0; }
  // Empty while closed.
  const std::string& path() const { return path_; }

  // Appends the picture's planes; nothing while closed or for a non-existing frame. Write
  // errors are not reported.
  void Write(const DecodedPicture& picture);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace kelo
