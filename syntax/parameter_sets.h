// The SPS and PPS tables of one decoder, the storing rules and the activation of the sets a
// slice names, with every value derived from the active SPS.
#pragma once

#include <memory>
#include <vector>

#include "base/limits.h"
#include "syntax/pps.h"
#include "syntax/sps.h"

namespace kelo {

// Values derived from the active SPS.
struct ActiveFormat {
  int BitDepthY = 8;
  int BitDepthC = 8;
  int QpBdOffsetY = 0;
  int QpBdOffsetC = 0;
  int lumaMid = 128;  // 2^(BitDepth - 1)
  int lumaMax = 255;  // 2^BitDepth - 1
  int chromaMid = 128;
  int chromaMax = 255;
  int sampleSizeBits = 8;  // size of a sample on disk: 8, or 16 above 8 bits
  int MaxFrameNum = 16;
  int MaxPicOrderCntLsb = 16;
  int PicWidthInMbs = 0;
  int PicHeightInMapUnits = 0;
  int PicSizeInMapUnits = 0;
  int FrameHeightInMbs = 0;
  int FrameSizeInMbs = 0;
  int width = 0;  // luma samples of a frame
  int height = 0;
  int chromaWidth = 0;  // samples of each chroma plane of a frame (0 without chroma)
  int chromaHeight = 0;
  int ChromaArrayType = 0;  // chroma_format_idc, or 0 with separately coded colour planes
  int SubWidthC = 0;        // 0 when ChromaArrayType is 0
  int SubHeightC = 0;
  int MbWidthC = 0;  // 0 when ChromaArrayType is 0
  int MbHeightC = 0;
  int chroma8x8Blocks = 0;  // 2, 4 or 8 for chroma_format_idc 1, 2, 3
  // The cropping rectangle in luma samples; all 0 when cropping is off or does not fit.
  int cropLeft = 0;
  int cropRight = 0;
  int cropTop = 0;
  int cropBottom = 0;
};

// Derives the format of an SPS. Raises a StreamError (code 500) for a picture beyond the
// frame limits of `limits` and for a bit depth above 8 (samples are 8 bits here).
ActiveFormat DeriveFormat(const SeqParamSet& sps, const Limits& limits = kLimits);

// What activation asks of the decoder. The decoder implements it.
class ActivationListener {
 public:
  virtual ~ActivationListener() = default;
  // Raises a StreamError when `sps` cannot be activated (the decoder's buffers would not fit
  // its limits); nothing has changed yet.
  virtual void CheckSequence(const SeqParamSet& /*sps*/, const ActiveFormat& /*format*/) {}
  // Finish the picture being decoded, if there is one (one activation may ask twice: for the
  // SPS and for the PPS).
  virtual void FinishPicture() = 0;
  // `sps` became the active SPS: reallocate the picture buffers for `format`, output and
  // flush the decoded picture buffer unless noOutputOfPriorPics, initialise it for the new
  // size and level, and recreate the concealment and motion buffers.
  virtual void SequenceActivated(const SeqParamSet& sps, const ActiveFormat& format,
                                 bool noOutputOfPriorPics) = 0;
};

// The records of every slot of both tables at one moment, shared with the tables.
struct ParameterSetTables {
  std::vector<std::shared_ptr<const SeqParamSet>> sps;
  std::vector<std::shared_ptr<const PicParamSet>> pps;
};

// The records are immutable and shared: a set that differs from the one in its slot replaces
// the slot's record, and the old record lives on while a picture still holds it (the sets a
// picture was decoded with, shown after later sets of the same id have arrived).
class ParameterSets {
 public:
  // Pictures beyond the frame bounds of `limits` are refused at activation.
  explicit ParameterSets(const Limits& limits = kLimits);

  // Table slots; an empty slot holds an invalid default record.
  const SeqParamSet& sps(int id) const { return *tables_.sps[id]; }
  const PicParamSet& pps(int id) const { return *tables_.pps[id]; }

  // Stores a parsed set in its slot (an invalid SPS is dropped); a set equal to the slot's
  // keeps the slot's record. When the active set of that kind has the same id and the new one
  // differs, the current picture is finished and the set is no longer active.
  void StoreSps(const SeqParamSet& sps, ActivationListener& listener);
  void StorePps(PicParamSet&& pps, ActivationListener& listener);

  // The PPS a slice names, checked to be usable: the PPS and the SPS it names have been
  // received. Raises a StreamError (code 130) otherwise.
  const PicParamSet& PpsForSlice(int ppsId) const;

  // Activates the PPS a slice names and its SPS (call it for every slice, after its
  // header). noOutputOfPriorPics is the slice's no_output_of_prior_pics_flag.
  void ActivatePps(int ppsId, bool noOutputOfPriorPics, ActivationListener& listener);
  // Activates an SPS on its own (buffering period SEI).
  void ActivateSps(int spsId, bool noOutputOfPriorPics, ActivationListener& listener);

  // Null until the first activation and after a changed set with the active id arrived.
  const SeqParamSet* activeSps() const {
    return activeSps_ < 0 ? nullptr : tables_.sps[activeSps_].get();
  }
  const PicParamSet* activePps() const {
    return activePps_ < 0 ? nullptr : tables_.pps[activePps_].get();
  }
  // The active records themselves, for a picture to keep; null like activeSps()/activePps().
  std::shared_ptr<const SeqParamSet> sharedActiveSps() const;
  std::shared_ptr<const PicParamSet> sharedActivePps() const;
  int activePpsId() const { return activePps_; }
  // Valid while activeSps() is not null.
  const ActiveFormat& activeFormat() const { return format_; }

  // The slot records as they are now.
  const ParameterSetTables& tables() const { return tables_; }
  // Whether every slot holds the same record as in `tables` (a set stored again with equal
  // contents keeps its record, so an unchanged table compares equal).
  bool Holds(const ParameterSetTables& tables) const {
    return tables_.sps == tables.sps && tables_.pps == tables.pps;
  }
  // Puts the slot records of `tables` back (for a restart of decoding at an earlier point). A
  // set whose active slot now holds another record is no longer active, so the next slice
  // activates the restored one with its format and buffers; the caller has discarded the
  // picture being decoded.
  void Restore(const ParameterSetTables& tables);

 private:
  ParameterSetTables tables_;
  int activeSps_ = -1;
  int activePps_ = -1;
  ActiveFormat format_;
  Limits limits_;
};

}  // namespace kelo
