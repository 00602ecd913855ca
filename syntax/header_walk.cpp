/*
 * Reads one unit after another and parses just the parameter sets and the slice or partition
 * headers, keeping the set tables current because later headers are read with their help. Next()
 * loads a unit into nal_ and ParseUnit() stores the set or activates the PPS the slice names. The
 * record handed out points into the walker's own nal_ and slice_, so a later Next() overwrites
 * what it shows.
 */
#include "syntax/header_walk.h"

#include <memory>

#include "syntax/bit_reader.h"
#include "syntax/pps.h"
#include "syntax/sps.h"

namespace kelo {

HeaderWalker::HeaderWalker(NalReader& reader, bool logFields)
    : reader_(reader), logFields_(logFields) {}

bool HeaderWalker::Next(HeaderWalkUnit& unit) {
  // A length of 0 means either a dropped unit or the end of the input; AtEof() tells the two
  // apart.
  for (;;) {
    const int64_t start = reader_.Tell();
    if (reader_.ReadNalUnit(nal_) > 0) {
      unit = HeaderWalkUnit{};
      unit.nal = &nal_;
      unit.unitStart = start;
      unit.headerPosition = start + nal_.bytesBeforeHeader;
      ParseUnit(unit);
      return true;
    }
    if (reader_.AtEof()) return false;
  }
}

void HeaderWalker::Restart(int64_t unitStart, const ParameterSetTables& tables) {
  reader_.Seek(unitStart);
  sets_.Restore(tables);
}

void HeaderWalker::ParseUnit(HeaderWalkUnit& unit) {
  const int type = nal_.nalUnitType;
  const bool slice = type == 1 || type == 5 || type == 2;
  // The partition header's layout depends on flags of the active sets, so without an active PPS
  // the unit is passed over and `parsed` stays false.
  const bool partition = (type == 3 || type == 4) && sets_.activePps() != nullptr;
  if (!slice && !partition && type != 7 && type != 8) return;
  log_.Clear();
  FieldLog* log = logFields_ ? &log_ : nullptr;
  BitReader r;
  // Both the data and the file position skip the header byte, because emulationList counts its
  // offsets from the byte after it.
  r.Attach(nal_.buffer + 1, nal_.length - 1, unit.headerPosition + 1, &nal_.emulationList);
  unit.parsed = true;
  try {
    if (type == 7) {
      auto sps = std::make_unique<SeqParamSet>();
      ParseSps(r, *sps, log);
      sets_.StoreSps(*sps, *this);
      if (sps->valid) unit.parameterSetId = sps->seq_parameter_set_id;
    } else if (type == 8) {
      PicParamSet pps;
      ParsePps(r, sets_, pps, log);
      // Taken before the move below gives the record away.
      unit.parameterSetId = pps.pic_parameter_set_id;
      sets_.StorePps(std::move(pps), *this);
    } else if (partition) {
      // Before any slice there are no active sets: only slice_id can be read.
      const SeqParamSet* sps = sets_.activeSps();
      const PicParamSet* pps = sets_.activePps();
      ReadPartitionHeader(r, type, sps != nullptr && sps->separate_colour_plane_flag != 0,
                          pps != nullptr && pps->redundant_pic_cnt_present_flag != 0, log);
    } else {
      ReadSliceHeaderStart(r, sets_, slice_, log);
      ReadSliceHeaderRest(r, sets_, type, nal_.nalRefIdc, slice_, log);
      // Activation waits for the complete header: a StreamError while reading it leaves the active
      // sets as they were.
      sets_.ActivatePps(slice_.record.pic_parameter_set_id,
                        slice_.record.marking.no_output_of_prior_pics_flag != 0, *this);
      if (type == 2) ReadPartitionASliceId(r, log);
      unit.slice = &slice_;
    }
  } catch (StreamError& e) {
    unit.error = std::move(e);
  }
}

}  // namespace kelo
