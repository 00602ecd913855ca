#include "macroblock/cabac_test_encoder.h"

#include <algorithm>
#include <iterator>

namespace kelo {

CabacTestEncoder::CabacTestEncoder(const uint8_t (&contexts)[kCabacContextCount]) {
  std::copy(std::begin(contexts), std::end(contexts), contexts_);
  Init();
}

void CabacTestEncoder::Init() {  // 9.3.4.1
  low_ = 0;
  range_ = 510;
  firstBitFlag_ = true;
  bitsOutstanding_ = 0;
}

void CabacTestEncoder::EncodeDecision(int ctxIdx, int bin) {  // 9.3.4.2
  uint8_t& context = contexts_[ctxIdx];
  const int pStateIdx = context >> 1;
  const uint32_t rangeLps = kRangeTabLps[pStateIdx][(range_ >> 6) & 3];
  range_ -= rangeLps;
  if (bin != (context & 1)) {
    low_ += range_;
    range_ = rangeLps;
    context = kCabacStateAfterLps[context];
  } else {
    context = kCabacStateAfterMps[context];
  }
  RenormE();
}

void CabacTestEncoder::EncodeBypass(int bin) {  // 9.3.4.4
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
      low_ -= 256;
      ++bitsOutstanding_;
    }
    range_ <<= 1;
    low_ <<= 1;
  }
}

void CabacTestEncoder::PutBit(int bit) {
  if (firstBitFlag_) firstBitFlag_ = false;
  else WriteBit(bit);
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

PaddedReader::PaddedReader(const std::vector<uint8_t>& data, uint8_t paddingByte) : storage(data) {
  storage.resize(data.size() + kBitReaderPadding, paddingByte);
  reader.buffer = storage.data();
  reader.length = reader.payloadLength = static_cast<int>(data.size());
}

}  // namespace kelo
