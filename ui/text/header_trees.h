// The SPS, PPS and slice header trees, built from the engine's records with the condition
// and loop items of the syntax tables. A condition item appears only when its condition
// holds and holds the elements it governs; a loop item holds one item per iteration.
#pragma once

#include <vector>

#include "engine/session.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "ui/text/tree_node.h"

namespace kelo {

// One "SequenceParameterSet[id]" root per valid SPS slot, in id order.
HeaderTree ShowSpsTree(const ParameterSets& sets);
// One "PictureParameterSet[id]" root per valid PPS slot, in id order.
HeaderTree ShowPpsTree(const ParameterSets& sets);
// The root "Slice Header" with a "slice n" item (from 1) per slice.
HeaderTree ShowSliceTree(const std::vector<SliceHeaderRecord>& slices);
// The slice tree of the session's current picture (fieldSel as for the accessors); empty
// without one.
HeaderTree ShowSliceTree(const AnalysisSession* session, int fieldSel);

}  // namespace kelo
