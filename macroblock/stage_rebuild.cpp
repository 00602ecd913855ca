/*
 * Produces the residual and pre-loop-filter planes of a picture on demand instead of storing them
 * while decoding. NoteStageSource marks a decoded macroblock as rebuilt or kept,
 * KeepFailedMacroblock saves the residual of a failed one, and KeepStageSamples copies the samples
 * of the kept ones before deblocking changes them. RebuiltStage later follows these marks, adding
 * MacroblockResidual to the prediction or copying the kept bytes. The shared state is the
 * PictureAnalysis: a mark per address and two indexes into one growing byte buffer.
 */
#include "macroblock/stage_rebuild.h"

#include <algorithm>
#include <cstring>

#include "macroblock/mb_decode.h"
#include "macroblock/mb_parse_residual.h"
#include "macroblock/transform.h"

namespace kelo {

namespace {

// Sizes of one macroblock's components.
struct MbShape {
  int chromaArrayType;
  int planes;      // 1 without chroma, else 3
  int w[3], h[3];  // per component
  // Components handled like luma: 16x16 samples, with the 8x8 transform allowed. Cb and Cr count
  // as such when chromaArrayType is 3.
  bool lumaLike[3];

  MbShape(int chromaArrayType, int mbWidthC, int mbHeightC) : chromaArrayType(chromaArrayType) {
    planes = chromaArrayType == 0 ? 1 : 3;
    for (int p = 0; p < 3; ++p) {
      lumaLike[p] = p == 0 || chromaArrayType == 3;
      w[p] = lumaLike[p] ? 16 : mbWidthC;
      h[p] = lumaLike[p] ? 16 : mbHeightC;
    }
  }
  // Samples of the components in use: 4:2:0 gives 256 + 64 + 64 = 384. This is the size of one
  // kept macroblock, so writers and the reader of the buffer must agree on it.
  int samples() const {
    int n = 0;
    for (int p = 0; p < planes; ++p) n += w[p] * h[p];
    return n;
  }
};

MbShape ShapeOf(const MbSliceParams& slice) {
  return MbShape(slice.chromaArrayType, slice.mbWidthC, slice.mbHeightC);
}

// The residual as the Residual stage shows it: the low BitDepth bits of 8 r + 2^(BitDepth - 1)
// for luma-like components and of 4 r + 2^(BitDepth - 1) for the chroma of 4:2:0 and 4:2:2.
template <typename S>
S ResidualSample(int r, bool lumaLike, const SampleDepth<S>& depth) {
  // Values wrap instead of clipping. With 8 bits, a luma residual of -3 gives -24 + 128 = 104,
  // while 20 gives 288, shown as 32.
  return static_cast<S>(((lumaLike ? 8 : 4) * r + depth.mid) & depth.max);
}

// The depth of component p of a picture.
template <typename S>
SampleDepth<S> ComponentDepth(const DecodedPicture& picture, int p) {
  return SampleDepth<S>(p == 0 ? picture.bitDepthLuma : picture.bitDepthChroma);
}

// Appends room for `count` samples of `sampleBytes` bytes to the record's kept samples (a byte
// buffer); returns the byte offset + 1.
uint32_t AppendKept(PictureAnalysis& a, int count, int sampleBytes) {
  // The + 1 on the returned offset leaves 0 free to mean that nothing is kept. Resizing can move
  // the buffer, so callers take their pointer after this call.
  const size_t start = a.keptSamples.size();
  a.keptSamples.resize(start + static_cast<size_t>(count) * sampleBytes);
  return static_cast<uint32_t>(start + 1);
}

// Sets entry addr of one of the kept-sample indexes, allocated on first use.
void SetKept(std::vector<uint32_t>& index, size_t size, int addr, uint32_t value) {
  if (index.empty()) {
    // Clearing an entry of an index that was not allocated needs no work, so pictures without kept
    // macroblocks do not pay for one.
    if (value == 0) return;
    index.assign(size, 0);
  }
  index[addr] = value;
}

}  // namespace

void MacroblockResidual(const int* coef, bool transform8x8, int chromaArrayType, uint64_t blockMask,
                        int* r) {
  const MbShape shape(chromaArrayType, chromaArrayType == 3 ? 16 : 8,
                      chromaArrayType == 1 ? 8 : 16);
  // Blocks skipped below are not written, so their zero residual comes from this fill. It covers
  // all 3 * 256 values even when there is no chroma.
  std::fill(r, r + 768, 0);
  for (int p = 0; p < shape.planes; ++p) {
    const int size = shape.lumaLike[p] && transform8x8 ? 8 : 4;
    const int* c = coef + 256 * p;
    int* out = r + 256 * p;
    // Each component owns 16 bits of the mask; Cb, for example, has bits 16 to 31.
    const unsigned planeMask = static_cast<unsigned>(blockMask >> (16 * p)) & 0xFFFF;
    for (int by = 0; by < shape.h[p]; by += size) {
      for (int bx = 0; bx < shape.w[p]; bx += size) {
        // The 4x4 blocks the block covers.
        unsigned bits = 0;
        // An 8x8 block at by = 8, bx = 0 collects bits 8, 9, 12 and 13; a 4x4 block collects a
        // single bit.
        for (int i = 0; i < size; i += 4)
          for (int j = 0; j < size; j += 4) bits |= 1u << (4 * ((by + i) / 4) + (bx + j) / 4);
        if ((planeMask & bits) == 0) continue;
        int d[64];
        int any = 0;
        // Packs the block out of the 16-wide raster, since the transforms expect rows of `size`
        // values, and ORs the coefficients together. A block of zeros would transform to zeros, so
        // it can be skipped.
        for (int i = 0; i < size; ++i)
          for (int j = 0; j < size; ++j) any |= d[i * size + j] = c[(by + i) * 16 + bx + j];
        if (any == 0) continue;
        int res[64];
        if (size == 8)
          InverseTransform8x8(d, res);
        else
          InverseTransform4x4(d, res);
        for (int i = 0; i < size; ++i)
          for (int j = 0; j < size; ++j) out[(by + i) * 16 + bx + j] = res[i * size + j];
      }
    }
  }
}

void NoteStageSource(MbLayer& layer, const MbRecord& mb) {
  PictureAnalysis& a = *layer.pic.analysis;
  // Without capture, no marks or kept samples are recorded.
  if (!a.captured) return;
  const MbSliceParams& slice = *layer.slice;
  // I_PCM, lossless and SP/SI samples are not the prediction plus the transformed residual;
  // none of them shows a residual.
  const bool rebuilt = mb.mbType != kMbIpcm && !IsLossless(slice, mb) && !KeepsLevels(slice, mb);
  a.stageSources[mb.addr] = rebuilt ? kStagesRebuilt : kStagesKept;
  // Drops a residual entry an earlier KeepFailedMacroblock may have left for this address; its
  // bytes stay in the buffer. A kept macroblock with no entry shows the mid value in the Residual
  // stage.
  SetKept(a.keptResidual, a.stageSources.size(), mb.addr, 0);
}

namespace {

// Stores the residual in its displayed form, component after component and row after row without
// gaps. RebuildStage reads in the same order, so the two must change together.
template <typename S>
void KeepResidual(PictureAnalysis& a, const MbSliceParams& slice, const int* r, int addr) {
  const MbShape shape = ShapeOf(slice);
  const uint32_t kept = AppendKept(a, shape.samples(), sizeof(S));
  uint8_t* residual = &a.keptSamples[kept - 1];
  for (int p = 0; p < shape.planes; ++p) {
    const SampleDepth<S> depth = DepthOf<S>(slice, p);
    for (int y = 0; y < shape.h[p]; ++y) {
      for (int x = 0; x < shape.w[p]; ++x, residual += sizeof(S)) {
        const S v = ResidualSample(r[256 * p + 16 * y + x], shape.lumaLike[p], depth);
        // Copied as bytes because the buffer promises no alignment for S.
        std::memcpy(residual, &v, sizeof(S));
      }
    }
  }
  // This mark also makes KeepStageSamples save the macroblock's samples, which cannot be rebuilt
  // from a half-finished decode.
  a.stageSources[addr] = kStagesKept;
  SetKept(a.keptResidual, a.stageSources.size(), addr, kept);
}

// Saves the picture samples of kept macroblocks in the packed layout KeepResidual uses, but
// records them in the pre-loop-filter index. The two indexes stay separate because one macroblock
// can have an entry in both.
template <typename S>
void KeepSamples(MbLayer& layer, int picSizeInMbs) {
  PictureAnalysis& a = *layer.pic.analysis;
  const MbShape shape = ShapeOf(*layer.slice);
  const bool mbaff = layer.pic.grid.mbaff;
  for (int addr = 0; addr < picSizeInMbs; ++addr) {
    // A macroblock no slice decoded keeps its samples when its pair partner in an MBAFF frame
    // was decoded: a field partner's lines run through its area.
    const bool keep =
        a.stageSources[addr] == kStagesKept ||
        (mbaff && a.stageSources[addr] == kStagesNone && a.stageSources[addr ^ 1] != kStagesNone);
    if (!keep) continue;
    // Changing the mark during the loop does not spread it further: a macroblock taken for its
    // partner's sake has a partner that was already marked, and a pair with no mark at all stays
    // unmarked.
    a.stageSources[addr] = kStagesKept;
    const uint32_t kept = AppendKept(a, shape.samples(), sizeof(S));
    uint8_t* to = &a.keptSamples[kept - 1];
    for (int p = 0; p < shape.planes; ++p) {
      // The origin supplies the start and stride of this component in the picture; the copy drops
      // the stride, so rows follow one another directly.
      const MbOriginOf<S> o = OriginOf<S>(layer, p, addr);
      for (int y = 0; y < shape.h[p]; ++y, to += shape.w[p] * sizeof(S))
        std::memcpy(to, o.samples + y * o.stride, shape.w[p] * sizeof(S));
    }
    SetKept(a.keptPreLoopFilter, a.stageSources.size(), addr, kept);
  }
}

}  // namespace

void KeepFailedMacroblock(MbLayer& layer, const MbRecord& mb) {
  PictureAnalysis& a = *layer.pic.analysis;
  if (!a.captured) return;
  const MbSliceParams& slice = *layer.slice;
  int r[768];
  // The mask of reconstructed blocks leaves out coefficients that were parsed but not yet added to
  // the picture, so the residual shown matches the samples.
  MacroblockResidual(&layer.state->coef[0][0][0], mb.transform8x8 != 0, slice.chromaArrayType,
                     layer.state->reconstructedBlocks, r);
  if (slice.sampleBytes == 2) {
    KeepResidual<WideSample>(a, slice, r, mb.addr);
  } else {
    KeepResidual<Sample>(a, slice, r, mb.addr);
  }
}

void KeepStageSamples(MbLayer& layer, int picSizeInMbs) {
  PictureAnalysis& a = *layer.pic.analysis;
  // The slice supplies the chroma format and the sample size, so nothing can be kept when there is
  // none.
  if (!a.captured || layer.slice == nullptr) return;
  if (layer.slice->sampleBytes == 2) {
    KeepSamples<WideSample>(layer, picSizeInMbs);
  } else {
    KeepSamples<Sample>(layer, picSizeInMbs);
  }
}

namespace {

// Writes the rebuilt stage `out` of samples of type S.
template <typename S>
void RebuildStage(const DecodedPicture& picture, const PictureAnalysis& a, int stage,
                  int chromaArrayType, PictureAnalysis::StagePlanes& out) {
  const PictureAnalysis::StagePlanes& predicted = a.predicted;
  // Chroma is rebuilt when the caller asks for it and the prediction has it; otherwise the shape
  // below falls back to luma alone.
  const bool chroma = chromaArrayType != 0 && !predicted.chroma[0].empty();
  const int bytes = predicted.luma.sampleBytes();
  out.luma = Plane(predicted.luma.width(), predicted.luma.height(), nullptr, bytes);
  if (chroma)
    for (Plane& c : out.chroma)
      c = Plane(predicted.chroma[0].width(), predicted.chroma[0].height(), nullptr, bytes);

  const int widthMbs = picture.picWidthInMbs;
  const int heightMbs = predicted.luma.height() / 16;
  // The chroma size of a macroblock follows from the plane sizes: a 160-wide chroma plane over 20
  // macroblocks gives 8.
  const MbShape shape(chroma ? chromaArrayType : 0,
                      chroma ? predicted.chroma[0].width() / widthMbs : 0,
                      chroma ? predicted.chroma[0].height() / heightMbs : 0);
  const Plane* from[3] = {&predicted.luma, &predicted.chroma[0], &predicted.chroma[1]};
  Plane* to[3] = {&out.luma, &out.chroma[0], &out.chroma[1]};
  const bool preLoopFilter = stage == kPreLoopFilterStage;
  int r[768];
  for (int mbY = 0; mbY < heightMbs; ++mbY) {
    // In MBAFF frames, addresses run down each pair before moving right. With 10 macroblocks per
    // row, mbX = 3 and mbY = 5 give 1 + 2 * (3 + 2 * 10) = 47; without MBAFF the address is 53.
    for (int mbX = 0; mbX < widthMbs; ++mbX) {
      // The stages keep the decoding layout: every macroblock at its own position.
      const int addr = picture.mbaffFrameFlag ? (mbY % 2) + 2 * (mbX + (mbY / 2) * widthMbs)
                                              : mbX + mbY * widthMbs;
      const StageSource source = static_cast<StageSource>(a.stageSources[addr]);
      const uint8_t* kept = nullptr;
      if (source == kStagesRebuilt) {
        // The macroblock was decoded completely, so the mask lets every block through, and those
        // without coefficients are skipped by their zero values.
        const MbCoefficients coef = a.coefficients.Load(addr);
        MacroblockResidual(coef.data(), a.mbRecords[addr].transform8x8 != 0, shape.chromaArrayType,
                           ~uint64_t{0}, r);
      } else if (source == kStagesKept) {
        const std::vector<uint32_t>& index = preLoopFilter ? a.keptPreLoopFilter : a.keptResidual;
        // Undoes the + 1 of AppendKept. A missing index or a zero entry leaves `kept` null, and
        // the start values are written instead.
        if (!index.empty() && index[addr] != 0) kept = &a.keptSamples[index[addr] - 1];
      }
      for (int p = 0; p < shape.planes; ++p) {
        const int w = shape.w[p], h = shape.h[p];
        const SampleDepth<S> depth = ComponentDepth<S>(picture, p);
        for (int y = 0; y < h; ++y) {
          S* dst = to[p]->rowOf<S>(mbY * h + y) + mbX * w;
          const S* pred = from[p]->rowOf<S>(mbY * h + y) + mbX * w;
          if (kept != nullptr) {
            std::memcpy(dst, kept, w * sizeof(S));
            // The pointer runs on across rows and components. Luma comes first in the buffer, so a
            // luma-only rebuild can stop after it.
            kept += w * sizeof(S);
          } else if (source == kStagesRebuilt) {
            // Residual rows are 16 apart for every component, also where chroma is only 8 wide.
            const int* res = r + 256 * p + 16 * y;
            // With 8 bits, a luma prediction of 250 and a residual of 10 give 255 before the loop
            // filter and 8 * 10 + 128 = 208 in the Residual stage.
            for (int x = 0; x < w; ++x)
              dst[x] = preLoopFilter ? ClipSample(pred[x] + res[x], depth)
                                     : ResidualSample(res[x], shape.lumaLike[p], depth);
          } else {
            // Not decoded, or no residual shown: the samples a picture starts with.
            std::fill_n(dst, w, static_cast<S>(preLoopFilter ? 0 : depth.mid));
          }
        }
      }
    }
  }
}

}  // namespace

// Returns a reference into the record, so it must not be used after the record is gone.
const PictureAnalysis::StagePlanes& RebuiltStage(const DecodedPicture& picture,
                                                 const PictureAnalysis& a, int stage,
                                                 int chromaArrayType, size_t* madeBytes) {
  if (madeBytes != nullptr) *madeBytes = 0;
  // Held over both the lookup and the build, so simultaneous first calls build a stage once. A
  // call for another stage of the same picture waits too.
  std::lock_guard<std::mutex> lock(a.rebuildMutex);
  std::unique_ptr<PictureAnalysis::StagePlanes>& built = a.rebuilt[stage];
  if (built) return *built;
  built = std::make_unique<PictureAnalysis::StagePlanes>();
  // Without predicted planes, the empty result is stored as built and later calls return it as it
  // is.
  if (a.predicted.luma.empty()) return *built;
  if (a.predicted.luma.wide()) {
    RebuildStage<WideSample>(picture, a, stage, chromaArrayType, *built);
  } else {
    RebuildStage<Sample>(picture, a, stage, chromaArrayType, *built);
  }
  if (madeBytes != nullptr) *madeBytes = built->bytes();
  return *built;
}

}  // namespace kelo
