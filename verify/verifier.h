// The stream conformance verifier: the buffer model of the hypothetical reference decoder for
// every delivery schedule, the level limits and the profile constraints, over the access units
// read from the headers and, for the limits on motion vectors and macroblocks, over the decoded
// pictures.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/batch_runner.h"
#include "engine/session.h"
#include "records/decoded_picture.h"
#include "records/picture_analysis.h"
#include "verify/access_units.h"
#include "verify/dpb_model.h"
#include "verify/hrd_model.h"
#include "verify/motion_check.h"
#include "verify/violation.h"

namespace kelo {

struct VerifyReport {
  int accessUnits = 0;
  std::string profile;  // of the first SPS, e.g. "High"
  std::string level;    // "4.1", or "unknown"
  std::vector<CpbTrace> traces;
  std::vector<Violation> violations;  // in decoding order; the same rule at most kShownPerRule
  int omitted = 0;                    // violations beyond kShownPerRule of their rule
  std::vector<std::string> notes;     // how the stream was checked, and what could not be read
  bool conforms() const { return violations.empty() && omitted == 0; }
};

// What the verifier takes from one decoded picture (a frame or a field).
struct VerifiedPicture {
  int accessUnit = -1;
  int outputNumber = 0;
  PictureMotion motion;
  bool hasSlice = false;  // the rest is of its first slice
  RefPicMarking marking;
  unsigned frameNum = 0;
  int poc = 0;
  std::vector<UsedReference> references;
};

class StreamVerifier {
 public:
  static constexpr int kShownPerRule = 20;

  // Reads the access units of the stream the decoder reads (kind 0 Annex B, 1 RTP). Raises a
  // StreamError when it cannot be opened.
  void Scan(const std::string& path, int kind);
  // The same on a thread of its own while `decode` runs on the calling thread (the pictures
  // read meanwhile are added as they come); raises the StreamError of an input that cannot be
  // opened before `decode` runs.
  void ScanWhile(const std::string& path, int kind, const std::function<void()>& decode);
  // What a decoded picture (frame or field) with its output number tells the models: read on
  // any thread, also while Scan runs.
  VerifiedPicture Read(const DecodedPicture& picture, const PictureAnalysis& analysis,
                       int outputNumber) const;
  // Pictures read, in any order: Finish gives them to the models in decoding order.
  void Add(VerifiedPicture picture);
  // A walk for the batch runner: every picture of a stretch (its frame or fields) is read on
  // the worker and added when the stretch's results are handed on; a stretch stops early once
  // `cancel` is true.
  StretchWalk DecodedPictureWalk(const std::atomic<bool>* cancel = nullptr);
  // The output number of an access unit, 0 when no decoded picture told it.
  int OutputNumberOf(int accessUnit) const;
  VerifyReport Finish();

 private:
  // The picture as the DPB sees it, with the facts of its access unit.
  std::optional<DpbPicture> DpbPictureOf(const VerifiedPicture& read) const;

  AccessUnitScan scan_;
  std::vector<VerifiedPicture> read_;
  std::vector<int> outputNumbers_;  // by access unit, once finished
};

// Steps an open session through every picture and gives each decoded frame or field to
// `verifier`; stops early when `cancel` becomes true (false then).
bool CheckDecodedPictures(AnalysisSession& session, StreamVerifier& verifier,
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace kelo
