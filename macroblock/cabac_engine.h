// The CABAC arithmetic decoding engine (9.3.1.2, 9.3.3.2) and its context variables.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "syntax/bit_reader.h"

namespace kelo {

inline constexpr int kCabacContextCount = 1024;
inline constexpr int kCabacTerminateCtxIdx = 276;  // end_of_slice_flag and the I_PCM bin

// A context variable: pStateIdx << 1 | valMPS. Wider than a byte, so that stores to contexts
// cannot alias other data (byte stores may alias anything).
using CabacContext = uint16_t;

// Table 9-44 (rangeTabLPS) and the state transitions of Table 9-45 on the packed state
// (pStateIdx << 1 | valMPS): kCabacNextState[lps << 7 | state] is the packed state after an
// MPS (lps 0) or an LPS (lps 1).
extern const uint8_t kRangeTabLps[64][4];
extern const std::array<uint8_t, 256> kCabacNextState;

// The registers of the arithmetic decoder. `value` holds codIOffset << bitsLeft plus the
// bits read below it; six bytes are appended whenever bitsLeft drops to 0 or below, so that
// most bins read no memory. The byte position lives in the reader's arithmeticPosition, so
// the read position in bits is 8 * arithmeticPosition - bitsLeft. Bytes past the reader's
// length are read as zeros; the engine never leaves its buffer. Hot loops work on a local
// copy, which stays in CPU registers, and store it back.
struct CabacEngine {
  uint32_t range = 510;  // codIRange, 9 bits
  uint64_t value = 0;    // at most 9 + 48 bits
  int bitsLeft = 0;
  BitReader* reader = nullptr;
};

// One arithmetic decoder with the context variables of its slice. The record is a plain
// value: a copy saves the whole decoding state (the MBAFF look-ahead of a skipped top
// macroblock restores such a copy).
struct CabacDecoder {
  CabacEngine engine;
  uint8_t lastPcmSample = 0;                       // repeated when PCM data runs out
  CabacContext contexts[kCabacContextCount] = {};  // by ctxIdx
};

inline int PStateIdx(CabacContext context) {
  return context >> 1;
}
inline int ValMps(CabacContext context) {
  return context & 1;
}

// Initialises the engine at byte reader.arithmeticPosition: reads three bytes, bitsLeft 15,
// range 510. Also used after the samples of an I_PCM macroblock.
void CabacStart(CabacDecoder& d, BitReader& reader);
// Initialises the engine at the slice data: the first byte boundary at or after
// reader.bitOffset (the position after the slice header or cabac_alignment_one_bits).
void CabacStartSliceData(CabacDecoder& d, BitReader& reader);

// Read position in bits from the start of the reader's buffer: 8 * bytePos - bitsLeft.
// Nine bits behind the start byte right after initialisation.
inline int CabacBitPosition(const CabacDecoder& d) {
  return 8 * d.engine.reader->arithmeticPosition - d.engine.bitsLeft;
}

inline constexpr int kCabacAppendBytes = 6;

// Appends the next six bytes to value (zeros past the end of the data).
inline void CabacAppendBytes(CabacEngine& e) {
  BitReader& r = *e.reader;
  const int pos = r.arithmeticPosition;
  uint64_t next = 0;
  if (pos + 8 <= r.length) [[likely]] {
    std::memcpy(&next, r.buffer + pos, sizeof next);
    if constexpr (std::endian::native == std::endian::little) next = __builtin_bswap64(next);
    next >>= 64 - 8 * kCabacAppendBytes;
  } else {
    for (int i = pos; i < pos + kCabacAppendBytes; ++i)
      next = next << 8 | (i < r.length ? r.buffer[i] : 0u);
  }
  e.value = (e.value << (8 * kCabacAppendBytes)) | next;
  e.bitsLeft += 8 * kCabacAppendBytes;
  r.arithmeticPosition = pos + kCabacAppendBytes;
}

// DecodeDecision (9.3.3.2.1) with a context variable. The MPS path, the common one in real
// streams, ends early when no renormalisation is needed.
[[gnu::always_inline]] inline int CabacDecodeBin(CabacEngine& e, CabacContext& context) {
  const unsigned state = context;
  const uint32_t rangeLps = kRangeTabLps[state >> 1][(e.range >> 6) & 3];
  e.range -= rangeLps;
  const uint64_t scaledRange = uint64_t{e.range} << e.bitsLeft;
  if (e.value < scaledRange) {
    context = kCabacNextState[state];
    if (e.range >= 256) return static_cast<int>(state & 1);
    e.range <<= 1;
    --e.bitsLeft;
  } else {
    e.value -= scaledRange;
    context = kCabacNextState[128 | state];
    const int shift = std::countl_zero(rangeLps) - 23;  // renormalisation to 9 bits
    e.range = rangeLps << shift;
    e.bitsLeft -= shift;
    if (e.bitsLeft <= 0) CabacAppendBytes(e);
    return static_cast<int>(state & 1) ^ 1;
  }
  if (e.bitsLeft <= 0) CabacAppendBytes(e);
  return static_cast<int>(state & 1);
}
[[gnu::always_inline]] inline int CabacDecodeBin(CabacDecoder& d, int ctxIdx) {
  return CabacDecodeBin(d.engine, d.contexts[ctxIdx]);
}

// DecodeBypass (9.3.3.2.3), without a branch on the bin: bypass bins (signs, Exp-Golomb
// suffixes) are close to random.
[[gnu::always_inline]] inline int CabacDecodeBypass(CabacEngine& e) {
  if (--e.bitsLeft <= 0) CabacAppendBytes(e);
  const uint64_t scaledRange = uint64_t{e.range} << e.bitsLeft;
  const uint64_t oneMask =
      static_cast<uint64_t>(static_cast<int64_t>(scaledRange - 1 - e.value) >> 63);
  e.value -= scaledRange & oneMask;
  return static_cast<int>(oneMask & 1);
}
[[gnu::always_inline]] inline int CabacDecodeBypass(CabacDecoder& d) {
  return CabacDecodeBypass(d.engine);
}

// DecodeTerminate (9.3.3.2.4): end_of_slice_flag and the I_PCM bin of mb_type.
int CabacDecodeTerminate(CabacDecoder& d);

// One pcm sample byte of an I_PCM macroblock. The first call hands the whole bytes still
// held in value back to the stream, so the samples start at the byte after the last one
// the engine consumed. At the end of the data the previous sample is returned again.
// Call CabacStart after the last sample.
uint8_t CabacReadPcmByte(CabacDecoder& d);
// Moves the reader's bit position to the byte the arithmetic decoder would read next, where
// pcm samples wider than 8 bits are read with ReadBits.
void CabacAlignForPcm(CabacDecoder& d);

}  // namespace kelo
