/*
 * Walks the frame_num values skipped between the previous reference picture and the current one
 * and hands the Dpb one inferred frame per value. One picture is created up front, and each frame
 * takes over its format fields and planes. Order counts are set before Store, and values go in
 * ascending order modulo maxFrameNum.
 */
#include "decoder/frame_num_gap.h"

namespace kelo {

unsigned FillFrameNumGap(Dpb& dpb, PocState& poc, const SeqParamSet& sps, unsigned prevRefFrameNum,
                         unsigned frameNum, const PocResult& previousCounts) {
  const unsigned maxFrameNum = dpb.maxFrameNum();
  unsigned n = (prevRefFrameNum + 1) % maxFrameNum;
  // With maxFrameNum 16, prevRefFrameNum 14 and frameNum 2, n starts at 15, the loop stores 15, 0
  // and 1, and 1 is returned. The second test catches a repeated frame_num, which would otherwise
  // run through almost the whole cycle.
  if (n == frameNum % maxFrameNum || prevRefFrameNum == frameNum) return prevRefFrameNum;

  // Planes shared by every inferred frame: their samples are never written.
  const std::shared_ptr<DecodedPicture> samples =
      CreatePicture(kFrame, PictureFormatOf(sps), false);
  unsigned last = prevRefFrameNum;
  for (; n != frameNum % maxFrameNum; n = (n + 1) % maxFrameNum) {
    auto frame = std::make_shared<DecodedPicture>();
    DecodedPicture& f = *frame;
    f.structure = kFrame;
    f.chromaFormatIdc = samples->chromaFormatIdc;
    f.frameMbsOnlyFlag = samples->frameMbsOnlyFlag;
    f.bitDepthLuma = samples->bitDepthLuma;
    f.bitDepthChroma = samples->bitDepthChroma;
    f.width = samples->width;
    f.height = samples->height;
    f.chromaWidth = samples->chromaWidth;
    f.chromaHeight = samples->chromaHeight;
    f.picWidthInMbs = samples->picWidthInMbs;
    f.picHeightInMbs = samples->picHeightInMbs;
    f.picSizeInMbs = samples->picSizeInMbs;
    f.luma = samples->luma;
    f.chroma[0] = samples->chroma[0];
    f.chroma[1] = samples->chroma[1];
    f.codedFrame = true;
    f.frameNum = n;
    f.picNum = static_cast<int>(n);
    f.nonExisting = true;
    f.isOutput = true;
    f.usedForReference = true;

    PocResult counts = previousCounts;
    if (sps.pic_order_cnt_type != 0) {
      PocInput in;
      in.structure = kFrame;
      in.reference = true;
      in.frameNum = n;
      // Compute also advances the PocState, so the wrap from 15 to 0 is seen here and not missed
      // by the current picture.
      counts = poc.Compute(sps, in);
    }
    f.topPoc = counts.topPoc;
    f.bottomPoc = counts.bottomPoc;
    f.framePoc = counts.framePoc;
    f.poc = counts.framePoc;
    dpb.Store(std::move(frame));
    last = n;
  }
  return last;
}

}  // namespace kelo
