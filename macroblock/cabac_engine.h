// The CABAC arithmetic decoding engine (9.3.1.2, 9.3.3.2) and its context variables.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "syntax/bit_reader.h"

namespace kelo {

inline constexpr int kCabacContextCount = 1024;
inline constexpr int kCabacTerminateCtxIdx = 276;  // end_of_slice_flag and the I_PCM bin

// Table 9-44 (rangeTabLPS) and the state transitions of Table 9-45 on the packed state
// (pStateIdx << 1 | valMPS): the packed state after an MPS and after an LPS.
extern const uint8_t kRangeTabLps[64][4];
extern const std::array<uint8_t, 128> kCabacStateAfterMps;
extern const std::array<uint8_t, 128> kCabacStateAfterLps;

// One arithmetic decoder with the context variables of its slice. Register layout:
// `value` holds codIOffset << bitsLeft plus the bits read below it; two bytes are appended
// whenever bitsLeft drops to 0 or below. The byte position lives in the reader's
// arithmeticPosition, so the read position in bits is 8 * arithmeticPosition - bitsLeft.
// Bytes past the reader's length are read as zeros; the decoder never leaves its buffer.
// The record is a plain value: copying it saves the whole decoding state (the MBAFF
// look-ahead of a skipped top macroblock restores such a copy).
struct CabacDecoder {
  uint32_t range = 510;  // codIRange, 9 bits
  uint32_t value = 0;
  int bitsLeft = 0;
  BitReader* reader = nullptr;
  uint8_t lastPcmSample = 0;                   // repeated when PCM data runs out
  uint8_t contexts[kCabacContextCount] = {};   // by ctxIdx: pStateIdx << 1 | valMPS
};

inline int PStateIdx(uint8_t context) { return context >> 1; }
inline int ValMps(uint8_t context) { return context & 1; }

// Initialises the engine at byte reader.arithmeticPosition: reads three bytes, bitsLeft 15,
// range 510. Also used after the samples of an I_PCM macroblock.
void CabacStart(CabacDecoder& d, BitReader& reader);
// Initialises the engine at the slice data: the first byte boundary at or after
// reader.bitOffset (the position after the slice header or cabac_alignment_one_bits).
void CabacStartSliceData(CabacDecoder& d, BitReader& reader);

// Read position in bits from the start of the reader's buffer: 8 * bytePos - bitsLeft.
// Nine bits behind the start byte right after initialisation.
inline int CabacBitPosition(const CabacDecoder& d) {
  return 8 * d.reader->arithmeticPosition - d.bitsLeft;
}

// Appends the next two bytes to value (zeros past the end of the data).
void CabacAppendTailBytes(CabacDecoder& d);
inline void CabacAppendBytes(CabacDecoder& d) {
  BitReader& r = *d.reader;
  const int pos = r.arithmeticPosition;
  if (pos + 2 > r.length) {
    CabacAppendTailBytes(d);
    return;
  }
  d.value = (d.value << 16) | (static_cast<uint32_t>(r.buffer[pos]) << 8) | r.buffer[pos + 1];
  d.bitsLeft += 16;
  r.arithmeticPosition = pos + 2;
}

// DecodeDecision (9.3.3.2.1) with the context variable ctxIdx.
inline int CabacDecodeBin(CabacDecoder& d, int ctxIdx) {
  uint8_t& context = d.contexts[ctxIdx];
  const unsigned state = context;
  const uint32_t rangeLps = kRangeTabLps[state >> 1][(d.range >> 6) & 3];
  d.range -= rangeLps;
  const uint32_t scaledRange = d.range << d.bitsLeft;
  int bin;
  if (d.value < scaledRange) {
    bin = static_cast<int>(state & 1);
    context = kCabacStateAfterMps[state];
    if (d.range >= 256) return bin;
    d.range <<= 1;
    --d.bitsLeft;
  } else {
    d.value -= scaledRange;
    bin = static_cast<int>(state & 1) ^ 1;
    context = kCabacStateAfterLps[state];
    const int shift = std::countl_zero(rangeLps) - 23;  // leading zeros of rangeLps in 9 bits
    d.range = rangeLps << shift;
    d.bitsLeft -= shift;
  }
  if (d.bitsLeft <= 0) CabacAppendBytes(d);
  return bin;
}

// DecodeBypass (9.3.3.2.3).
inline int CabacDecodeBypass(CabacDecoder& d) {
  if (--d.bitsLeft <= 0) CabacAppendBytes(d);
  const uint32_t scaledRange = d.range << d.bitsLeft;
  if (d.value >= scaledRange) {
    d.value -= scaledRange;
    return 1;
  }
  return 0;
}

// DecodeTerminate (9.3.3.2.4): end_of_slice_flag and the I_PCM bin of mb_type.
int CabacDecodeTerminate(CabacDecoder& d);

// One pcm sample byte of an I_PCM macroblock. The first call hands the whole bytes still
// held in value back to the stream, so the samples start at the byte after the last one
// the engine consumed. At the end of the data the previous sample is returned again.
// Call CabacStart after the last sample.
uint8_t CabacReadPcmByte(CabacDecoder& d);

}  // namespace kelo
