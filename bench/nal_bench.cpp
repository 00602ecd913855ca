// Throughput of the NAL unit input: start code scan, emulation prevention removal and the
// Exp-Golomb reads of the bit reader.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "syntax/bit_reader.h"
#include "syntax/nal_reader.h"

namespace kelo {
namespace {

// An Annex B stream of `bytes` bytes: units of 2 KB to 200 KB of random payload with a zero
// byte in ten (as in coded slices), escaped where needed.
std::vector<uint8_t> MakeStream(size_t bytes) {
  std::mt19937 rng(1);
  std::vector<uint8_t> stream;
  stream.reserve(bytes + 300000);
  while (stream.size() < bytes) {
    stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x01, 0x41});
    const size_t size = 2000 + rng() % 200000;
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
      const uint32_t r = rng();
      const uint8_t v = static_cast<uint8_t>(r % 10 == 0 ? 0 : r >> 8);  // a zero byte in ten
      if (zeros == 2 && v <= 3) {
        stream.push_back(0x03);
        zeros = 0;
      }
      stream.push_back(v);
      zeros = v == 0 ? zeros + 1 : 0;
    }
    stream.push_back(0x80);
  }
  return stream;
}

class StreamFile {
 public:
  explicit StreamFile(size_t bytes) {
    path_ = "/tmp/kelo_nal_bench_XXXXXX";
    const int fd = mkstemp(path_.data());
    const std::vector<uint8_t> stream = MakeStream(bytes);
    size_ = stream.size();
    const ssize_t written = write(fd, stream.data(), stream.size());
    close(fd);
    ok_ = fd >= 0 && written == static_cast<ssize_t>(stream.size());
  }
  ~StreamFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  size_t size() const { return size_; }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  size_t size_ = 0;
  bool ok_ = false;
};

void BM_AnnexBScan(benchmark::State& state) {
  StreamFile file(static_cast<size_t>(state.range(0)) << 20);
  if (!file.ok()) {
    state.SkipWithError("cannot write the stream file");
    return;
  }
  SilentReporter reporter;
  NalUnit nal;
  int64_t units = 0;
  for (auto _ : state) {
    auto reader = NalReader::Open(file.path(), NalReader::kAnnexB, reporter);
    while (!reader->AtEof()) {
      if (reader->ReadNalUnit(nal) > 0) ++units;
    }
    benchmark::DoNotOptimize(nal.buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(file.size()));
  state.counters["units"] = static_cast<double>(units) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AnnexBScan)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ReadUe(benchmark::State& state) {
  // Codes of 1 to 9 bits, as in macroblock headers.
  std::mt19937 rng(2);
  std::vector<uint8_t> data(1 << 16, 0);
  int bit = 0;
  while (bit < 8 * static_cast<int>(data.size()) - 64) {
    const uint32_t value = 1 + rng() % 31;
    const int m = 31 - __builtin_clz(value);
    bit += m;
    for (int i = 0; i <= m; ++i, ++bit)
      if (value & (1u << (m - i))) data[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
  data.resize(data.size() + kBitReaderPadding, 0);
  BitReader r;
  for (auto _ : state) {
    r.Attach(data.data(), static_cast<int>(data.size() - kBitReaderPadding), 0, nullptr);
    r.length = static_cast<int>(data.size() - kBitReaderPadding);
    uint32_t sum = 0;
    while (r.bitOffset < bit) sum += ReadUe(r);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (bit / 8));
}
BENCHMARK(BM_ReadUe);

}  // namespace
}  // namespace kelo
