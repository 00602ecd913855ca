// Separately coded colour planes (separate_colour_plane_flag 1): every picture is coded as three
// monochrome pictures, each with its own slices (colour_plane_id), macroblocks, motion vectors
// and references; inter prediction of plane k reads plane k of the reference pictures.
//
// The picture being decoded is created 4:4:4 and is plane 0 itself. Planes 1 and 2 are
// DecodedPictures of their own (DecodedPicture::colourPlanes) whose luma planes are the Cb and
// Cr planes of that picture, so decoding a plane writes its component directly and nothing is
// left to merge when the picture is finished. Each plane keeps its motion while the picture
// serves as a reference; the macroblock records, strengths and bits shown for the picture are
// plane 0's, and the coefficients of planes 1 and 2 join those of plane 0 as its Cb and Cr.
#pragma once

#include <map>
#include <memory>

#include "decoder/concealment.h"
#include "decoder/dpb.h"
#include "decoder/slice_decoder.h"
#include "records/decoded_picture.h"

namespace kelo {

// Copies the values that identify, order and mark a picture, and its coding and sizes, from
// one picture to another: everything but sample planes, per-macroblock and per-block tables,
// links, analysis and colour planes. The pictures of planes 1 and 2 take them from plane 0.
void CopyPictureValues(const DecodedPicture& from, DecodedPicture& to);

// Frees the plane pictures of a frame leaving the decoded picture buffer when no part of it is
// used for reference any more: nothing predicts from them then, and what the analysis shows
// is plane 0's. (Frames output while still referenced keep them.)
void ReleaseColourPlanes(const OutputFrame& frame);

// Plane k (1 or 2) of `picture`, the picture for references to a picture that has no colour
// planes of its own (a derived or inferred picture): its values, component k as its luma
// plane (its luma when it has no chroma), no motion, and links to plane k of its links.
class PlaneViews {
 public:
  // Plane `planeId` of `picture`: the picture's own plane picture, brought up to date with the
  // picture's marking, or a view kept until Clear().
  DecodedPicture* of(const DecodedPicture* picture, int planeId);
  void Clear() { views_.clear(); }

 private:
  std::map<const DecodedPicture*, std::unique_ptr<DecodedPicture>> views_;
};

// The decoding of planes 1 and 2 for the Decoder: their slice decoders, macroblock counts and
// reference lists. Empty (and free) for streams without separate colour planes.
class ColourPlaneDecoding {
 public:
  // Creates planes 1 and 2 of the picture just started (whose values are set) when `separate`,
  // and binds their slice decoders to them.
  void StartPicture(DecodedPicture& picture, bool separate);

  // The slice decoder, the count of decoded macroblocks and the reference lists of plane
  // `planeId` of the current picture; plane 0 uses those of the Decoder, given here.
  SliceDecoder& decoderOf(int planeId, SliceDecoder& plane0);
  int& decodedMbCountOf(int planeId, int& plane0);
  // The lists of `references` with each picture replaced by its plane `planeId`, valid until
  // the next call for that plane; `references` itself for plane 0.
  const SliceReferences& referencesOf(int planeId, const SliceReferences& references);

  // Copies the Pre-LoopFilter stage of planes 1 and 2 and deblocks them, each with its own
  // macroblock records and motion and the luma filter (plane 0 is done by the Decoder); a
  // plane without a slice in the picture is left to concealment.
  void Deblock();
  // Conceals the lost macroblocks of planes 1 and 2, each from plane k of list 0 of
  // `lastSlice`, the references of the last slice decoded.
  void Conceal(Concealment& concealment, const SliceReferences& lastSlice);
  // Moves the coefficients of planes 1 and 2 into the picture's analysis as Cb and Cr (when
  // it keeps coefficients) and frees the analysis records of the planes; their samples and
  // motion stay.
  void FinishPicture(DecodedPicture& picture);

 private:
  struct PlaneState {
    std::unique_ptr<SliceDecoder> decoder;
    DecodedPicture* picture = nullptr;  // of the current picture
    int decodedMbCount = 0;
    bool sliceDecoded = false;  // a slice of the plane was decoded in the current picture
    SliceReferences references;
    PlaneViews views;
  };
  PlaneState& plane(int planeId) { return planes_[planeId - 1]; }
  void MergeCoefficients(DecodedPicture& picture);
  // Rebuilds the Pre-LoopFilter and Residual stages of the picture, each component from the
  // macroblocks of its own plane, before the planes' records go.
  void RebuildStages(DecodedPicture& picture);

  bool active_ = false;  // the current picture has separate planes
  PlaneState planes_[2];
};

}  // namespace kelo
