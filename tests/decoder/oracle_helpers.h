// Decoding whole streams in tests and comparing them with the reference decoder's per-frame
// MD5s (ffmpeg -f framemd5 of the uncropped pictures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decoder.h"

namespace kelo::test {

// Hex MD5 of a byte string (RFC 1321).
std::string Md5Hex(const uint8_t* data, size_t size);

// The MD5 column of every frame line of a framemd5 file; empty when it cannot be read.
std::vector<std::string> ReadFrameMd5(const std::string& path);

// MD5 of each frame of a raw YUV file of frames of `frameSize` bytes (a file that is not a
// whole number of frames fails the test).
std::vector<std::string> FrameMd5s(const std::string& path, size_t frameSize);

// Every picture of a stream decoded with a Decoder as the YUV output writes it, in output order,
// and the messages the decoder reported on the way.
struct DecodedStream {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::string> errors;    // texts of fatal stream errors (recovered)
  std::vector<std::string> warnings;  // "code: text"
  std::vector<NalEvent> events;
  bool opened = false;
};
DecodedStream DecodeStream(const std::string& path);

}  // namespace kelo::test
