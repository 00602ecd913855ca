// Test-only CABAC arithmetic encoder after the informative encoder of 9.3.4, with the
// binarisations needed to build syntax element and residual block fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "macroblock/cabac_engine.h"
#include "syntax/bit_reader.h"

namespace kelo {

class CabacTestEncoder {
 public:
  // Starts with the given context states (pStateIdx << 1 | valMPS).
  explicit CabacTestEncoder(const CabacContext (&contexts)[kCabacContextCount]);

  void EncodeDecision(int ctxIdx, int bin);
  void EncodeBypass(int bin);
  void EncodeTerminate(int bin);  // bin 1 flushes the engine (9.3.4.5)

  // After EncodeTerminate(1) of an I_PCM mb_type: pcm_alignment_zero_bits, the sample bytes
  // and the re-initialisation of the engine.
  void WritePcmSamples(const std::vector<uint8_t>& samples);

  // end_of_slice_flag 1 and the alignment bits; returns the slice data bytes.
  std::vector<uint8_t> Finish();

  int bitCount() const { return bitCount_; }
  const CabacContext* contexts() const { return contexts_; }

 private:
  void Init();
  void RenormE();
  void PutBit(int bit);
  void WriteBit(int bit);

  CabacContext contexts_[kCabacContextCount];
  uint32_t low_ = 0;
  uint32_t range_ = 510;
  int bitsOutstanding_ = 0;
  bool firstBitFlag_ = true;
  std::vector<uint8_t> bytes_;
  int bitCount_ = 0;
};

// Bins for EncodeBins: (ctxIdx, value), with kBinBypass or kCabacTerminateCtxIdx as ctxIdx for
// bypass and terminate bins.
inline constexpr int kBinBypass = -1;
using BinList = std::vector<std::pair<int, int>>;

// Bin values (a string of 0 and 1, blanks ignored) on the first contexts of a list.
BinList Bins(const std::string& values, const std::vector<int>& contexts);
BinList operator+(BinList a, const BinList& b);

struct EncodedBins {
  std::vector<uint8_t> data;  // slice data ending with end_of_slice_flag 1
  std::vector<CabacContext> contextsAfter;
  bool pcm = false;  // the bins end with an I_PCM bin; one sample 0x5A follows
};
// Encodes the bins on the given context states. When the last bin is a terminate bin of
// value 1 (I_PCM), one pcm sample 0x5A and the re-initialisation follow.
EncodedBins EncodeBins(const CabacContext (&contexts)[kCabacContextCount], const BinList& bins);

// residual_block_cabac (7.3.5.3.3) of coeffLevel[0 .. maxNumCoeff-1], with the contexts of
// Table 9-34, 9-40, 9-43 and 9.3.3.1.3 written out from the standard's text.
// codedBlockFlagCtxIdxInc < 0: no coded_block_flag.
void EncodeResidualBlock(CabacTestEncoder& e, int ctxBlockCat, int codedBlockFlagCtxIdxInc,
                         bool fieldCoded, int startIdx, int endIdx, int maxNumCoeff,
                         const int* coeffLevel);

// A reader over bytes followed by the zero padding every BitReader buffer needs.
struct PaddedReader {
  explicit PaddedReader(const std::vector<uint8_t>& data, uint8_t paddingByte = 0);
  std::vector<uint8_t> storage;
  BitReader reader;
};

}  // namespace kelo
