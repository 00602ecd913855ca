/*
 * Gives a picture with separate colour planes two monochrome companions and routes slice decoding,
 * macroblock counts and reference lists to them by plane number. StartPicture has to come first,
 * as it creates the companions that the other calls use; FinishPicture comes last, since it drops
 * the analysis records and the pointers to them. Between pictures, and for streams without such
 * planes, active_ is false: the lookups then hand back plane 0's arguments and the other steps do
 * nothing.
 */
#include "decoder/colour_planes.h"

#include <algorithm>

#include "macroblock/stage_rebuild.h"
#include "records/picture_analysis.h"

namespace kelo {

namespace {

// The values of plane k of `from`: a monochrome picture of the same size.
void CopyPlaneValues(const DecodedPicture& from, DecodedPicture& to) {
  CopyPictureValues(from, to);
  // These follow the copy because it has just brought over the 4:4:4 picture's chroma height.
  to.chromaFormatIdc = 0;
  to.chromaWidth = 0;
  to.chromaHeight = 0;
}

// The picture of plane k (1 or 2) of a picture being decoded: component k as its luma, motion
// and maps of its own, an analysis record of its own whose stage planes are component k of
// the picture's stages.
std::shared_ptr<DecodedPicture> CreatePlanePicture(const DecodedPicture& picture, int planeId) {
  auto plane = std::make_shared<DecodedPicture>();
  DecodedPicture& p = *plane;
  CopyPlaneValues(picture, p);
  p.luma = picture.chroma[planeId - 1];
  // The tables take their sizes from the picture but not their contents, so nothing of plane 0's
  // slices or motion shows up in this plane.
  p.mbFieldFlags.assign(picture.mbFieldFlags.size(), 0);
  p.sliceIds.assign(picture.sliceIds.size(), -1);
  p.blocksPerRow = picture.blocksPerRow;
  p.motion.assign(picture.motion.size(), BlockMotion{});
  // Records, bits and strengths for the plane's macroblocks, captured like the picture's;
  // sized without sample planes, as the stages are shared with the picture's.
  DecodedPicture sizes;
  sizes.picSizeInMbs = picture.picSizeInMbs;
  p.analysis = CreateAnalysis(sizes, picture.analysis->captured);
  p.analysis->predicted.luma = picture.analysis->predicted.chroma[planeId - 1];
  return plane;
}

}  // namespace

void CopyPictureValues(const DecodedPicture& from, DecodedPicture& to) {
  CopySharedPictureValues(from, to);
  to.structure = from.structure;
  to.id = from.id;
  to.poc = from.poc;
  to.topPoc = from.topPoc;
  to.bottomPoc = from.bottomPoc;
  to.framePoc = from.framePoc;
  to.longTermPicNum = from.longTermPicNum;
  to.decodingNumber = from.decodingNumber;
  to.isLongTerm = from.isLongTerm;
  to.usedForReference = from.usedForReference;
  to.marking = from.marking;
  to.marking.operationCount = 0;  // the operations are applied once, with plane 0
  to.toneMappingPresent = from.toneMappingPresent;
  to.toneMapId = from.toneMapId;
  to.toneMappingBitDepth = from.toneMappingBitDepth;
  to.toneMappingTable = from.toneMappingTable;
  to.codedFrame = from.codedFrame;
  to.mbaffFrameFlag = from.mbaffFrameFlag;
  to.height = from.height;
  to.chromaHeight = from.chromaHeight;
  to.picHeightInMbs = from.picHeightInMbs;
  to.picSizeInMbs = from.picSizeInMbs;
}

void ReleaseColourPlanes(const OutputFrame& frame) {
  DecodedPicture* const parts[] = {frame.frame.get(), frame.topField.get(),
                                   frame.bottomField.get()};
  // One part still in use keeps the planes of all three: a frame whose bottom field alone is a
  // reference returns here.
  for (const DecodedPicture* p : parts)
    if (p != nullptr && p->usedForReference) return;
  for (DecodedPicture* p : parts)
    if (p != nullptr)
      for (std::shared_ptr<DecodedPicture>& plane : p->colourPlanes) plane.reset();
}

DecodedPicture* PlaneViews::of(const DecodedPicture* picture, int planeId) {
  if (picture == nullptr) return nullptr;
  if (DecodedPicture* own = picture->colourPlanes[planeId - 1].get()) {
    CopyPlaneValues(*picture, *own);  // the Dpb marks the picture of plane 0 only
    return own;
  }
  // Views are keyed by address, so a list naming one picture twice gets one view. An entry holds
  // only while that picture lives and its values stand, hence the Clear() at each new list and
  // picture.
  const auto found = views_.find(picture);
  if (found != views_.end()) return found->second.get();
  auto view = std::make_unique<DecodedPicture>();
  DecodedPicture* v = view.get();
  views_.emplace(picture, std::move(view));  // before the links, which may lead back here
  CopyPlaneValues(*picture, *v);
  const Plane& component = picture->chroma[planeId - 1];
  v->luma = component.empty() ? picture->luma : component;
  v->frame = of(picture->frame, planeId);
  v->topField = of(picture->topField, planeId);
  v->bottomField = of(picture->bottomField, planeId);
  return v;
}

void ColourPlaneDecoding::StartPicture(DecodedPicture& picture, bool separate) {
  active_ = separate;
  for (int k = 1; k <= 2; ++k) {
    PlaneState& s = plane(k);
    s.picture = nullptr;
    s.decodedMbCount = 0;
    s.sliceDecoded = false;
    s.views.Clear();
    if (!separate) {
      s.decoder.reset();  // the working arrays exist only while such a stream is decoded
      continue;
    }
    picture.colourPlanes[k - 1] = CreatePlanePicture(picture, k);
    // This pointer is borrowed from the picture's colourPlanes, which must keep the plane alive
    // until FinishPicture clears the pointer.
    s.picture = picture.colourPlanes[k - 1].get();
    // A decoder is made for the first picture with separate planes and then bound anew to each
    // following one.
    if (!s.decoder) s.decoder = std::make_unique<SliceDecoder>();
    s.decoder->StartPicture(*s.picture, picture.mbaffFrameFlag);
  }
}

// Asking for the decoder of plane 1 or 2 also records that the plane has a slice, which Deblock
// relies on, so call this only when a slice is about to be decoded.
SliceDecoder& ColourPlaneDecoding::decoderOf(int planeId, SliceDecoder& plane0) {
  if (!active_ || planeId == 0) return plane0;
  plane(planeId).sliceDecoded = true;
  return *plane(planeId).decoder;
}

// The result is a reference, so the caller counts in place.
int& ColourPlaneDecoding::decodedMbCountOf(int planeId, int& plane0) {
  return !active_ || planeId == 0 ? plane0 : plane(planeId).decodedMbCount;
}

const SliceReferences& ColourPlaneDecoding::referencesOf(int planeId,
                                                         const SliceReferences& references) {
  if (!active_ || planeId == 0) return references;
  PlaneState& s = plane(planeId);
  // Clearing before the lists are filled means that the pointers stored below belong to views made
  // in this call or to plane pictures. It also makes views pick up marking that changed since the
  // last slice.
  s.views.Clear();
  for (size_t l = 0; l < references.lists.size(); ++l) {
    const std::vector<const DecodedPicture*>& from = references.lists[l];
    std::vector<const DecodedPicture*>& to = s.references.lists[l];
    to.resize(from.size());
    // A null entry stays null and keeps its place, so a reference index selects the same picture
    // in every plane.
    for (size_t i = 0; i < from.size(); ++i) to[i] = s.views.of(from[i], planeId);
  }
  s.references.ids = references.ids;
  return s.references;
}

void ColourPlaneDecoding::Deblock() {
  if (!active_) return;
  for (PlaneState& s : planes_)
    if (s.sliceDecoded) s.decoder->Deblock(*s.picture);
}

void ColourPlaneDecoding::Conceal(Concealment& concealment, const SliceReferences& lastSlice) {
  if (!active_) return;
  for (int k = 1; k <= 2; ++k)
    concealment.ConcealPicture(*plane(k).picture, referencesOf(k, lastSlice).lists[0]);
}

void ColourPlaneDecoding::FinishPicture(DecodedPicture& picture) {
  if (!active_) return;
  // Both steps read the analysis records of planes 1 and 2, so they have to run before the loop
  // below resets them.
  if (picture.analysis->captured) {
    MergeCoefficients(picture);
    RebuildStages(picture);
  }
  for (PlaneState& s : planes_) {
    s.picture->analysis.reset();
    s.picture = nullptr;
    s.views.Clear();
  }
  active_ = false;
}

void ColourPlaneDecoding::RebuildStages(DecodedPicture& picture) {
  picture.analysis->rebuiltStagesKept = true;
  for (int stage : {kPreLoopFilterStage, kResidualStage}) {
    // The result is not needed here, but the call has to precede the next line, which dereferences
    // rebuilt[stage] to put the other two components in.
    RebuiltStage(picture, *picture.analysis, stage, 0);
    PictureAnalysis::StagePlanes& planes = *picture.analysis->rebuilt[stage];
    for (int k = 1; k <= 2; ++k) {
      const DecodedPicture& plane = *planes_[k - 1].picture;
      planes.chroma[k - 1] = RebuiltStage(plane, *plane.analysis, stage, 0).luma;
    }
  }
}

void ColourPlaneDecoding::MergeCoefficients(DecodedPicture& picture) {
  // The old store stays the source until every macroblock has been read; then the merged one
  // replaces it.
  CoefficientStore& store = picture.analysis->coefficients;
  CoefficientStore merged;
  merged.Reset(picture.picSizeInMbs);
  for (int addr = 0; addr < picture.picSizeInMbs; ++addr) {
    MbCoefficients mb = store.Load(addr);
    for (int k = 1; k <= 2; ++k) {
      const MbCoefficients plane = planes_[k - 1].picture->analysis->coefficients.Load(addr);
      // A macroblock's coefficients lie in runs of 256 for each component. The first run of plane
      // 1 goes to 256..511 and that of plane 2 to 512..767, while 0..255 stay plane 0's.
      std::copy(plane.begin(), plane.begin() + 256, mb.begin() + 256 * k);
    }
    merged.Store(addr, mb.data());
  }
  store = std::move(merged);
}

}  // namespace kelo
