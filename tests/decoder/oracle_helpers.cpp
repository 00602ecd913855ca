/*
 * Hashes decoded frames with a self-contained MD5 and turns a stream file into a record of
 * pictures, events and messages that tests can compare. DecodeStream drives a Decoder whose two
 * callback interfaces are served by one Recorder, which appends to the DecodedStream being
 * returned. Expected hashes come from the last column of a framemd5 text file, and the hashes of
 * raw YUV files are computed one fixed-size frame at a time.
 */
#include "tests/decoder/oracle_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/yuv_output.h"

namespace kelo::test {

namespace {

constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// K[i] = floor(|sin(i + 1)| * 2^32).
uint32_t Sine(int i) {
  return static_cast<uint32_t>(__builtin_fabs(__builtin_sin(static_cast<double>(i + 1))) *
                               4294967296.0);
}

// The count must lie in 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t Rotate(uint32_t x, uint32_t c) {
  return (x << c) | (x >> (32 - c));
}

// Keeps only a reference, so the DecodedStream must outlive the recorder and the decoder that
// calls it.
class Recorder final : public DecoderListener, public Reporter {
 public:
  explicit Recorder(DecodedStream& out) : out_(out) {}
  void OnNalEvent(const NalEvent& e) override { out_.events.push_back(e); }
  void OnPictureOutput(const OutputFrame& f) override {
    out_.frames.emplace_back();
    AppendYuvPicture(*f.frame, out_.frames.back());
  }
  void warning(int code, std::string_view text) override {
    out_.warnings.push_back(std::to_string(code) + ": " + std::string(text));
  }

 private:
  DecodedStream& out_;
};

}  // namespace

std::string Md5Hex(const uint8_t* data, size_t size) {
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::vector<uint8_t> msg(data, data + size);
  // Taken from the unpadded size, because the trailer must hold the message's own length.
  const uint64_t bits = static_cast<uint64_t>(size) * 8;
  // The padding leaves 8 bytes for the length in the last 64-byte block. A 56-byte message grows
  // to 57 here, is filled to 120 and ends at 128, two blocks.
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 0; i < 8; ++i) msg.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  for (size_t off = 0; off < msg.size(); off += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      const uint8_t* p = &msg[off + 4 * i];
      w[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + Rotate(a + f + Sine(i) + w[g], kShift[i]);
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
  // Each snprintf writes two digits and a terminator that the next one overwrites; the last
  // terminator lands in hex[32].
  char hex[33];
  for (int i = 0; i < 16; ++i)
    std::snprintf(hex + 2 * i, 3, "%02x", (h[i / 4] >> (8 * (i % 4))) & 0xFF);
  return std::string(hex, 32);
}

std::vector<std::string> ReadFrameMd5(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    size_t start = comma + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    out.push_back(line.substr(start));
  }
  return out;
}

std::vector<std::string> FrameMd5s(const std::string& path, size_t frameSize) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  // A non-fatal check: the loop below still hashes the whole frames and leaves out a partial tail.
  // frameSize must not be 0.
  EXPECT_EQ(bytes.size() % frameSize, 0u) << path;
  std::vector<std::string> out;
  for (size_t off = 0; off + frameSize <= bytes.size(); off += frameSize)
    out.push_back(Md5Hex(bytes.data() + off, frameSize));
  return out;
}

DecodedStream DecodeStream(const std::string& path) {
  DecodedStream out;
  Recorder recorder(out);
  Decoder decoder(recorder, recorder);
  int status;
  try {
    decoder.Open(path, 0, nullptr);
    status = decoder.ReadNextSlice();
  } catch (const StreamError& e) {
    // An error this early ends the run with `opened` still false and no attempt to resynchronise.
    out.errors.push_back(e.text);
    return out;
  }
  out.opened = status != kEndOfStream;
  // Returns the step's status or, after a StreamError, that of the first Resynchronise that does
  // not throw, so the decoding loop carries on from there. Each error text is kept in order.
  auto recovering = [&](auto step) {
    try {
      return step();
    } catch (const StreamError& e) {
      out.errors.push_back(e.text);
    }
    for (;;) {
      try {
        return decoder.Resynchronise();
      } catch (const StreamError& e) {
        out.errors.push_back(e.text);
      }
    }
  };
  while (status != kEndOfStream) status = recovering([&] { return decoder.DecodeNextPicture(); });
  recovering([&] {
    decoder.Flush();
    // Gives the lambda a status to return, as `recovering` needs one; the result is unused.
    return kEndOfStream;
  });
  return out;
}

}  // namespace kelo::test
