// Synthetic parameter sets, pictures and an output recorder for the Dpb, reference list,
// weight and co-located tests.
#pragma once

#include <memory>
#include <vector>

#include "base/errors.h"
#include "decoder/dpb.h"
#include "records/decoded_picture.h"
#include "syntax/sps.h"

namespace kelo::test {

// A 2x2-macroblock (frame) stream at level 3 with `numRefFrames` references.
inline SeqParamSet MakeSps(int numRefFrames, bool frameMbsOnly = true, int dpbFrames = 0) {
  SeqParamSet sps;
  sps.valid = 1;
  sps.profile_idc = 100;
  sps.level_idc = 30;
  sps.log2_max_frame_num_minus4 = 0;  // MaxFrameNum 16
  sps.pic_width_in_mbs_minus1 = 1;
  sps.pic_height_in_map_units_minus1 = frameMbsOnly ? 1 : 0;
  sps.frame_mbs_only_flag = frameMbsOnly ? 1 : 0;
  sps.max_num_ref_frames = numRefFrames;
  if (dpbFrames > 0) {
    sps.vui_parameters_present_flag = 1;
    sps.vui.bitstream_restriction_flag = 1;
    sps.vui.max_dec_frame_buffering = dpbFrames;
  }
  return sps;
}

struct PictureSetup {
  PictureStructure structure = kFrame;
  unsigned frameNum = 0;
  int poc = 0;
  bool reference = true;
  bool idr = false;
};

// A decoded picture of `sps`'s size whose luma samples all hold `lumaValue`.
inline std::shared_ptr<DecodedPicture> MakePicture(const SeqParamSet& sps, const PictureSetup& s,
                                                   Sample lumaValue = 0) {
  auto p = CreatePicture(s.structure, PictureFormatOf(sps), true);
  p->frameNum = s.frameNum;
  p->picNum = static_cast<int>(s.frameNum);
  p->poc = p->framePoc = p->topPoc = p->bottomPoc = s.poc;
  p->usedForReference = s.reference;
  p->idrFlag = s.idr;
  p->luma.Fill(lumaValue);
  return p;
}

// Operation `op` with its arguments: 1 (difference), 2 (long-term pic num), 3 (difference,
// long-term index), 4 (max index + 1), 6 (long-term index).
inline MarkingOperation Mmco(int op, int a = 0, int b = 0) {
  MarkingOperation m;
  m.memory_management_control_operation = op;
  switch (op) {
    case 1:
      m.difference_of_pic_nums_minus1 = a;
      break;
    case 2:
      m.long_term_pic_num = a;
      break;
    case 3:
      m.difference_of_pic_nums_minus1 = a;
      m.long_term_frame_idx = b;
      break;
    case 4:
      m.max_long_term_frame_idx_plus1 = a;
      break;
    case 6:
      m.long_term_frame_idx = a;
      break;
    default:
      break;
  }
  return m;
}

class RecordingOutput final : public DpbOutput {
 public:
  void Output(const OutputFrame& frame) override { frames.push_back(frame); }
  void DpbFlushed() override { ++flushes; }
  std::vector<int> pocs() const {
    std::vector<int> result;
    for (const OutputFrame& f : frames) result.push_back(f.frame->poc);
    return result;
  }
  std::vector<OutputFrame> frames;
  int flushes = 0;
};

class RecordingReporter final : public Reporter {
 public:
  void warning(int code, std::string_view text) override {
    codes.push_back(code);
    texts.emplace_back(text);
  }
  std::vector<int> codes;
  std::vector<std::string> texts;
};

// Runs `f` and returns the text of the StreamError it raised ("" when none).
template <typename F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const StreamError& e) {
    return std::to_string(e.code) + " " + e.text;
  }
  return "";
}

// Gives the picture the marking operations `commands` (adaptive marking when there are any).
inline void SetMarking(DecodedPicture& p, const std::vector<MarkingOperation>& commands,
                       bool adaptive = false) {
  p.marking.adaptive_ref_pic_marking_mode_flag = adaptive || !commands.empty();
  p.marking.operationCount = static_cast<uint16_t>(commands.size());
  for (size_t i = 0; i < commands.size() && i < kMaxHeaderListEntries; ++i)
    p.marking.operations[i] = commands[i];
}

}  // namespace kelo::test
