// Reading NAL units up to the next slice: the dispatch of parameter sets, SEI, delimiters and
// partitions, the first-slice test and the set-up of a slice.
#include <utility>

#include "decoder/decoder.h"
#include "records/picture_analysis.h"

namespace kelo {

namespace {

// Bytes of a unit in the file: header, RBSP and the emulation prevention bytes removed.
int UnitLength(const NalUnit& nal) {
  // The sum leaves out the bytes before the NAL header: a length of 100 with 2 removed bytes gives
  // 102, whatever start code precedes the unit.
  return nal.length + static_cast<int>(nal.emulationList.size());
}

}  // namespace

// Compares the header with the previous slice's, field by field, and the first difference that
// matters decides. picOrderCntType has to be that of the SPS active for h, so the caller activates
// the parameter sets before asking.
bool StartsNewPicture(const SliceHeader* previous, const SliceHeader& h, int picOrderCntType) {
  if (previous == nullptr) return true;
  const SliceHeaderRecord& c = h.record;
  const SliceHeaderRecord& p = previous->record;
  if (c.pic_parameter_set_id != p.pic_parameter_set_id || c.frame_num != p.frame_num ||
      c.field_pic_flag != p.field_pic_flag)
    return true;
  // The field_pic_flag values are equal by now, so this separates the top field from the bottom
  // field of a pair that shares its frame_num.
  if (c.field_pic_flag && p.field_pic_flag && c.bottom_field_flag != p.bottom_field_flag)
    return true;
  const int cRef = h.derived.nal_ref_idc;
  const int pRef = previous->derived.nal_ref_idc;
  // Two different non-zero values still belong to one picture: 3 after 2 goes on, while 0 after 2
  // starts a new picture.
  if (cRef != pRef && (cRef == 0 || pRef == 0)) return true;
  const int cIdr = h.derived.IdrPicFlag;
  const int pIdr = previous->derived.IdrPicFlag;
  if (cIdr != pIdr) return true;
  // Consecutive IDR pictures both have frame_num 0, so idr_pic_id has to tell them apart.
  if (cIdr && pIdr && c.idr_pic_id != p.idr_pic_id) return true;
  // Only the syntax elements of the order count type in use are compared. Type 2 derives the order
  // from frame_num, which was compared above, and needs no test here.
  if (picOrderCntType == 0 && (c.pic_order_cnt_lsb != p.pic_order_cnt_lsb ||
                               c.delta_pic_order_cnt_bottom != p.delta_pic_order_cnt_bottom))
    return true;
  if (picOrderCntType == 1 && (c.delta_pic_order_cnt[0] != p.delta_pic_order_cnt[0] ||
                               c.delta_pic_order_cnt[1] != p.delta_pic_order_cnt[1]))
    return true;
  return false;
}

void Decoder::SendEvent(int nalUnitType, int length, bool newPicture, int pictureNumber) {
  // Type 0 is no unit of the stream but announces a picture (see SetUpSlice), so it has no end
  // position.
  SendEventAt(nalUnitType, length, nalUnitType == 0 ? 0 : unitEnd_, newPicture, pictureNumber);
}

void Decoder::SendEventAt(int nalUnitType, int length, int64_t endPosition, bool newPicture,
                          int pictureNumber) {
  NalEvent e;
  e.nalUnitType = nalUnitType;
  e.length = length;
  e.endPosition = endPosition;
  e.pictureNumber = pictureNumber;
  e.newPicture = newPicture ? 1 : 0;
  listener_.OnNalEvent(e);
}

// Reports the unit in nal_. With decodedCount at 7 and a picture open, a unit that begins the next
// picture is reported for picture 8; without an open picture the 7 is used as it is.
void Decoder::SendUnitEvent(bool newPicture) {
  const int length = UnitLength(nal_);
  // Between a finished picture and the next slice the count already numbers the next picture.
  const bool pictureOpen = current_ || state_.firstPicture;
  SendEvent(nal_.nalUnitType, length, newPicture,
            state_.decodedCount + (newPicture && pictureOpen ? 1 : 0));
}

// Loops over the units until a slice has been set up or the stream ends, and handles and reports
// all other units on the way. A result of 0 from the slice functions means the slice was not
// admitted, so the loop goes on.
int Decoder::ReadNextSlice() {
  if (!reader_) return kEndOfStream;
  for (;;) {
    // The position has to be taken before the read, which moves the reader behind the unit; all
    // file offsets of this unit are built on it.
    unitStart_ = reader_->Tell();
    // A read without a unit ends the stream only at the end of the file; otherwise the next
    // position is tried.
    if (reader_->ReadNalUnit(nal_) == 0) {
      if (reader_->AtEof()) return kEndOfStream;
      continue;
    }
    // The unit's bytes in the file: header, RBSP and the emulation prevention bytes removed.
    unitEnd_ = unitStart_ + nal_.bytesBeforeHeader + nal_.length +
               static_cast<int64_t>(nal_.emulationList.size());
    // The listener is called before the dispatch, because several of the cases below finish the
    // open picture.
    if (current_) listener_.BeforeUnit(unitStart_, nal_.nalUnitType);
    BitReader r;
    // The payload starts behind the one-byte NAL header. This reader serves the parameter sets
    // only; slices attach sliceReader_ with their file position.
    r.Attach(nal_.buffer + 1, nal_.length - 1, 0, &nal_.emulationList);
    switch (nal_.nalUnitType) {
      case 1:
      case 5: {
        const int result = ReadSlice();
        if (result != 0) return result;
        break;
      }
      case 2: {
        const int result = ReadPartitionedSlice();
        if (result != 0) return result;
        break;
      }
      // Partitions that follow their partition A are consumed by ReadPartitionedSlice, so a B or C
      // seen here has no A and is only reported.
      case 3:
        reporter_.warning(kWarningCode, "DPB comes before DPA, Partition loss?");
        SendUnitEvent(false);
        break;
      case 4:
        reporter_.warning(kWarningCode, "DPC comes before DPA, Partition loss?");
        SendUnitEvent(false);
        break;
      case 6: {
        // The messages go to the section of the next picture.
        EndAccessUnit();
        // Before the first picture the count has not been raised yet, so the messages belong to
        // count + 1, for example 1 with a count of 0.
        const int owner = state_.decodedCount + (state_.firstPicture ? 1 : 0);
        // Several SEI units in front of one picture share a section. The number is stored even
        // without a syntax file, and ReadSlice tests it too, so the section gets no second marker.
        if (state_.lastSectionNumber < owner) {
          if (syntaxFile_) {
            state_.syntaxSectionStart = syntaxFile_->Tell();
            syntaxFile_->LineF(0, "Dec No %d", owner);
          }
          state_.lastSectionNumber = owner;
        }
        ParseSeiNalUnit(nal_.buffer + 1, nal_.length - 1,
                        {syntaxFile_, &seiSummary_, &sets_, this, &reporter_});
        listener_.OnHeaderParsed(kHeaderSei, -1);
        SendUnitEvent(spsSeen_);
        break;
      }
      case 7: {
        // The open picture is finished before the new SPS is stored, so it is completed with the
        // parameter sets it was decoded with.
        EndAccessUnit();
        SeqParamSet sps;
        ParseSps(r, sps, nullptr);
        sets_.StoreSps(sps, *this);
        if (sps.valid && sps.profile_idc != 0) spsSeen_ = true;
        listener_.OnHeaderParsed(kHeaderSps, sps.seq_parameter_set_id);
        SendUnitEvent(true);
        break;
      }
      case 8: {
        EndAccessUnit();
        PicParamSet pps;
        ParsePps(r, sets_, pps, nullptr);
        // The identifier is copied first because the PPS is moved into the store on the next line.
        const int ppsId = pps.pic_parameter_set_id;
        sets_.StorePps(std::move(pps), *this);
        listener_.OnHeaderParsed(kHeaderPps, ppsId);
        SendUnitEvent(spsSeen_);
        break;
      }
      case 9:
        EndAccessUnit();
        SendUnitEvent(sets_.activeSps() != nullptr && sets_.activeSps()->valid);
        break;
      default:
        if (nal_.nalUnitType >= 14 && nal_.nalUnitType <= 18) EndAccessUnit();
        SendUnitEvent(false);
        break;
    }
  }
}

void Decoder::EndAccessUnit() {
  // An SEI, SPS, PPS, delimiter or a unit of types 14 to 18 behind a picture's slices begins
  // the next access unit (7.4.1.2.3): the picture is complete, whatever the next slice's header.
  if (current_) FinishPicture();
}

// Decides whether decoding may begin or go on with this slice. Once a start was found every slice
// passes; before that an IDR slice passes, and a slice of another type only while recovery is
// pending. A refused slice is reported here, so the callers just return 0.
bool Decoder::AdmitsSlice(bool idr) {
  if ((state_.recovery.pending || idr) && !state_.recovery.found) {
    state_.recovery.nonConformingStart = !idr;
    if (!idr) reporter_.warning(kWarningCode, "Decoding not starting from an IDR picture.");
    state_.recovery.found = true;
    dpb_.SetNonConformingStart(state_.recovery.nonConformingStart);
  }
  if (state_.recovery.found) return true;
  reporter_.warning(kWarningCode, "Decoding not starting from an IDR picture.");
  SendUnitEvent(false);
  return false;
}

// Parses the header and prepares everything the slice needs. The order matters: the header names
// the PPS, its activation yields the SPS and format, these decide on a new picture, and the
// reference lists are built once that picture exists.
int Decoder::SetUpSlice(bool idr) {
  sliceReader_.Attach(nal_.buffer + 1, nal_.length - 1, unitStart_ + nal_.bytesBeforeHeader + 1,
                      &nal_.emulationList);
  ReadSliceHeaderStart(sliceReader_, sets_, header_, nullptr);
  ReadSliceHeaderRest(sliceReader_, sets_, nal_.nalUnitType, nal_.nalRefIdc, header_, nullptr);
  sets_.ActivatePps(header_.record.pic_parameter_set_id,
                    header_.record.marking.no_output_of_prior_pics_flag != 0, *this);
  const SeqParamSet& sps = *sets_.activeSps();
  const ActiveFormat& format = sets_.activeFormat();
  // Switching slices belong to the Extended profile alone, whose SPS has no bit depths: a
  // stream above 8 bits is of a High profile, which has I, P and B slices only.
  const int type = header_.derived.sliceType;
  if ((type == kSliceSP || type == kSliceSI) && (format.BitDepthY > 8 || format.BitDepthC > 8)) {
    FailF(kRangeCode,
          "%s slice in a stream above 8 bits (luma %d, chroma %d bits): SP and SI slices exist "
          "only in the Extended profile, whose samples have 8 bits",
          type == kSliceSP ? "SP" : "SI", format.BitDepthY, format.BitDepthC);
  }
  // The map is built again for each slice, since slice_group_change_cycle comes from the slice
  // header and can move the group borders.
  sliceGroups_.Build(*sets_.activePps(), sps, sets_.activeFormat(), header_.record.field_pic_flag,
                     header_.record.slice_group_change_cycle);

  int result = kSamePicture;
  // A picture that EndAccessUnit has finished leaves no current_, so the next slice opens a new
  // one even if its header matches the previous slice's.
  if (!current_ || StartsNewPicture(previousSlice_ ? &*previousSlice_ : nullptr, header_,
                                    sps.pic_order_cnt_type)) {
    // The first picture is counted and announced here, which lets the units in front of it be
    // numbered as its own.
    if (state_.firstPicture) {
      state_.firstPicture = false;
      ++state_.decodedCount;
      SendEvent(0, 0, true, state_.decodedCount);
    }
    StartPicture();
    // The IDR offset is updated before the position is copied into the analysis, so a picture that
    // is not IDR carries the offset of the last IDR picture.
    if (idr) state_.position.idrOffset() = unitStart_;
    state_.position.sliceOffset() = unitStart_;
    current_->analysis->position = state_.position;
    current_->analysis->sps = sets_.sharedActiveSps();
    current_->analysis->pps = sets_.sharedActivePps();
    current_->analysis->pictureBytes = 0;
    result = kNewPicture;
  }
  BuildReferenceLists();
  // In MBAFF frames first_mb_in_slice counts macroblock pairs, so a value of 10 means address 20.
  state_.currentMbAddr = header_.record.first_mb_in_slice * (1 + header_.derived.MbaffFrameFlag);
  state_.recovery.pending = false;
  current_->analysis->pictureBytes += UnitLength(nal_);
  return result;
}

int Decoder::ReadSlice() {
  const bool idr = nal_.nalUnitType == 5;
  if (!AdmitsSlice(idr)) return 0;
  // Clears the partitions that an earlier partitioned slice may have left in the slice decoder.
  sliceDecoder_.SetPartitions(nullptr);
  const int result = SetUpSlice(idr);
  // The event follows the set-up because a first picture raises decodedCount there.
  SendEvent(nal_.nalUnitType, UnitLength(nal_), false, state_.decodedCount);
  if (state_.lastSectionNumber < state_.decodedCount) WriteSectionMarker();
  return result;
}

int Decoder::ReadPartitionedSlice() {
  if (!AdmitsSlice(false)) return 0;
  // Both readers are reset to lost data, so a missing partition cannot be read from the bytes of
  // an earlier slice.
  for (BitReader& r : partitionReaders_) {
    r = BitReader{};
    r.dataLost = 1;
  }
  partitions_ = SlicePartitions{&partitionReaders_[0], &partitionReaders_[1], true, true};
  sliceDecoder_.SetPartitions(&partitions_);
  const int result = SetUpSlice(false);
  if (sets_.activePps()->entropy_coding_mode_flag)
    Fail(kRangeCode, "received data partition with CABAC, this is not allowed");
  // The slice_id stands directly behind the slice header in partition A, so it is read from the
  // same reader after SetUpSlice. LoadPartition compares B and C with it.
  partitionSliceId_ = ReadPartitionASliceId(sliceReader_, nullptr);
  SendEvent(nal_.nalUnitType, UnitLength(nal_), false, state_.decodedCount);
  current_->analysis->toolFlags |= kToolDataPartition;
  current_->analysis->lossFlags |= 1;
  if (state_.lastSectionNumber < state_.decodedCount) WriteSectionMarker();

  // Partitions B and C follow A in this order, each of them may be missing.
  int64_t behindLastPartition = unitEnd_;
  int64_t start = behindLastPartition;
  if (reader_->ReadNalUnit(nextNal_) == 0) return result;
  if (nextNal_.nalUnitType == 3) {
    // The swap keeps the bytes of B in a unit of their own: the partition's reader stays attached
    // to that buffer while nextNal_ is filled with the following unit.
    std::swap(nextNal_, partitionNal_[0]);
    if (!LoadPartition(0, start)) return result;  // without B, C is of no use either
    behindLastPartition = start = reader_->Tell();
    if (reader_->ReadNalUnit(nextNal_) == 0) return result;
  }
  // C may also follow A directly when B is missing; start is then still the end of partition A.
  if (nextNal_.nalUnitType == 4) {
    std::swap(nextNal_, partitionNal_[1]);
    LoadPartition(1, start);
  } else {
    reader_->Seek(behindLastPartition);  // the unit is read again, and reported, next time
  }
  return result;
}

// Attaches a partition's reader and returns whether the partition belongs to the current slice.
// Its event and its bytes are counted even if it is not used.
bool Decoder::LoadPartition(int index, int64_t start) {
  const NalUnit& nal = partitionNal_[index];
  const int length = UnitLength(nal);
  // With start 5000, 3 bytes before the header and a length of 120, the header is at 5003 and the
  // unit ends at 5123.
  const int64_t header = start + nal.bytesBeforeHeader;
  SendEventAt(nal.nalUnitType, length, header + length, false, state_.decodedCount);
  current_->analysis->pictureBytes += length;
  BitReader& r = partitionReaders_[index];
  r.Attach(nal.buffer + 1, nal.length - 1, header + 1, &nal.emulationList);
  const PicParamSet& pps = *sets_.activePps();
  const PartitionHeader h =
      ReadPartitionHeader(r, nal.nalUnitType, sets_.activeSps()->separate_colour_plane_flag != 0,
                          pps.redundant_pic_cnt_present_flag != 0, nullptr);
  // A partition of another slice, colour plane or coded copy, or one with packets lost, is
  // not used.
  const bool belongs =
      h.slice_id == partitionSliceId_ && h.colour_plane_id == header_.record.colour_plane_id &&
      h.redundant_pic_cnt == header_.record.redundant_pic_cnt && nal.lostPackets == 0;
  if (!belongs) {
    // Reading the header has already moved this reader, so it is replaced by an empty one marked
    // as lost.
    r = BitReader{};
    r.dataLost = 1;
  }
  (index == 0 ? partitions_.bMissing : partitions_.cMissing) = !belongs;
  return belongs;
}

}  // namespace kelo
