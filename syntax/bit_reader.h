// Reading of the syntax element descriptors of an RBSP (u(n), i(n), ue(v), se(v), me(v)).
//
// The reader keeps no cache between reads: each read loads the 64-bit big-endian word that
// starts at the byte holding the current bit, so callers may move `bitOffset` themselves
// (byte alignment, the arithmetic decoder's start) without invalidating anything.
//
// Bounds (identical to a bit-by-bit reader):
// - u(n) fails when bitOffset / 8 + (n + bitOffset % 8) / 8 > length; it then returns 0 and
//   does not move. The rule lets a read end up to 7 bits behind the last byte.
// - ue(v) with L = leadingZeros + 1 fails when (byte of the first 1 bit) + (L + 6) / 8 >
//   length, and also when L > 32 (the code number would not fit 32 bits); it then returns 0
//   and does not move. The rule lets a code end up to 8 bits behind the last byte.
// A word is loaded only from a byte index <= length, so every load stays inside
// buffer[0, length + kBitReaderPadding); at a byte index above length every read fails.
//
// Header sizes: a header parser takes bitOffset when it starts and again when it ends; the
// difference is the header's size in bits (the standard's headerBitCounter), because every
// read advances bitOffset by exactly the bits it consumed and a failed read moves nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace kelo {

// Bytes that must follow the last RBSP byte in every buffer a BitReader reads; they hold
// zeros, so the 64-bit word loaded at any position a read can reach stays inside the buffer.
inline constexpr int kBitReaderPadding = 8;

struct BitReader {
  int arithmeticPosition = 0;       // byte position used by the arithmetic decoder
  int payloadLength = 0;            // RBSP bytes up to and including the last byte holding a 1 bit
  int bitOffset = 0;                // read position in bits from the start of the buffer
  int length = 0;                   // bound in bytes used by every read (== payloadLength)
  const uint8_t* buffer = nullptr;  // RBSP bytes, followed by kBitReaderPadding zero bytes
  int dataLost = 0;                 // the partition this reader serves was lost
  int64_t fileStart = 0;            // input file offset of buffer[0]
  const std::vector<int>* emulationList = nullptr;  // offsets of removed emulation bytes
  int emulationPassed = 0;  // entries of emulationList before the current position

  // Points the reader at an RBSP (without its NAL header byte). `data` must be followed by
  // kBitReaderPadding zero bytes.
  void Attach(const uint8_t* data, int rbspLength, int64_t startInFile,
              const std::vector<int>* emulation);
};

// payloadLength of an RBSP: bytes up to and including the last nonzero byte.
int RbspPayloadLength(const uint8_t* data, int rbspLength);

// Raises "buffer is empty" (code 200).
[[noreturn]] void FailEmptyBitReader();
// Raises "buffer overflow" (code 200).
[[noreturn]] void FailBitReaderOverflow();
// Raises the error of a coded_block_pattern code number outside Table 9-4 (code 200).
[[noreturn]] void FailCodedBlockPattern(uint32_t codeNum);

namespace bit_reader_detail {

inline void RequireBuffer(const BitReader& r) {
  if (r.buffer == nullptr) [[unlikely]]
    FailEmptyBitReader();
}

// The 64 bits from byte `byte` on, most significant first.
inline uint64_t LoadWord(const uint8_t* buffer, int byte) {
  uint64_t word;
  std::memcpy(&word, buffer + byte, sizeof word);
  return __builtin_bswap64(word);
}

// At least 57 bits from the current bit on, left-aligned.
inline uint64_t PeekWindow(const BitReader& r) {
  return LoadWord(r.buffer, r.bitOffset >> 3) << (r.bitOffset & 7);
}

// Table 9-4, coded_block_pattern by codeNum: chroma_format_idc 1 or 2 (48 entries) and
// chroma_format_idc 0 or 3 (16 entries), intra and inter columns; 16 code numbers a row.
// clang-format off
inline constexpr uint8_t kCbpIntraColour[48] = {
    47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
    16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
    8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
inline constexpr uint8_t kCbpInterColour[48] = {
    0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13,
    14, 6,  9,  31, 35, 37, 42, 44, 33, 34, 36, 40, 39, 43, 45, 46,
    17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};
inline constexpr uint8_t kCbpIntraMono[16] = {
    15, 0,  7,  11, 13, 14, 3,  5,  10, 12, 1,  2,  4,  8,  6,  9};
inline constexpr uint8_t kCbpInterMono[16] = {
    0,  1,  2,  4,  8,  3,  5,  10, 12, 15, 7,  11, 13, 14, 6,  9};
// clang-format on

inline int MapCbp(uint32_t codeNum, int chromaFormatIdc, const uint8_t (&colour)[48],
                  const uint8_t (&mono)[16]) {
  if (chromaFormatIdc == 0 || chromaFormatIdc == 3) {
    if (codeNum >= 16) [[unlikely]]
      FailCodedBlockPattern(codeNum);
    return mono[codeNum];
  }
  if (codeNum >= 48) [[unlikely]]
    FailCodedBlockPattern(codeNum);
  return colour[codeNum];
}

}  // namespace bit_reader_detail

// u(n), 0 <= n <= 32; other n and reads past the end give 0 without moving.
inline uint32_t ReadBits(BitReader& r, int n) {
  bit_reader_detail::RequireBuffer(r);
  if (static_cast<unsigned>(n - 1) >= 32u) return 0;
  if ((r.bitOffset >> 3) + ((n + (r.bitOffset & 7)) >> 3) > r.length) return 0;
  const uint64_t window = bit_reader_detail::PeekWindow(r);
  r.bitOffset += n;
  return static_cast<uint32_t>(window >> (64 - n));
}

// i(n): n bits sign-extended from bit n - 1.
inline int32_t ReadSignedBits(BitReader& r, int n) {
  const uint32_t v = ReadBits(r, n);
  if (n <= 0 || n >= 32) return static_cast<int32_t>(v);
  const uint32_t sign = 1u << (n - 1);
  return static_cast<int32_t>((v ^ sign) - sign);
}

// u(1).
inline bool ReadFlag(BitReader& r) {
  return ReadBits(r, 1) != 0;
}

// ue(v); 0 past the end, position unchanged.
inline uint32_t ReadUe(BitReader& r) {
  bit_reader_detail::RequireBuffer(r);
  const int byte = r.bitOffset >> 3;
  // A first 1 bit behind byte `length` always fails the bound, so nothing is loaded there.
  if (byte > r.length) return 0;
  const uint64_t window = bit_reader_detail::PeekWindow(r);
  if (window == 0) return 0;  // more than 56 leading zeros: L > 32
  const int leadingZeros = __builtin_clzll(window);
  const int L = leadingZeros + 1;
  if (L > 32) return 0;
  const int oneBit = r.bitOffset + leadingZeros;
  if ((oneBit >> 3) + ((L + 6) >> 3) > r.length) return 0;
  const int bits = 2 * L - 1;  // the zeros, the 1 bit and the info bits
  uint64_t code;
  if (bits <= 64 - (r.bitOffset & 7)) {
    code = window >> (64 - bits);  // 1 bit followed by the info bits
  } else {
    const uint64_t rest = bit_reader_detail::LoadWord(r.buffer, oneBit >> 3) << (oneBit & 7);
    code = rest >> (64 - L);
  }
  r.bitOffset += bits;
  return static_cast<uint32_t>(code - 1);
}

// se(v): codeNum 0, 1, 2, 3, 4 give 0, 1, -1, 2, -2.
inline int32_t ReadSe(BitReader& r) {
  const uint32_t k = ReadUe(r);
  const int32_t magnitude = static_cast<int32_t>((static_cast<uint64_t>(k) + 1) / 2);
  return (k & 1) ? magnitude : -magnitude;
}

// me(v) through Table 9-4; chromaFormatIdc 0 or 3 selects the monochrome/4:4:4 column, any
// other value the 4:2:0/4:2:2 one. A code number outside the table raises a code-200 error.
inline int ReadCbpIntra(BitReader& r, int chromaFormatIdc) {
  return bit_reader_detail::MapCbp(ReadUe(r), chromaFormatIdc, bit_reader_detail::kCbpIntraColour,
                                   bit_reader_detail::kCbpIntraMono);
}
inline int ReadCbpInter(BitReader& r, int chromaFormatIdc) {
  return bit_reader_detail::MapCbp(ReadUe(r), chromaFormatIdc, bit_reader_detail::kCbpInterColour,
                                   bit_reader_detail::kCbpInterMono);
}

// prev_intra_pred_mode_flag and rem_intra_pred_mode: -1 (use predicted) or rem mode 0..7.
inline int ReadIntraPredMode(BitReader& r) {
  if (ReadFlag(r)) return -1;
  return static_cast<int>(ReadBits(r, 3));
}

// more_rbsp_data(); raises "buffer overflow" (200) at or past the end.
inline bool MoreRbspData(const BitReader& r) {
  bit_reader_detail::RequireBuffer(r);
  const int byte = r.bitOffset >> 3;
  if (byte >= r.length) FailBitReaderOverflow();
  if (byte < r.length - 1) return true;
  const int bitInByte = r.bitOffset & 7;
  const unsigned rest = (r.buffer[byte] << bitInByte) & 0xFFu;  // current bit first
  if ((rest & 0x80u) == 0) return true;
  return (rest & 0x7Fu) != 0;
}

// The negation of MoreRbspData: the CAVLC slice data loop stops here.
inline bool SliceDataEnds(const BitReader& r) {
  return !MoreRbspData(r);
}

}  // namespace kelo
