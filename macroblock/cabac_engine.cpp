/*
 * Holds the tables and out-of-line operations of the arithmetic decoder; the inline bin decoders
 * of the header work on the same tables and registers. A start call loads the registers from the
 * reader, and bins can then be decoded until the terminate bin gives 1. Before PCM samples, whole
 * bytes read ahead go back to the reader, and the engine must be started again after them.
 */
#include "macroblock/cabac_engine.h"

namespace kelo {

// <generated range_tab_lps>
// clang-format off
// Table 9-44, by pStateIdx and qCodIRangeIdx.
const uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158}, {90, 110, 130, 150}, {85, 104, 123, 142}, {81, 99, 117, 135},
    {77, 94, 111, 128}, {73, 89, 105, 122}, {69, 85, 100, 116}, {66, 80, 95, 110},
    {62, 76, 90, 104}, {59, 72, 86, 99}, {56, 69, 81, 94}, {53, 65, 77, 89},
    {51, 62, 73, 85}, {48, 59, 69, 80}, {46, 56, 66, 76}, {43, 53, 63, 72},
    {41, 50, 59, 69}, {39, 48, 56, 65}, {37, 45, 54, 62}, {35, 43, 51, 59},
    {33, 41, 48, 56}, {32, 39, 46, 53}, {30, 37, 43, 50}, {29, 35, 41, 48},
    {27, 33, 39, 45}, {26, 31, 37, 43}, {24, 30, 35, 41}, {23, 28, 33, 39},
    {22, 27, 32, 37}, {21, 26, 30, 35}, {20, 24, 29, 33}, {19, 23, 27, 31},
    {18, 22, 26, 30}, {17, 21, 25, 28}, {16, 20, 23, 27}, {15, 19, 22, 25},
    {14, 18, 21, 24}, {14, 17, 20, 23}, {13, 16, 19, 22}, {12, 15, 18, 21},
    {12, 14, 17, 20}, {11, 14, 16, 19}, {11, 13, 15, 18}, {10, 12, 15, 17},
    {10, 12, 14, 16}, {9, 11, 13, 15}, {9, 11, 12, 14}, {8, 10, 12, 14},
    {8, 9, 11, 13}, {7, 9, 11, 12}, {7, 9, 10, 12}, {7, 8, 10, 11},
    {6, 8, 9, 11}, {6, 7, 9, 10}, {6, 7, 8, 9}, {2, 2, 2, 2},
};
// clang-format on
// </generated range_tab_lps>

namespace {

// <generated trans_idx>
// clang-format off
// Table 9-45, by pStateIdx.
constexpr uint8_t kTransIdxLps[64] = {
    0, 0, 1, 2, 2, 4, 4, 5, 6, 7, 8, 9, 9, 11, 11, 12,
    13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
    24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
    33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};
// State 62 maps to itself, so a run of MPS saturates there; 63 is reached from no other state and
// never left.
constexpr uint8_t kTransIdxMps[64] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
    49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 62, 63,
};
// clang-format on
// </generated trans_idx>

// Equation 9-27 on the packed state pStateIdx << 1 | valMPS, after an MPS (first half) and
// after an LPS (second half).
constexpr std::array<uint8_t, 256> BuildNextState() {
  std::array<uint8_t, 256> next{};
  for (int state = 0; state < 128; ++state) {
    const int pStateIdx = state >> 1;
    const int valMps = state & 1;
    next[state] = static_cast<uint8_t>(kTransIdxMps[pStateIdx] << 1 | valMps);
    // An LPS in state 0 swaps the MPS instead of lowering the state: packed 0 becomes 1, and 1
    // becomes 0.
    const int valMpsAfterLps = pStateIdx == 0 ? 1 - valMps : valMps;
    next[128 + state] = static_cast<uint8_t>(kTransIdxLps[pStateIdx] << 1 | valMpsAfterLps);
  }
  return next;
}

uint32_t ByteAt(const BitReader& r, int pos) {
  return pos < r.length ? r.buffer[pos] : 0u;
}

}  // namespace

constexpr std::array<uint8_t, 256> kCabacNextState = BuildNextState();

void CabacStart(CabacDecoder& d, BitReader& reader) {
  CabacEngine& e = d.engine;
  e.reader = &reader;
  const int pos = reader.arithmeticPosition;
  // Of these 24 bits the upper 9 are the offset and the lower 15 are read ahead, hence bitsLeft
  // 15.
  e.value = ByteAt(reader, pos) << 16 | ByteAt(reader, pos + 1) << 8 | ByteAt(reader, pos + 2);
  reader.arithmeticPosition = pos + 3;
  e.bitsLeft = 15;
  e.range = 510;
}

void CabacStartSliceData(CabacDecoder& d, BitReader& reader) {
  // Rounds up to a whole byte: bitOffset 17 gives byte 3, while 16 stays at byte 2.
  reader.arithmeticPosition = (reader.bitOffset + 7) >> 3;
  CabacStart(d, reader);
}

int CabacDecodeTerminate(CabacDecoder& d) {
  CabacEngine& e = d.engine;
  e.range -= 2;
  // A 1 returns without renormalising, so no further bin may be decoded before a new start.
  if (e.value >= uint64_t{e.range} << e.bitsLeft) return 1;
  if (e.range < 256) {
    e.range <<= 1;
    // One shift is enough: range was at least 256 on entry, so at worst 254 becomes 508.
    if (--e.bitsLeft <= 0) CabacAppendBytes(e);
  }
  return 0;
}

namespace {

// Gives back the whole bytes the engine has read ahead of its position.
void RewindWholeBytes(CabacEngine& e) {
  BitReader& r = *e.reader;
  // The bit position does not change: byte 10 with bitsLeft 20 becomes byte 8 with bitsLeft 4,
  // both bit 60.
  while (e.bitsLeft > 7) {
    e.value >>= 8;
    e.bitsLeft -= 8;
    --r.arithmeticPosition;
  }
}

}  // namespace

void CabacAlignForPcm(CabacDecoder& d) {
  RewindWholeBytes(d.engine);
  BitReader& r = *d.engine.reader;
  r.bitOffset = 8 * r.arithmeticPosition;
}

uint8_t CabacReadPcmByte(CabacDecoder& d) {
  CabacEngine& e = d.engine;
  BitReader& r = *e.reader;
  // Does nothing from the second sample on, as bitsLeft is then already 7 or less.
  RewindWholeBytes(e);
  if (r.arithmeticPosition < r.length) d.lastPcmSample = r.buffer[r.arithmeticPosition++];
  return d.lastPcmSample;
}

}  // namespace kelo
