// The scan that splits a stream into stretches for parallel decoding: a pass over every NAL
// unit that reads the headers of each picture without decoding a macroblock, and notes where
// an access unit of an IDR picture begins, with the state the decoder has there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "decoder/decoder.h"

namespace kelo {

// The start of a stretch: the first byte of an IDR picture's access unit.
struct StretchCut {
  int64_t offset = 0;
  DecoderCarry carry;       // the decoder's state there
  bool dropsPrior = false;  // the IDR picture has no_output_of_prior_pics_flag set
  int outputCount = -1;     // pictures output before the stretch; -1 until known
};

// Runs on its own thread (Run) while others wait for its cuts (WaitForCut).
class StretchScan final : private DecoderListener, private Reporter {
 public:
  // Cuts are at least `minBytes` apart.
  StretchScan(std::string path, int kind, int64_t minBytes);

  // Scans the whole input; returns at its end or when Stop was called.
  void Run();
  void Stop();

  // Waits until cut `index` (1 for the second stretch's start) is known with its output count,
  // or until the scan has ended without it (nullopt).
  std::optional<StretchCut> WaitForCut(int index);
  // Waits until it is known whether cut `index` exists and returns its offset and dropsPrior,
  // without waiting for its output count.
  std::optional<StretchCut> WaitForCutOffset(int index);

 private:
  struct Candidate {
    int64_t offset = 0;
    DecoderCarry carry;
    bool atSlice = false;
  };

  int Recover();
  void Finish();

  // DecoderListener.
  void BeforeUnit(int64_t unitStart, int nalUnitType) override;
  PictureUse UseOfPicture() override;
  void OnPictureOutput(const OutputFrame& frame) override;
  // Reporter: the scan's messages are not shown (the stretches' decoders report them).
  void warning(int, std::string_view) override {}

  std::string path_;
  int kind_;
  int64_t minBytes_;
  Decoder decoder_;
  std::optional<Candidate> candidate_;
  int64_t lastCut_ = 0;
  int outputs_ = 0;
  size_t firstUnresolved_ = 1;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StretchCut> cuts_;  // cuts_[0] is the start of the stream
  bool ended_ = false;
  bool stopped_ = false;
};

}  // namespace kelo
