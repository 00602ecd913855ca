#include "macroblock/cavlc.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "macroblock/cavlc_tables.h"

namespace kelo {

namespace {

// Longest level_prefix any profile allows (11 + the largest bit depth, 14).
constexpr int kMaxLevelPrefix = 25;

// Read position over the RBSP of a BitReader, kept in a register while a block is read
// and stored back at its end.
struct BitCursor {
  const uint8_t* buffer;
  int length;
  int bitOffset;

  // The next 32 bits, most significant first; zeros past the end of the RBSP. Reads at most
  // 8 bytes from the byte of the read position, which the zero padding behind every buffer
  // covers.
  uint32_t Peek() const {
    const int byte = bitOffset >> 3;
    if (byte >= length) return 0;
    uint64_t word;
    std::memcpy(&word, buffer + byte, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return static_cast<uint32_t>((word << (bitOffset & 7)) >> 32);
  }
  void Skip(int n) { bitOffset += n; }
};

// The coeff_token lookup of an nC (9.2.1).
const VlcLookup& CoeffTokenTable(int nC) {
  if (nC >= 8) return kCoeffTokenLookup[3];
  if (nC >= 4) return kCoeffTokenLookup[2];
  if (nC >= 2) return kCoeffTokenLookup[1];
  if (nC >= 0) return kCoeffTokenLookup[0];
  if (nC == kNcChromaDc420) return kCoeffTokenLookup[4];
  if (nC == kNcChromaDc422) return kCoeffTokenLookup[5];
  Fail(kMacroblockModeCode, "invalid block type");
}

const VlcLookup& TotalZerosTable(int maxNumCoeff, int tzVlcIndex) {
  if (maxNumCoeff == 4) return kTotalZeros2x2Lookup[tzVlcIndex - 1];
  if (maxNumCoeff == 8) return kTotalZeros2x4Lookup[tzVlcIndex - 1];
  return kTotalZeros4x4Lookup[tzVlcIndex - 1];
}

// One level of 9.2.2 from level_prefix and level_suffix; the caller adds the trailing-ones
// adjustment through levelCodeOffset (2 for the first level after fewer than three
// trailing ones).
int32_t ReadLevel(BitCursor& r, int suffixLength, int levelCodeOffset) {
  const uint32_t window = r.Peek();
  const int levelPrefix = std::countl_zero(window);
  int32_t levelCode;
  if (levelPrefix < 14) {
    // The usual case: the suffix of suffixLength bits lies in the same window.
    const uint32_t suffix =
        suffixLength == 0 ? 0 : (window << (levelPrefix + 1)) >> (32 - suffixLength);
    levelCode = (levelPrefix << suffixLength) + static_cast<int32_t>(suffix);
    r.Skip(levelPrefix + 1 + suffixLength);
  } else {
    if (levelPrefix > kMaxLevelPrefix) Fail(kSyntaxCode, "level_prefix out of range");
    r.Skip(levelPrefix + 1);
    int levelSuffixSize = suffixLength;
    if (levelPrefix == 14 && suffixLength == 0) levelSuffixSize = 4;
    if (levelPrefix >= 15) levelSuffixSize = levelPrefix - 3;
    levelCode = std::min(15, levelPrefix) << suffixLength;
    if (levelSuffixSize > 0) {
      levelCode += static_cast<int32_t>(r.Peek() >> (32 - levelSuffixSize));
      r.Skip(levelSuffixSize);
    }
    if (levelPrefix >= 15 && suffixLength == 0) levelCode += 15;
    if (levelPrefix >= 16) levelCode += (1 << (levelPrefix - 3)) - 4096;
  }
  levelCode += levelCodeOffset;
  return (levelCode & 1) == 0 ? (levelCode + 2) >> 1 : (-levelCode - 1) >> 1;
}

}  // namespace

int NcFromNeighbours(bool availableA, int nA, bool availableB, int nB) {
  if (availableA && availableB) return (nA + nB + 1) >> 1;
  if (availableA) return nA;
  if (availableB) return nB;
  return 0;
}

int ReadCavlcResidualBlock(BitReader& reader, int nC, int startIdx, int endIdx, int maxNumCoeff,
                           BlockLevels& levels) {
  if (reader.buffer == nullptr) Fail(kSyntaxCode, "buffer is empty");
  BitCursor r{reader.buffer, reader.length, reader.bitOffset};
  levels.count = 0;
  const int numCoeff = endIdx - startIdx + 1;

  const unsigned token = VlcLookupEntry(CoeffTokenTable(nC), r.Peek() >> 16);
  const int totalCoeff = VlcValue(token) >> 2;
  const int trailingOnes = VlcValue(token) & 3;
  if (token == 0 || totalCoeff > numCoeff)
    Fail(kMinorFaultCode, "Failed to find NumCoeff/TrailingOnes ChromaDC");
  r.Skip(VlcLength(token));
  if (totalCoeff == 0) {
    reader.bitOffset = r.bitOffset;
    return 0;
  }

  // Levels, highest frequency first.
  int32_t* const levelVal = levels.level;
  if (trailingOnes > 0) {
    const uint32_t signs = r.Peek() >> (32 - trailingOnes);
    r.Skip(trailingOnes);
    for (int i = 0; i < trailingOnes; ++i)
      levelVal[i] = (signs >> (trailingOnes - 1 - i)) & 1 ? -1 : 1;
  }
  int suffixLength = totalCoeff > 10 && trailingOnes < 3 ? 1 : 0;
  for (int i = trailingOnes; i < totalCoeff; ++i) {
    const int offset = i == trailingOnes && trailingOnes < 3 ? 2 : 0;
    levelVal[i] = ReadLevel(r, suffixLength, offset);
    if (suffixLength == 0) suffixLength = 1;
    if (std::abs(levelVal[i]) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }

  int zerosLeft = 0;
  if (totalCoeff < numCoeff) {
    const unsigned zeros = VlcLookupEntry(TotalZerosTable(maxNumCoeff, totalCoeff), r.Peek() >> 16);
    if (zeros == 0 || VlcValue(zeros) > numCoeff - totalCoeff) {
      const bool chromaDc = maxNumCoeff == 4 || maxNumCoeff == 8;
      Fail(kSyntaxCode, chromaDc ? "failed to find Total Zeros\n" : "failed to find Total Zeros");
    }
    r.Skip(VlcLength(zeros));
    zerosLeft = VlcValue(zeros);
  }

  // Runs, placing each level from the highest scan position down (9.2.3, 9.2.4).
  int position = startIdx + totalCoeff - 1 + zerosLeft;
  for (int i = 0; i < totalCoeff; ++i) {
    levels.index[i] = static_cast<uint8_t>(position);
    if (i == totalCoeff - 1 || zerosLeft == 0) {
      --position;
      continue;
    }
    const unsigned run =
        VlcLookupEntry(kRunBeforeLookup[std::min(zerosLeft, 7) - 1], r.Peek() >> 16);
    if (run == 0 || VlcValue(run) > zerosLeft) Fail(kSyntaxCode, "failed to find Run\n");
    r.Skip(VlcLength(run));
    zerosLeft -= VlcValue(run);
    position -= 1 + VlcValue(run);
  }
  reader.bitOffset = r.bitOffset;
  levels.count = totalCoeff;
  return totalCoeff;
}

}  // namespace kelo
