// The scan that splits a stream into stretches for parallel decoding: a pass over every NAL
// unit that reads the headers of each picture without decoding a macroblock, and notes where
// an access unit of an IDR picture begins, with the state the decoder has there.
//
// When asked to, it also cuts inside GOPs, for walks that read the pictures' macroblock records
// only: at an access unit that begins with a unit other than a slice (a delimiter, SEI or
// parameter set), the picture before finished there. A stretch beginning there is decoded from
// a warm-up point: the scan's state at the start of an earlier frame of P or I slices, late
// enough that no picture decoded before it is still waiting for output at the cut; the
// pictures before the point are placeholders in its buffer (only their headers are known).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "decoder/decoder.h"

namespace kelo {

// The start of a stretch: the first byte of an IDR picture's access unit, or of an access unit
// inside a GOP.
struct StretchCut {
  int64_t offset = 0;
  DecoderCarry carry;       // the decoder's state there
  bool dropsPrior = false;  // the IDR picture has no_output_of_prior_pics_flag set
  int outputCount = -1;     // pictures output before the stretch; -1 until known
  // Inside a GOP: the warm-up point (null at an IDR picture) and the index of the cut at the
  // IDR picture (or the stream's start) the GOP began with, from which the stretch can be
  // decoded in full.
  std::shared_ptr<const DecoderRestorePoint> warmUp;
  int gopCut = 0;
  // The bytes a walk writes for the pictures output before the stretch, as the scan foresees
  // them (known with outputCount); -1 when they cannot be foreseen.
  int64_t outputBytes = -1;
};

// The bytes a walk writes for a picture leaving the decoded picture buffer, foreseen from its
// headers (the scan's pictures have sizes but no samples); -1 when they cannot be foreseen.
using OutputBytes = std::function<int64_t(const DecodedPicture&)>;

// Runs on its own thread (Run) while others wait for its cuts (WaitForCut).
class StretchScan final : private DecoderListener, private Reporter {
 public:
  // Cuts are at least `minBytes` apart, and a cut inside a GOP `insideGopBytes` from the cut
  // before (0: none inside GOPs). With `outputBytes` the cuts foresee the bytes output before
  // them.
  StretchScan(std::string path, int kind, int64_t minBytes, int64_t insideGopBytes = 0,
              OutputBytes outputBytes = nullptr);

  // Scans the whole input; returns at its end or when Stop was called.
  void Run();
  void Stop();

  // Waits until cut `index` (1 for the second stretch's start) is known with its output count,
  // or until the scan has ended without it (nullopt).
  std::optional<StretchCut> WaitForCut(int index);
  // Waits until it is known whether cut `index` exists and returns its offset, dropsPrior and
  // warmUp, without waiting for its output count.
  std::optional<StretchCut> WaitForCutOffset(int index);
  // The stretches found so far (all of them once Run has returned).
  int cutCount();

 private:
  struct Candidate {
    int64_t offset = 0;
    DecoderCarry carry;
    bool atSlice = false;
    // Known once the picture before is finished, for a cut inside a GOP.
    int outputs = -1;
    int64_t outputBytes = -1;
    std::shared_ptr<const DecoderRestorePoint> warmUp;
  };
  // Warm-up points kept: the frames of P or I slices since the last IDR picture.
  static constexpr size_t kWarmUpPoints = 8;

  // The latest warm-up point from which no picture decoded before it waits for output now.
  std::shared_ptr<const DecoderRestorePoint> WarmUpPoint() const;

  int Recover();
  void Finish();

  // DecoderListener.
  void BeforeUnit(int64_t unitStart, int nalUnitType) override;
  PictureUse UseOfPicture() override;
  void OnPictureOutput(const OutputFrame& frame) override;
  void OnNalEvent(const NalEvent& event) override;
  bool WantsRestorePoint(int decodedCount) override;
  void OnRestorePoint(std::shared_ptr<const DecoderRestorePoint> point) override;
  // Reporter: the scan's messages are not shown (the stretches' decoders report them).
  void warning(int, std::string_view) override {}

  std::string path_;
  int kind_;
  int64_t minBytes_;
  int64_t insideGopBytes_;
  OutputBytes outputBytes_;
  Decoder decoder_;
  std::optional<Candidate> candidate_;
  std::deque<std::shared_ptr<const DecoderRestorePoint>> warmUpPoints_;
  int64_t lastCut_ = 0;
  int gopCut_ = 0;  // index of the last cut at an IDR picture
  int outputs_ = 0;
  int64_t bytes_ = -1;  // foreseen output bytes of the pictures output so far, -1 unknown
  size_t firstUnresolved_ = 1;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StretchCut> cuts_;  // cuts_[0] is the start of the stream
  bool ended_ = false;
  bool stopped_ = false;
};

}  // namespace kelo
