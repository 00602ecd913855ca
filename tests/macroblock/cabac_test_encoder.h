// Test-only CABAC arithmetic encoder after the informative encoder of 9.3.4, with the
// binarisations needed to build syntax element and residual block fixtures.
#pragma once

#include <cstdint>
#include <vector>

#include "macroblock/cabac_engine.h"
#include "syntax/bit_reader.h"

namespace kelo {

class CabacTestEncoder {
 public:
  // Starts with the given context states (pStateIdx << 1 | valMPS).
  explicit CabacTestEncoder(const uint8_t (&contexts)[kCabacContextCount]);

  void EncodeDecision(int ctxIdx, int bin);
  void EncodeBypass(int bin);
  void EncodeTerminate(int bin);  // bin 1 flushes the engine (9.3.4.5)

  // After EncodeTerminate(1) of an I_PCM mb_type: pcm_alignment_zero_bits, the sample bytes
  // and the re-initialisation of the engine.
  void WritePcmSamples(const std::vector<uint8_t>& samples);

  // end_of_slice_flag 1 and the alignment bits; returns the slice data bytes.
  std::vector<uint8_t> Finish();

  int bitCount() const { return bitCount_; }
  const uint8_t* contexts() const { return contexts_; }

 private:
  void Init();
  void RenormE();
  void PutBit(int bit);
  void WriteBit(int bit);

  uint8_t contexts_[kCabacContextCount];
  uint32_t low_ = 0;
  uint32_t range_ = 510;
  int bitsOutstanding_ = 0;
  bool firstBitFlag_ = true;
  std::vector<uint8_t> bytes_;
  int bitCount_ = 0;
};

// A reader over bytes followed by the zero padding every BitReader buffer needs.
struct PaddedReader {
  explicit PaddedReader(const std::vector<uint8_t>& data, uint8_t paddingByte = 0);
  std::vector<uint8_t> storage;
  BitReader reader;
};

}  // namespace kelo
