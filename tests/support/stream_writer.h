// A test-only H.264 stream writer: parameter sets and slices whose macroblocks are I_PCM (their
// samples known by construction), P_Skip, B_Skip, P_L0_16x16 with a whole-sample motion vector
// and no residual, or Intra16x16 and P_L0_16x16 with one residual level, in any slice group map
// (types 0 to 6), any slice order, with redundant copies or data partitions, in 4:2:0, 4:0:0 or
// separately coded colour planes (4:4:4). CAVLC, frames, picture order count type 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::test {

// Bits of one RBSP, most significant first.
class RbspWriter {
 public:
  void Bits(uint32_t value, int count);
  void Flag(bool value) { Bits(value ? 1 : 0, 1); }
  void Ue(uint32_t value);
  void Se(int32_t value);
  void AlignZero();     // zero bits up to the next byte
  void TrailingBits();  // rbsp_stop_one_bit and alignment
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int bitCount_ = 0;
};

// Appends a NAL unit with a 4-byte start code, inserting emulation prevention bytes.
void AppendNalUnit(std::vector<uint8_t>& stream, int nalRefIdc, int nalUnitType,
                   const std::vector<uint8_t>& rbsp);

struct SliceGroupConfig {
  int numSliceGroups = 1;
  int mapType = 0;
  std::vector<int> runLengthMinus1;       // type 0, per group
  std::vector<int> topLeft, bottomRight;  // type 2, per group but the last
  bool changeDirectionFlag = false;       // types 3 to 5
  int changeRateMinus1 = 0;               // types 3 to 5
  int changeCycle = 0;                    // types 3 to 5, in every slice header
  std::vector<int> sliceGroupId;          // type 6, per map unit
};

// The standard's macroblock to slice group map (8.2.2) of a frame of widthMbs x heightMbs,
// written independently of the decoder's.
std::vector<int> SliceGroupMapOf(const SliceGroupConfig& c, int widthMbs, int heightMbs);

// The I_PCM sample of plane (0 Y, 1 Cb, 2 Cr) at (x, y) of a picture, a function of the position
// and of `seed` (pictures and redundant copies use different seeds).
uint8_t PcmSample(int plane, int x, int y, int seed);
// The same for samples of bitDepth bits: PcmSample in the upper 8 bits, the lower bits another
// function of the position.
int PcmSampleOfDepth(int plane, int x, int y, int seed, int bitDepth);

enum class ColourFormat {
  k420,             // Baseline
  kMonochrome,      // High, chroma_format_idc 0
  kSeparatePlanes,  // High 4:4:4 Predictive, chroma_format_idc 3, separate_colour_plane_flag 1
};

struct StreamConfig {
  int widthMbs = 4;
  int heightMbs = 3;
  SliceGroupConfig groups;
  bool redundantPicCntPresent = false;
  ColourFormat colour = ColourFormat::k420;
  // Every slice: with `deblock` disable_deblocking_filter_idc 0 and both offsets (div2) at
  // filterOffsetDiv2, otherwise idc 1 (samples stay as written); slice_qp_delta.
  bool deblock = false;
  int filterOffsetDiv2 = 0;
  int sliceQpDelta = 0;
  int profileIdc = 66;  // of 4:2:0 streams; 88 (Extended) for data partitioning
  int maxNumRefFrames = 1;
  // frame_mbs_only_flag 0 (heightMbs even): frame and field pictures, SetPictureStructure.
  bool fieldCoding = false;
  // With fieldCoding, mb_adaptive_frame_field_flag: frames are MBAFF frames, whose slices count
  // macroblock pairs (I_PCM, P_Skip, P_L0_16x16 and B_Skip slices).
  bool mbaff = false;
  bool constrainedIntraPred = false;
  // entropy_coding_mode_flag of the PPS. The slice data stays CAVLC: only for streams that
  // must be refused.
  bool cabac = false;
  // BitDepthY and BitDepthC (8 to 14); above 8 the SPS is that of a High profile with the
  // chroma format and depths coded, and the I_PCM samples have the depths' widths.
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
};

// One macroblock of a picture written by WritePicture (4:2:0; in 4:0:0 and with separate
// planes without chroma, the same macroblock in every plane).
struct MbPlan {
  enum Kind { kSkip, kPcm, kInter, kIntra16x16 };
  Kind kind = kSkip;  // kSkip and kInter in P pictures only
  // kInter: P_L0_16x16 from reference 0 with this mvd (quarter samples).
  int mvdX = 0;
  int mvdY = 0;
  // The one residual level (0 none; beyond 16 bits for streams above 8 bits): kInter the DC of
  // its top-left luma 4x4 block, kIntra16x16 (DC prediction, chroma DC) the first
  // Intra16x16DCLevel coefficient.
  int level = 0;
  int pcmSeed = 0;  // kPcm
};

// A NAL unit written: its type and its bytes in StreamWriter::stream(), start code included.
struct WrittenUnit {
  int nalUnitType = 0;
  size_t begin = 0;
  size_t end = 0;
};

// Writes `bytes` to a file under the test temporary directory; returns its path.
std::string SaveStream(const std::vector<uint8_t>& bytes, const std::string& name);

// The macroblocks of a slice of a P picture.
enum class PSliceContent {
  kSkip,  // P_Skip (zero motion: every neighbour in the slice has zero motion too)
  kPcm,   // I_PCM
  kMove,  // P_L0_16x16, reference 0, motion (mvX, mvY) in whole samples, no residual
};

// One slice: the macroblocks of a slice group from `firstMb` on, at most `mbCount` of them.
struct SlicePlan {
  int firstMb = 0;
  int mbCount = 1 << 30;
  int redundantPicCnt = 0;
  int pcmSeed = 0;  // I_PCM samples of an I slice
  // The colour plane of the slice with separate planes. It also names the plane whose I_PCM
  // samples a monochrome slice carries (PcmSample of that plane), so that a monochrome stream
  // can repeat one plane of a stream with separate planes.
  int colourPlaneId = 0;
  PSliceContent content = PSliceContent::kSkip;  // WritePPicture only
  bool switching = false;                        // WritePPicture: SP slices (QSY = QPY)
  int mvX = 0, mvY = 0;                          // kMove
  // MBAFF frames: pair p is a field macroblock pair when fieldPairEvery > 0 and
  // p % fieldPairEvery == 0 (its motion then in field units).
  int fieldPairEvery = 0;
  // WritePicture: the slice as partitions A, B and C (nal_unit_type 2, 3, 4) with slice_id;
  // B and C may name another slice_id (-1: the same).
  bool partitioned = false;
  int sliceId = 0;
  int sliceIdB = -1;
  int sliceIdC = -1;
};

class StreamWriter {
 public:
  explicit StreamWriter(const StreamConfig& config);

  void WriteParameterSets();
  // An IDR picture of I slices, every macroblock I_PCM; slices written in the order given.
  void WriteIdrPicture(const std::vector<SlicePlan>& slices);
  // A P picture whose slices are P_Skip only (a copy of the previous picture).
  void WriteSkipPicture(const std::vector<SlicePlan>& slices);
  // A non-IDR reference picture of I slices (`intra`) or P slices with the macroblocks of
  // `mbs` (one per address); each slice as one NAL unit or, when planned so, as partitions.
  void WritePicture(bool intra, const std::vector<MbPlan>& mbs,
                    const std::vector<SlicePlan>& slices);
  // A P picture whose slices hold the macroblocks of their plan's content.
  void WritePPicture(const std::vector<SlicePlan>& slices);
  // A non-reference B picture whose slices are B_Skip only, with spatial or temporal direct
  // prediction. RefPicList1 starts with the previous picture (reordered so when the initial
  // list starts with another), the co-located picture of direct prediction.
  void WriteBSkipPicture(const std::vector<SlicePlan>& slices, bool directSpatial);

  // With fieldCoding: the structure of the pictures written next, 0 frame, 1 top field,
  // 2 bottom field (whose macroblock addresses count the field's macroblocks). With
  // `secondField` the next picture keeps the frame_num of the one before (the second field of
  // a reference frame).
  void SetPictureStructure(int structure, bool secondField = false);

  const std::vector<int>& sliceGroupMap() const { return map_; }
  // The first macroblock of each slice group.
  int FirstMbOfGroup(int group) const;
  const std::vector<uint8_t>& stream() const { return stream_; }
  const std::vector<WrittenUnit>& units() const { return units_; }
  // Writes the stream to a file under the test temporary directory; returns its path.
  std::string Save(const std::string& name) const;

 private:
  // The addresses of the slice starting at plan.firstMb, in its slice group's order.
  std::vector<int> MacroblocksOf(const SlicePlan& plan) const;
  // What WritePicture knows of the picture's macroblocks.
  struct PictureState;
  // bDirect: -1 not a B slice, else direct_spatial_mv_pred_flag of a B slice.
  void SliceHeader(RbspWriter& w, const SlicePlan& plan, bool idr, bool intra, int bDirect = -1);
  void Append(int nalRefIdc, int nalUnitType, const std::vector<uint8_t>& rbsp);
  // nC of the luma 4x4 block (bx, by) of macroblock `addr` (9.2.1) from the counts written.
  int PredictNc(const PictureState& p, int addr, int bx, int by) const;
  void WriteMacroblock(PictureState& p, int addr, RbspWriter& a, RbspWriter& b, RbspWriter& c);
  void PcmMacroblock(RbspWriter& w, const SlicePlan& plan, int addr, int mbType);
  // pcm_alignment_zero_bits and the samples of an I_PCM macroblock.
  void PcmSamples(RbspWriter& w, int addr, int seed, int colourPlaneId);
  bool MbaffFrame() const { return config_.mbaff && structure_ == 0; }
  // The macroblock addresses of the slice in decoding order (both of each pair in MBAFF frames).
  std::vector<int> CodedMacroblocks(const SlicePlan& plan) const;
  // mb_field_decoding_flag before the top macroblock of a coded pair of an MBAFF frame.
  void FieldFlag(RbspWriter& w, const SlicePlan& plan, int addr);
  // Whether macroblock `addr` has a neighbour A, B, C or D in the slice `mbs` (the motion
  // vector predictor of a slice of equal motion is that motion exactly then, else zero).
  bool HasNeighbourInSlice(const std::vector<int>& mbs, int addr) const;

  StreamConfig config_;
  std::vector<int> map_;
  std::vector<uint8_t> stream_;
  std::vector<WrittenUnit> units_;
  // The frame_num of the next reference picture (kept for the second field of a frame).
  void AdvanceFrameNum();

  int frameNum_ = 0;
  int idrPicId_ = 0;
  int structure_ = 0;
  bool keepFrameNum_ = false;
};

}  // namespace kelo::test
