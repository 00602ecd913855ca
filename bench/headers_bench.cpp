// Cost of the SPS and slice header parsers, with and without a field log (the log must cost
// nothing noticeable when it is not asked for).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "syntax/bit_reader.h"
#include "syntax/field_log.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace kelo {
namespace {

// RBSPs (emulation prevention removed) of a Main profile x264 stream: its SPS with VUI and
// NAL HRD, its PPS, and a P slice header with four references, reordering and weights.
const std::vector<uint8_t> kSps = {0x4D, 0x50, 0x0B, 0xEC, 0x82, 0x13, 0xCB, 0x50, 0x80, 0x00,
                                   0x00, 0x00, 0x80, 0x00, 0x00, 0x19, 0x70, 0x10, 0x03, 0x0D,
                                   0x00, 0x0C, 0x35, 0x49, 0x86, 0x00, 0xF1, 0x22, 0x59, 0x60};
const std::vector<uint8_t> kPps = {0xEB, 0xE1, 0x92, 0xC8};
const std::vector<uint8_t> kSlice = {0x9A, 0x42, 0x49, 0xE1, 0x08, 0x43, 0x21, 0xB0, 0x10, 0x40,
                                     0x8E, 0x40, 0x08, 0x09, 0x00, 0x20, 0x30, 0x10, 0x40};

struct Padded {
  std::vector<uint8_t> bytes;
  int length;
  explicit Padded(const std::vector<uint8_t>& rbsp)
      : bytes(rbsp), length(static_cast<int>(rbsp.size())) {
    bytes.resize(bytes.size() + kBitReaderPadding, 0);
  }
  BitReader Reader() const {
    BitReader r;
    r.Attach(bytes.data(), length, 0, nullptr);
    return r;
  }
};

class NoDecoder : public ActivationListener {
 public:
  void FinishPicture() override {}
  void SequenceActivated(const SeqParamSet&, const ActiveFormat&, bool) override {}
};

void BM_ParseSps(benchmark::State& state) {
  const Padded sps(kSps);
  FieldLog log;
  FieldLog* maybeLog = state.range(0) ? &log : nullptr;
  SeqParamSet record;
  for (auto _ : state) {
    log.Clear();
    BitReader r = sps.Reader();
    benchmark::DoNotOptimize(ParseSps(r, record, maybeLog));
  }
}
BENCHMARK(BM_ParseSps)->Arg(0)->Arg(1);

void BM_SliceHeader(benchmark::State& state) {
  NoDecoder decoder;
  ParameterSets sets;
  const Padded sps(kSps), pps(kPps), slice(kSlice);
  SeqParamSet spsRecord;
  BitReader r = sps.Reader();
  ParseSps(r, spsRecord, nullptr);
  sets.StoreSps(spsRecord, decoder);
  PicParamSet ppsRecord;
  r = pps.Reader();
  ParsePps(r, sets, ppsRecord, nullptr);
  sets.StorePps(std::move(ppsRecord), decoder);
  sets.ActivatePps(0, false, decoder);
  FieldLog log;
  FieldLog* maybeLog = state.range(0) ? &log : nullptr;
  SliceHeader header;
  for (auto _ : state) {
    log.Clear();
    r = slice.Reader();
    ReadSliceHeaderStart(r, sets, header, maybeLog);
    benchmark::DoNotOptimize(ReadSliceHeaderRest(r, sets, 1, 2, header, maybeLog));
  }
}
BENCHMARK(BM_SliceHeader)->Arg(0)->Arg(1);

}  // namespace
}  // namespace kelo
