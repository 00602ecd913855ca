/*
 * Encodes bins into a CABAC bitstream and turns bin lists and coefficient arrays into calls of
 * that encoder. Decision, bypass and terminate bins narrow or shift the interval held in low_ and
 * range_, and settled bits leave through PutBit() and WriteBit() into bytes_. Context states adapt
 * along the way, so bins must be encoded in exactly the order the reader decodes them. Finish()
 * closes the data and is the last call on an encoder.
 */
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "macroblock/cabac_test_encoder.h"

namespace kelo {

CabacTestEncoder::CabacTestEncoder(const CabacContext (&contexts)[kCabacContextCount]) {
  std::copy(std::begin(contexts), std::end(contexts), contexts_);
  Init();
}

// Restarts the arithmetic engine only. contexts_ and bytes_ stay, because after PCM samples the
// slice continues with its adapted states in the same byte stream.
void CabacTestEncoder::Init() {  // 9.3.4.1
  low_ = 0;
  range_ = 510;
  firstBitFlag_ = true;
  bitsOutstanding_ = 0;
}

void CabacTestEncoder::EncodeDecision(int ctxIdx, int bin) {  // 9.3.4.2
  CabacContext& context = contexts_[ctxIdx];
  const int pStateIdx = context >> 1;
  // range_ is between 256 and 510 here, so bits 6 and 7 name its quarter: 510 >> 6 = 7, and 7 & 3
  // = 3.
  const uint32_t rangeLps = kRangeTabLps[pStateIdx][(range_ >> 6) & 3];
  range_ -= rangeLps;
  if (bin != (context & 1)) {
    // The less probable value takes the upper part of the interval; its state transitions are the
    // table entries from 128 on.
    low_ += range_;
    range_ = rangeLps;
    context = kCabacNextState[128 | context];
  } else {
    context = kCabacNextState[context];
  }
  RenormE();
}

void CabacTestEncoder::EncodeBypass(int bin) {  // 9.3.4.4
  // Doubling low_ replaces halving range_, so the limits are twice those of RenormE() and no
  // renormalisation follows.
  low_ <<= 1;
  if (bin) low_ += range_;
  if (low_ >= 1024) {
    PutBit(1);
    low_ -= 1024;
  } else if (low_ < 512) {
    PutBit(0);
  } else {
    low_ -= 512;
    ++bitsOutstanding_;
  }
}

void CabacTestEncoder::EncodeTerminate(int bin) {  // 9.3.4.5
  range_ -= 2;
  if (!bin) {
    RenormE();
    return;
  }
  low_ += range_;
  // A range of 2 makes RenormE() shift seven times before the remaining bits of low_ are written.
  // The closing 1 serves as the rbsp_stop_one_bit when the slice ends here.
  range_ = 2;  // EncodeFlush
  RenormE();
  PutBit((low_ >> 9) & 1);
  WriteBit((low_ >> 8) & 1);
  WriteBit(1);
}

void CabacTestEncoder::RenormE() {  // 9.3.4.3
  while (range_ < 256) {
    if (low_ < 256) {
      PutBit(0);
    } else if (low_ >= 512) {
      low_ -= 512;
      PutBit(1);
    } else {
      // low_ is in the middle, so this bit is still open; it is counted and later written as the
      // opposite of the next settled bit.
      low_ -= 256;
      ++bitsOutstanding_;
    }
    range_ <<= 1;
    low_ <<= 1;
  }
}

void CabacTestEncoder::PutBit(int bit) {
  // The first bit after Init() carries no information and is dropped. Later, with two bits
  // outstanding, a 1 writes 1 0 0.
  if (firstBitFlag_)
    firstBitFlag_ = false;
  else
    WriteBit(bit);
  for (; bitsOutstanding_ > 0; --bitsOutstanding_) WriteBit(1 - bit);
}

void CabacTestEncoder::WriteBit(int bit) {
  if (bitCount_ % 8 == 0) bytes_.push_back(0);
  if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bitCount_ % 8));
  ++bitCount_;
}

void CabacTestEncoder::WritePcmSamples(const std::vector<uint8_t>& samples) {
  while (bitCount_ % 8 != 0) WriteBit(0);
  for (uint8_t sample : samples)
    for (int i = 7; i >= 0; --i) WriteBit((sample >> i) & 1);
  Init();
}

std::vector<uint8_t> CabacTestEncoder::Finish() {
  EncodeTerminate(1);
  while (bitCount_ % 8 != 0) WriteBit(0);
  return bytes_;
}

namespace {

// Table 9-43: ctxIdxInc of 8x8 blocks by levelListIdx.
constexpr int kSig8x8Frame[63] = {0,  1,  2,  3,  4,  5,  5,  4, 4,  3,  3,  4,  4,  4,  5, 5,
                                  4,  4,  4,  4,  3,  3,  6,  7, 7,  7,  8,  9,  10, 9,  8, 7,
                                  7,  6,  11, 12, 13, 11, 6,  7, 8,  9,  14, 10, 9,  8,  6, 11,
                                  12, 13, 11, 6,  9,  14, 10, 9, 11, 12, 13, 11, 14, 10, 12};
constexpr int kSig8x8Field[63] = {0, 1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7,  8,  4,  5,
                                  6, 9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  11, 12, 11,
                                  9, 9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  13, 13, 9,
                                  9, 10, 10, 8,  13, 13, 9,  9,  10, 10, 14, 14, 14, 14, 14};
constexpr int kLast8x8[63] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                              2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4,
                              4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};
// Table 9-40.
constexpr int kCbfCatOffset[14] = {0, 4, 8, 12, 16, 0, 0, 4, 8, 4, 0, 4, 8, 8};
constexpr int kSigCatOffset[14] = {0, 15, 29, 44, 47, 0, 0, 15, 29, 0, 0, 15, 29, 0};
constexpr int kAbsCatOffset[14] = {0, 10, 20, 30, 39, 0, 0, 10, 20, 0, 0, 10, 20, 0};

bool Is8x8(int cat) {
  return cat == 5 || cat == 9 || cat == 13;
}

// ctxIdxOffset of Table 9-34 for the block groups: ctxBlockCat < 5, == 5, 5 < cat < 9,
// 9 < cat < 13, == 9, == 13.
int OffsetByCat(int cat, int below5, int is5, int cb, int cr, int is9, int is13) {
  if (cat < 5) return below5;
  if (cat == 5) return is5;
  if (cat == 9) return is9;
  if (cat == 13) return is13;
  return cat < 9 ? cb : cr;
}

int SigInc(int cat, bool field, int i, int numC8x8) {
  // Chroma DC: with 8 coefficients (4:2:2) numC8x8 is 2, so i = 3 gives 1 and i = 5 gives 2.
  if (cat == 3) return std::min(i / numC8x8, 2);
  if (Is8x8(cat)) return field ? kSig8x8Field[i] : kSig8x8Frame[i];
  return i;
}

int LastInc(int cat, int i, int numC8x8) {
  if (cat == 3) return std::min(i / numC8x8, 2);
  return Is8x8(cat) ? kLast8x8[i] : i;
}

// Value 11 with k = 0 takes off 1, 2 and 4 with a 1 bin each, then writes 0 and the remaining 4 in
// three bits: 1110100.
void EncodeExpGolombBypass(CabacTestEncoder& e, int value, int k) {  // Equation 9-6
  while (value >= (1 << k)) {
    e.EncodeBypass(1);
    value -= 1 << k;
    ++k;
  }
  e.EncodeBypass(0);
  while (k--) e.EncodeBypass((value >> k) & 1);
}

}  // namespace

void EncodeResidualBlock(CabacTestEncoder& e, int cat, int cbfInc, bool field, int startIdx,
                         int endIdx, int maxNumCoeff, const int* coeffLevel) {
  const int numC8x8 = maxNumCoeff / 4;
  int last = -1;
  for (int i = startIdx; i <= endIdx; ++i)
    if (coeffLevel[i] != 0) last = i;
  if (cbfInc >= 0) {
    const int base = cat < 5 ? 85 : Is8x8(cat) ? 1012 : cat < 9 ? 460 : 472;
    e.EncodeDecision(base + kCbfCatOffset[cat] + cbfInc, last >= 0);
  }
  if (last < 0) return;
  const int sig = (field ? OffsetByCat(cat, 277, 436, 776, 820, 675, 733)
                         : OffsetByCat(cat, 105, 402, 484, 528, 660, 718)) +
                  kSigCatOffset[cat];
  const int lastBase = (field ? OffsetByCat(cat, 338, 451, 864, 908, 699, 757)
                              : OffsetByCat(cat, 166, 417, 572, 616, 690, 748)) +
                       kSigCatOffset[cat];
  // Stops before endIdx: a scan that gets there has its last coefficient implied, with no flags.
  for (int i = startIdx; i < endIdx; ++i) {
    e.EncodeDecision(sig + SigInc(cat, field, i, numC8x8), coeffLevel[i] != 0);
    if (coeffLevel[i] == 0) continue;
    e.EncodeDecision(lastBase + LastInc(cat, i, numC8x8), i == last);
    if (i == last) break;
  }
  const int abs = OffsetByCat(cat, 227, 426, 952, 982, 708, 766) + kAbsCatOffset[cat];
  int numEq1 = 0;
  int numGt1 = 0;
  // Levels go from the highest index down, and the counts of ones and larger levels seen so far
  // pick the contexts.
  for (int i = last; i >= startIdx; --i) {
    if (coeffLevel[i] == 0) continue;
    const int absMinus1 = std::abs(coeffLevel[i]) - 1;
    // Prefix: TU with cMax 14 (9-23, 9-24), suffix Exp-Golomb k = 0.
    const int ctx0 = abs + (numGt1 != 0 ? 0 : std::min(4, 1 + numEq1));
    const int ctxRest = abs + 5 + std::min(4 - (cat == 3 ? 1 : 0), numGt1);
    // A magnitude of 15 has 14 prefix ones, no closing 0, and suffix value 0.
    const int prefix = std::min(absMinus1, 14);
    for (int b = 0; b < prefix; ++b) e.EncodeDecision(b == 0 ? ctx0 : ctxRest, 1);
    if (prefix < 14)
      e.EncodeDecision(prefix == 0 ? ctx0 : ctxRest, 0);
    else
      EncodeExpGolombBypass(e, absMinus1 - 14, 0);
    e.EncodeBypass(coeffLevel[i] < 0);
    if (absMinus1 == 0)
      ++numEq1;
    else
      ++numGt1;
  }
}

// Blanks use up no context, as the index is bins.size(). More bins than contexts make at() throw;
// surplus contexts are ignored.
BinList Bins(const std::string& values, const std::vector<int>& contexts) {
  BinList bins;
  for (char value : values)
    if (value != ' ') bins.emplace_back(contexts.at(bins.size()), value - '0');
  return bins;
}

BinList operator+(BinList a, const BinList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

EncodedBins EncodeBins(const CabacContext (&contexts)[kCabacContextCount], const BinList& bins) {
  CabacTestEncoder e(contexts);
  for (const auto& [ctx, bin] : bins) {
    if (ctx == kBinBypass)
      e.EncodeBypass(bin);
    else if (ctx == kCabacTerminateCtxIdx)
      e.EncodeTerminate(bin);
    else
      e.EncodeDecision(ctx, bin);
  }
  EncodedBins out;
  out.pcm = !bins.empty() && bins.back() == std::make_pair(kCabacTerminateCtxIdx, 1);
  // Must come before Finish(), whose end_of_slice_flag belongs to the restarted engine.
  if (out.pcm) e.WritePcmSamples({0x5A});
  out.data = e.Finish();
  out.contextsAfter.assign(e.contexts(), e.contexts() + kCabacContextCount);
  return out;
}

// reader points into storage, so the object must stay alive while reading, and a copy would still
// point at the original's bytes. The padding is not counted in length.
PaddedReader::PaddedReader(const std::vector<uint8_t>& data, uint8_t paddingByte) : storage(data) {
  storage.resize(data.size() + kBitReaderPadding, paddingByte);
  reader.buffer = storage.data();
  reader.length = reader.payloadLength = static_cast<int>(data.size());
}

}  // namespace kelo
