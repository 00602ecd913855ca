// Reading of the syntax element descriptors of an RBSP (u(n), i(n), ue(v), se(v), me(v)).
#pragma once

#include <cstdint>
#include <vector>

namespace kelo {

// Bytes that must follow the last RBSP byte in every buffer a BitReader reads; they hold
// zeros, so reads up to 32 bits past `length` stay inside the buffer.
inline constexpr int kBitReaderPadding = 8;

struct BitReader {
  int arithmeticPosition = 0;  // byte position used by the arithmetic decoder
  int payloadLength = 0;       // RBSP bytes up to and including the last byte holding a 1 bit
  int bitOffset = 0;           // read position in bits from the start of the buffer
  int length = 0;              // bound in bytes used by every read (== payloadLength)
  const uint8_t* buffer = nullptr;  // RBSP bytes, followed by kBitReaderPadding zero bytes
  int dataLost = 0;            // the partition this reader serves was lost
  int fileStart = 0;           // input file offset of buffer[0]
  const std::vector<int>* emulationList = nullptr;  // offsets of removed emulation bytes
  int emulationPassed = 0;     // entries of emulationList before the current position

  // Points the reader at an RBSP (without its NAL header byte). `data` must be followed by
  // kBitReaderPadding zero bytes.
  void Attach(const uint8_t* data, int rbspLength, int startInFile,
              const std::vector<int>* emulation);
};

// payloadLength of an RBSP: bytes up to and including the last nonzero byte.
int RbspPayloadLength(const uint8_t* data, int rbspLength);

uint32_t ReadBits(BitReader& r, int n);        // u(n), 0 <= n <= 32; 0 past the end
int32_t ReadSignedBits(BitReader& r, int n);   // i(n)
bool ReadFlag(BitReader& r);                   // u(1)
uint32_t ReadUe(BitReader& r);                 // ue(v); 0 past the end, position unchanged
int32_t ReadSe(BitReader& r);                  // se(v)
// me(v) through Table 9-4; chromaArrayType selects the column (0 or 3, else 1 and 2).
int ReadCbpIntra(BitReader& r, int chromaArrayType);
int ReadCbpInter(BitReader& r, int chromaArrayType);
int ReadIntraPredMode(BitReader& r);           // -1 (use predicted) or rem mode 0..7
bool MoreRbspData(const BitReader& r);         // raises "buffer overflow" (200) at the end

}  // namespace kelo
