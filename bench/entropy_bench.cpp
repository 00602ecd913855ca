// Throughput of the entropy decoders: CAVLC residual blocks, CABAC decisions and bypass
// bins, CABAC residual blocks.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "macroblock/cabac_contexts.h"
#include "macroblock/cabac_engine.h"
#include "macroblock/cabac_residual.h"
#include "macroblock/cavlc.h"
#include "syntax/bit_reader.h"

namespace kelo {
namespace {

// Valid CAVLC blocks (nC, code words) of several shapes: trailing ones, escapes, runs.
struct CavlcBlock {
  // Selects the coeff_token table that the first code word belongs to: with 8, the six bits 111100
  // mean 16 coefficients without trailing ones.
  int nC;
  const char* bits;
};
// The first block, traced: 0000100 announces five coefficients, three of them trailing ones; 001
// holds their signs; 01 and 0010 are the levels -1 and 3; 110 means four zeros in total; 10 11 01
// 1 are the runs 1, 0, 2 and 0. The spaces only separate code words.
constexpr CavlcBlock kCavlcBlocks[] = {
    {0, "0000100 001 01 0010 110 10 11 01 1"},
    {3, "00110 001 01 0010 110 10 11 01 1"},
    {8, "111100 10 010 010 010 010 010 010 010 010 010 010 010 010 010 010 010"},
    {0, "000000111 00001 0001 01 1 000 0101"},
    {0, "000101 0000000000000001 111111111111 1"},
    {0, "1"},
    {0, "00011 010 0101"},
};
constexpr int kRepetitions = 2000;

std::vector<uint8_t> PackBits(const std::string& bits) {
  std::vector<uint8_t> bytes;
  int count = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    if (count % 8 == 0) bytes.push_back(0);
    // Bits fill each byte from the top: bit number 9 lands in the second byte with the mask 0x40.
    if (c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> (count % 8));
    ++count;
  }
  bytes.push_back(0x80);  // stop bit, so the payload keeps its last zero bits
  bytes.resize(bytes.size() + kBitReaderPadding, 0);
  return bytes;
}

void BM_CavlcResidualBlocks(benchmark::State& state) {
  std::string bits;
  for (int i = 0; i < kRepetitions; ++i)
    for (const CavlcBlock& b : kCavlcBlocks) bits += b.bits;
  const std::vector<uint8_t> data = PackBits(bits);
  BlockLevels levels;
  for (auto _ : state) {
    // A new reader in each iteration starts again at the first bit.
    BitReader r;
    r.Attach(data.data(), static_cast<int>(data.size() - kBitReaderPadding), 0, nullptr);
    // Must repeat the order in which the blocks were packed, as the stream does not carry nC:
    // another order would read code words with the wrong table.
    for (int i = 0; i < kRepetitions; ++i)
      for (const CavlcBlock& b : kCavlcBlocks)
        benchmark::DoNotOptimize(ReadCavlcResidualBlock(r, b.nC, 0, 15, 16, levels));
  }
  // 2000 rounds of 7 blocks make 14000 items per iteration.
  state.SetItemsProcessed(state.iterations() * kRepetitions *
                          static_cast<int64_t>(std::size(kCavlcBlocks)));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_CavlcResidualBlocks);

std::vector<uint8_t> RandomBytes(size_t n) {
  // The fixed seed gives the same bytes on every run, so timings of different builds compare the
  // same work.
  std::mt19937 rng(1);
  std::vector<uint8_t> bytes(n + kBitReaderPadding, 0);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(rng());
  return bytes;
}

constexpr int kCabacBytes = 1 << 16;

void BM_CabacDecisions(benchmark::State& state) {
  const std::vector<uint8_t> data = RandomBytes(kCabacBytes);
  int64_t bins = 0;
  for (auto _ : state) {
    BitReader r;
    r.buffer = data.data();
    r.length = kCabacBytes;
    CabacDecoder d;
    // Contexts adapt while decoding, so they are set up anew in each iteration; otherwise later
    // iterations would start from other states.
    CabacInitContexts(d, 0, 0, 26);
    CabacStart(d, r);
    CabacEngine e = d.engine;
    int sum = 0;
    // Cycles through the 32 contexts 105 to 136, each used 6250 times. The sum keeps the decoded
    // bins in use, so the loop cannot be optimised away.
    for (int i = 0; i < 200000; ++i) sum += CabacDecodeBin(e, d.contexts[105 + (i & 31)]);
    benchmark::DoNotOptimize(sum);
    bins += 200000;
  }
  state.SetItemsProcessed(bins);
}
BENCHMARK(BM_CabacDecisions);

// Bypass bins use no context, so none are initialised here. Each bin takes one bit, and 200000 of
// them need about 25000 of the 65536 bytes.
void BM_CabacBypass(benchmark::State& state) {
  const std::vector<uint8_t> data = RandomBytes(kCabacBytes);
  int64_t bins = 0;
  for (auto _ : state) {
    BitReader r;
    r.buffer = data.data();
    r.length = kCabacBytes;
    CabacDecoder d;
    CabacStart(d, r);
    CabacEngine e = d.engine;
    int sum = 0;
    for (int i = 0; i < 200000; ++i) sum += CabacDecodeBypass(e);
    benchmark::DoNotOptimize(sum);
    bins += 200000;
  }
  state.SetItemsProcessed(bins);
}
BENCHMARK(BM_CabacBypass);

// Residual 4x4 blocks decoded from random data (random significance maps and levels).
void BM_CabacResidualBlocks(benchmark::State& state) {
  const std::vector<uint8_t> data = RandomBytes(kCabacBytes);
  BlockLevels levels;
  int64_t blocks = 0;
  for (auto _ : state) {
    BitReader r;
    r.buffer = data.data();
    r.length = kCabacBytes;
    CabacDecoder d;
    CabacInitContexts(d, 2, 0, 26);
    CabacStart(d, r);
    // The third argument runs through 0 to 3. Items are whole blocks, however many coefficients
    // the random data gives each.
    for (int i = 0; i < 20000; ++i)
      benchmark::DoNotOptimize(
          DecodeCabacResidualBlock(d, kCatLuma4x4, i & 3, false, 0, 15, 16, levels));
    blocks += 20000;
  }
  state.SetItemsProcessed(blocks);
}
BENCHMARK(BM_CabacResidualBlocks);

}  // namespace
}  // namespace kelo
