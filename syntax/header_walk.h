// Walks the NAL units of a stream and parses its parameter sets and slice headers without
// decoding pictures: the overview of `h264kelo-cli info` and the header fuzz target.
#pragma once

#include <cstdint>
#include <optional>

#include "base/errors.h"
#include "syntax/field_log.h"
#include "syntax/nal_reader.h"
#include "syntax/nal_unit.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace kelo {

// One NAL unit of the walk.
struct HeaderWalkUnit {
  const NalUnit* nal = nullptr;
  int64_t unitStart = 0;       // file offset where the unit's reading began (its start code)
  int64_t headerPosition = 0;  // file offset of the NAL header byte
  bool parsed = false;         // an SPS, PPS or slice header was read (fully or until an error)
  int parameterSetId = -1;     // id of an SPS or PPS that was stored
  const SliceHeader* slice = nullptr;  // slice NAL units whose header was read completely
  std::optional<StreamError> error;    // the fatal error the unit's header raised
};

class HeaderWalker final : private ActivationListener {
 public:
  // With logFields, fields() holds the elements read from the last SPS, PPS or slice header.
  HeaderWalker(NalReader& reader, bool logFields);

  // Reads the next NAL unit; false at the end of the input. Units dropped by the reader
  // (after its warning) are skipped.
  bool Next(HeaderWalkUnit& unit);

  // Goes on reading at `unitStart` (a position Next() reported) with the parameter set slots
  // the walk held there.
  void Restart(int64_t unitStart, const ParameterSetTables& tables);

  const ParameterSets& sets() const { return sets_; }
  const FieldLog& fields() const { return log_; }

 private:
  void FinishPicture() override {}
  void SequenceActivated(const SeqParamSet&, const ActiveFormat&, bool) override {}
  void ParseUnit(HeaderWalkUnit& unit);

  NalReader& reader_;
  NalUnit nal_;
  ParameterSets sets_;
  SliceHeader slice_;
  FieldLog log_;
  bool logFields_;
};

}  // namespace kelo
