/*
 * Allocates a picture's analysis with one entry per macroblock in each array and three stages of
 * sample planes, preset to recognisable defaults.
 */
#include "engine/picture_analysis.h"

#include <cstring>

namespace kelo {

std::shared_ptr<PictureAnalysis> CreateAnalysis(const DecodedPicture& picture) {
  auto a = std::make_shared<PictureAnalysis>();
  const size_t mbs = static_cast<size_t>(picture.picSizeInMbs);
  MbRecord blank;
  std::memset(&blank, 0, sizeof blank);
  // A record nobody fills in keeps slice -1, which cannot be mistaken for slice 0.
  blank.sliceNum = -1;
  blank.errFlag = 1;
  a->mbRecords.assign(mbs, blank);
  a->edgeStrengths.assign(mbs, EdgeStrengths{});
  IntraModes noModes;
  noModes.fill(-1);
  a->intraModes.assign(mbs, noModes);
  a->mbCoefficients.assign(mbs, MbCoefficients{});
  a->mbBits.assign(mbs, 0);
  a->mbBitPositions.assign(mbs, 0);
  for (int s = 0; s < 3; ++s) {
    PictureAnalysis::StagePlanes& stage = a->stages[s];
    stage.luma = Plane(picture.width, picture.height);
    if (picture.chromaWidth > 0) {
      for (Plane& c : stage.chroma) c = Plane(picture.chromaWidth, picture.chromaHeight);
    }
  }
  const Sample mid = 128;
  a->stages[2].luma.fill(mid);
  // Chroma planes stay empty when the picture has no chroma, so they are skipped.
  for (Plane& c : a->stages[2].chroma)
    if (!c.empty()) c.fill(mid);
  return a;
}

}  // namespace kelo
