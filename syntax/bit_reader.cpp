/*
 * Sets a reader's bounds and position for a new RBSP, and raises the errors the header's inline
 * readers run into.
 */
#include "syntax/bit_reader.h"

#include "base/errors.h"

namespace kelo {

void BitReader::Attach(const uint8_t* data, int rbspLength, int64_t startInFile,
                       const std::vector<int>* emulation) {
  buffer = data;
  // Dropping trailing zero bytes leaves the stop bit in the last byte, where MoreRbspData looks:
  // 65 80 00 00 gives 2.
  payloadLength = RbspPayloadLength(data, rbspLength);
  length = payloadLength;
  bitOffset = 0;
  arithmeticPosition = 0;
  dataLost = 0;
  fileStart = startInFile;
  // Only the pointer is kept, so the list must outlive its use here.
  emulationList = emulation;
  emulationPassed = 0;
}

int RbspPayloadLength(const uint8_t* data, int rbspLength) {
  int n = rbspLength;
  while (n > 0 && data[n - 1] == 0) --n;
  return n;
}

void FailEmptyBitReader() {
  Fail(kSyntaxCode, "buffer is empty");
}

void FailBitReaderOverflow() {
  Fail(kSyntaxCode, "buffer overflow");
}

void FailCodedBlockPattern(uint32_t codeNum) {
  FailF(kSyntaxCode, "coded_block_pattern code number %u is out of range", codeNum);
}

}  // namespace kelo
