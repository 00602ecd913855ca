/*
 * Sets up the per-picture analysis record, clears sample areas, counts the memory held and packs
 * macroblock coefficients into a sparse store. CreateAnalysis comes first, because it sizes the
 * arrays that later calls index by macroblock address. Samples are zeroed separately, one
 * macroblock at a time, with a final pass over those whose slice id is still negative.
 * Coefficients go into one growing entry list, which Load expands back to 768 values.
 */
#include "records/picture_analysis.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelo {

std::shared_ptr<PictureAnalysis> CreateAnalysis(const DecodedPicture& picture, bool capture,
                                                PlanePool* pool) {
  auto a = std::make_shared<PictureAnalysis>();
  const size_t mbs = static_cast<size_t>(picture.picSizeInMbs);
  MbRecord blank;
  std::memset(&blank, 0, sizeof blank);
  blank.sliceNum = -1;
  blank.errFlag = 1;
  a->mbRecords.assign(mbs, blank);
  a->edgeStrengths.assign(mbs, EdgeStrengths{});
  IntraModes noModes;
  noModes.fill(-1);
  a->intraModes.assign(mbs, noModes);
  a->coefficients.Reset(static_cast<int>(mbs), capture);
  a->mbBits.assign(mbs, 0);
  a->mbBitPositions.assign(mbs, 0);
  a->captured = capture;
  // With capture off, stageSources and the predicted planes stay empty;
  // InitialiseMacroblockSamples takes the empty luma plane as its sign to leave the Predicted
  // stage alone.
  if (!capture) return a;
  a->stageSources.assign(mbs, kStagesNone);
  const int bytes = picture.sampleBytes();
  a->predicted.luma = Plane(picture.width, picture.height, pool, bytes);
  if (picture.chromaWidth > 0) {
    for (Plane& c : a->predicted.chroma)
      c = Plane(picture.chromaWidth, picture.chromaHeight, pool, bytes);
  }
  return a;
}

namespace {

// Fills the macroblock area (16 x 16 luma units from (x, y), `rows` macroblock rows) of a
// luma plane and its chroma planes.
void FillArea(Plane& luma, Plane* chroma, const DecodedPicture& picture, int mbX, int mbY, int rows,
              int value) {
  luma.Fill(16 * mbX, 16 * mbY, 16, 16 * rows, value);
  if (chroma == nullptr || chroma[0].empty()) return;
  // Dividing the plane size by the macroblock count gives the chroma block size for whatever
  // subsampling is in use: 960 samples over 120 macroblocks gives 8.
  const int w = picture.chromaWidth / picture.picWidthInMbs;
  const int h = picture.chromaHeight / picture.picHeightInMbs;
  for (int c = 0; c < 2; ++c) chroma[c].Fill(w * mbX, h * mbY, w, h * rows, value);
}

}  // namespace

void InitialiseMacroblockSamples(DecodedPicture& picture, int mbX, int mbY, bool withPictureArea) {
  const bool ownChroma = picture.colourPlanes[0] == nullptr;
  if (withPictureArea) {
    Plane* chroma = ownChroma ? picture.chroma : nullptr;
    // The two macroblocks of a pair share their picture rows, so mbY & ~1 steps back to the top
    // one (5 becomes 4) and two macroblock rows are cleared. The Predicted stage further down is
    // cleared for one macroblock, at mbY itself.
    if (picture.mbaffFrameFlag)
      FillArea(picture.luma, chroma, picture, mbX, mbY & ~1, 2, 0);
    else
      FillArea(picture.luma, chroma, picture, mbX, mbY, 1, 0);
  }
  if (picture.analysis == nullptr) return;
  PictureAnalysis::StagePlanes& predicted = picture.analysis->predicted;
  if (predicted.luma.empty()) return;
  FillArea(predicted.luma, ownChroma ? predicted.chroma : nullptr, picture, mbX, mbY, 1, 0);
}

void InitialiseUndecodedMacroblocks(DecodedPicture& picture) {
  const int w = picture.picWidthInMbs;
  for (int mbY = 0; mbY < picture.picHeightInMbs; ++mbY) {
    for (int mbX = 0; mbX < w; ++mbX) {
      const size_t index = static_cast<size_t>(mbY) * w + mbX;
      if (picture.sliceIds[index] >= 0) continue;
      // In an MBAFF frame the pair's area is set with its top macroblock when neither
      // macroblock of the pair was decoded.
      const bool pictureArea =
          !picture.mbaffFrameFlag || (mbY % 2 == 0 && picture.sliceIds[index + w] < 0);
      // When just one macroblock of an MBAFF pair was decoded, the picture area must stay as it
      // is, since clearing the pair would wipe the decoded samples; only the Predicted samples are
      // set then.
      InitialiseMacroblockSamples(picture, mbX, mbY, pictureArea);
    }
  }
}

namespace {
template <typename T>
size_t VectorBytes(const std::vector<T>& v) {
  // Capacity rather than size, so that reserved but unused room counts too.
  return v.capacity() * sizeof(T);
}

size_t PlaneBytes(const Plane& p) {
  return p.empty() ? 0
                   : static_cast<size_t>(p.stride()) * static_cast<size_t>(p.height()) *
                         static_cast<size_t>(p.sampleBytes());
}
}  // namespace

size_t PictureAnalysis::bytes() const {
  size_t n = sizeof *this + VectorBytes(sliceHeaders) + VectorBytes(sliceRefLists) +
             VectorBytes(mbRecords) + VectorBytes(edgeStrengths) + VectorBytes(intraModes) +
             VectorBytes(mbBits) + VectorBytes(mbBitPositions) + coefficients.bytes();
  n += VectorBytes(stageSources) + VectorBytes(keptPreLoopFilter) + VectorBytes(keptResidual) +
       VectorBytes(keptSamples);
  n += predicted.bytes();
  // DropRebuiltStages can release the stages through a const record, so they are measured under
  // the mutex.
  std::lock_guard<std::mutex> lock(rebuildMutex);
  for (const std::unique_ptr<StagePlanes>& stage : rebuilt)
    if (stage) n += stage->bytes();
  return n;
}

size_t PictureAnalysis::StagePlanes::bytes() const {
  return PlaneBytes(luma) + PlaneBytes(chroma[0]) + PlaneBytes(chroma[1]);
}

size_t PictureAnalysis::DropRebuiltStages() const {
  if (rebuiltStagesKept) return 0;
  std::lock_guard<std::mutex> lock(rebuildMutex);
  size_t n = 0;
  // Each stage is measured before it is released, as its size cannot be had afterwards.
  for (std::unique_ptr<StagePlanes>& stage : rebuilt) {
    if (stage) n += stage->bytes();
    stage.reset();
  }
  return n;
}

void CoefficientStore::Reset(int mbCount, bool keep) {
  keep_ = keep;
  entries_.clear();
  // A count of 0 makes a macroblock load as all zeros, so its first_ value does not matter until
  // Store sets it.
  first_.assign(static_cast<size_t>(mbCount), 0);
  count_.assign(static_cast<size_t>(mbCount), 0);
}

void CoefficientStore::Store(int addr, const int32_t* coefficients, uint64_t blocks) {
  if (!keep_) return;
  // Rows of four values of the named blocks, most of them zero: the rows with a value are
  // compacted without a branch per value (which of them are zero is unpredictable).
  Entry kept[768];
  int count = 0;
  for (blocks &= kAllCoefficientBlocks; blocks != 0; blocks &= blocks - 1) {
    const int b = std::countr_zero(blocks);
    // Bit 22, for example, is component 1, row 1, column 2: 256 + 64 + 8 = 328. The block's next
    // rows follow 16 values apart.
    const int first = 256 * (b / 16) + 64 * ((b % 16) / 4) + 4 * (b % 4);
    for (int i = first; i < first + 64; i += 16) {
      const int32_t* row = coefficients + i;
      if ((row[0] | row[1] | row[2] | row[3]) == 0) continue;
      for (int j = 0; j < 4; ++j) {
        const int32_t v = std::clamp(row[j], -kValueMax - 1, kValueMax);
        // The 22-bit value is split: -5 puts 63 in the top six bits of index and 0xFFFB in value.
        kept[count] = {static_cast<uint16_t>((i + j) | ((v >> 16) & 0x3F) << kIndexBits),
                       static_cast<int16_t>(v & 0xFFFF)};
        // A zero does not advance count, so the next value overwrites its entry. At most 767
        // values precede any write, which keeps it inside kept.
        count += row[j] != 0;
      }
    }
  }
  // Storing a macroblock again points it at the new entries; the old ones stay in the list,
  // unreferenced, until Reset.
  first_[addr] = static_cast<uint32_t>(entries_.size());
  count_[addr] = static_cast<uint16_t>(count);
  entries_.insert(entries_.end(), kept, kept + count);
}

MbCoefficients CoefficientStore::Load(int addr) const {
  MbCoefficients out{};
  // An address outside the range given to Reset yields all zeros.
  if (addr < 0 || static_cast<size_t>(addr) >= first_.size()) return out;
  for (uint32_t k = first_[addr], end = k + count_[addr]; k < end; ++k) {
    const Entry& e = entries_[k];
    // For a stored -5, (63 ^ 32) - 32 = -1, and -1 * 65536 + 65531 = -5. The low half must be read
    // as unsigned for this sum to hold.
    const int32_t high = ((e.index >> kIndexBits) ^ 0x20) - 0x20;  // the sign-extended top bits
    out[e.index & ((1 << kIndexBits) - 1)] = high * 65536 + static_cast<uint16_t>(e.value);
  }
  return out;
}

size_t CoefficientStore::bytes() const {
  return entries_.capacity() * sizeof(Entry) + first_.capacity() * sizeof(uint32_t) +
         count_.capacity() * sizeof(uint16_t);
}

}  // namespace kelo
