// Lookup structures of the CAVLC code tables (Tables 9-5, 9-7 to 9-10).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace kelo {

inline constexpr int kVlcMaxLength = 16;       // longest code word of every table
inline constexpr int kVlcLookupCapacity = 72;  // entries of the largest table

// A prefix code decoded from a 16-bit window in two steps: the number of leading zeros lz
// picks a row, the suffixBits[lz] bits after the first 1 bit pick the entry. Codes made of
// zeros only fill the rows of every lz at or above their length.
struct VlcLookup {
  uint8_t suffixBits[kVlcMaxLength + 1];
  uint8_t first[kVlcMaxLength + 1];      // index of the row's first entry
  uint16_t entries[kVlcLookupCapacity];  // value << 5 | code length; 0: no code word
};

inline constexpr int kVlcLengthBits = 5;

// Entry of the code word at the top of `window` (the next 16 bits, most significant first);
// 0 when the bits start no code word.
inline unsigned VlcLookupEntry(const VlcLookup& table, uint32_t window) {
  const int lz = std::countl_zero(window) - 16;  // 0..16
  const int bits = table.suffixBits[lz];
  const uint32_t suffix = ((window << (lz + 1)) & 0xFFFFu) >> (16 - bits);  // 0 if bits == 0
  return table.entries[table.first[lz] + suffix];
}
inline int VlcLength(unsigned entry) {
  return static_cast<int>(entry & ((1u << kVlcLengthBits) - 1));
}
inline int VlcValue(unsigned entry) {
  return static_cast<int>(entry >> kVlcLengthBits);
}

// coeff_token by nC class: 0 (0 <= nC < 2), 1 (2 <= nC < 4), 2 (4 <= nC < 8), 3 (8 <= nC),
// 4 (nC == -1), 5 (nC == -2). Value: TotalCoeff << 2 | TrailingOnes.
extern const std::array<VlcLookup, 6> kCoeffTokenLookup;
// total_zeros by tzVlcIndex - 1: 4x4 blocks, chroma DC 2x2 (4:2:0) and 2x4 (4:2:2).
extern const std::array<VlcLookup, 15> kTotalZeros4x4Lookup;
extern const std::array<VlcLookup, 3> kTotalZeros2x2Lookup;
extern const std::array<VlcLookup, 7> kTotalZeros2x4Lookup;
// run_before by Min( zerosLeft, 7 ) - 1.
extern const std::array<VlcLookup, 7> kRunBeforeLookup;

}  // namespace kelo
