/*
 * Sizes pictures in two ways: FrameBytes and RebuiltStagesBytes predict from the format alone,
 * multiplying a per-macroblock cost by the macroblock count, while PictureBytes measures the
 * planes and vectors a picture really holds. Both work in 64 bits, so large formats don't
 * overflow.
 */
#include "records/picture_bytes.h"

#include "records/picture_analysis.h"

namespace kelo {

namespace {

int64_t PlaneBytes(const Plane& p) {
  // The stride counts samples, hence the factor sampleBytes().
  return p.empty() ? 0 : static_cast<int64_t>(p.stride()) * p.height() * p.sampleBytes();
}

int64_t MbCount(const PictureFormat& format) {
  return int64_t{format.picWidthInMbs} * format.frameHeightInMbs;
}

// Bytes of the samples of one macroblock in one plane set (luma and chroma).
int64_t MbSampleBytes(const PictureFormat& format) {
  const int64_t chromaSamples = format.chromaFormatIdc == 0   ? 0
                                : format.chromaFormatIdc == 1 ? 2 * 64
                                : format.chromaFormatIdc == 2 ? 2 * 128
                                                              : 2 * 256;
  // One depth above 8 bits doubles luma and chroma alike: 4:2:0 takes 384 bytes at 8 bits, 768
  // otherwise.
  const int64_t sampleBytes = format.bitDepthLuma > 8 || format.bitDepthChroma > 8 ? 2 : 1;
  return (256 + chromaSamples) * sampleBytes;
}

}  // namespace

int64_t FrameBytes(const PictureFormat& format) {
  const int64_t maps = int64_t{sizeof(uint8_t)} + sizeof(int16_t) + 16 * sizeof(BlockMotion);
  // After the three structs: mbBits, mbBitPositions, stageSources, then the coefficient store's
  // first_ and count_.
  const int64_t records = int64_t{sizeof(MbRecord)} + sizeof(EdgeStrengths) + sizeof(IntraModes) +
                          sizeof(int32_t) + sizeof(int64_t) + sizeof(uint8_t) + sizeof(uint32_t) +
                          sizeof(uint16_t);
  // Twice the samples: final planes plus Predicted stage.
  return MbCount(format) * (2 * MbSampleBytes(format) + maps + records) +
         int64_t{sizeof(DecodedPicture)} + int64_t{sizeof(PictureAnalysis)};
}

int64_t RebuiltStagesBytes(const PictureFormat& format) {
  return MbCount(format) * 2 * MbSampleBytes(format);
}

int64_t PictureBytes(const DecodedPicture& picture) {
  return int64_t{sizeof picture} + PlaneBytes(picture.luma) + PlaneBytes(picture.chroma[0]) +
         PlaneBytes(picture.chroma[1]) +
         static_cast<int64_t>(picture.motion.capacity() * sizeof(BlockMotion) +
                              picture.mbFieldFlags.capacity() + picture.sliceIds.capacity() * 2);
}

}  // namespace kelo
