// SEI NAL units: every message is written to the SyntaxFile as "depth text" lines, selected
// values go to the SeiSummary, and the buffering period, recovery point and tone mapping
// messages act on the decoder through SeiEffects.
#pragma once

#include <cstdint>
#include <vector>

#include "base/errors.h"
#include "syntax/field_log.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei_summary.h"
#include "syntax/syntax_file.h"

namespace kelo {

// A tone mapping information message (D.1.25) with the look-up table it describes: one
// target value (8 bits at most) per coded value, 2^coded_data_bit_depth entries. The table
// is empty when the message cancels, when the model has no table (4 and above), or when the
// depths are outside what 8-bit samples can use (coded above 14 bits, target above 8 bits).
struct ToneMapping {
  int tone_map_id = 0;
  int tone_map_cancel_flag = 0;
  int tone_map_repetition_period = 0;
  int coded_data_bit_depth = 0;
  int target_bit_depth = 0;
  int tone_map_model_id = 0;
  std::vector<uint8_t> table;
  bool operator==(const ToneMapping&) const = default;
};

// What SEI messages ask of the decoder. The decoder implements it.
class SeiEffects {
 public:
  virtual ~SeiEffects() = default;
  // A buffering period names a valid SPS: activate it.
  virtual void ActivateSequence(int spsId) = 0;
  // A recovery point: decoding may start at the next slice; recovery_frame_cnt is kept.
  virtual void RecoveryPointReceived(int recoveryFrameCnt) = 0;
  // A tone mapping message, pending until the next picture starts.
  virtual void ToneMappingReceived(ToneMapping&& toneMapping) = 0;
};

// Where one SEI NAL unit goes; every member but `file` must be set.
struct SeiTarget {
  SyntaxFile* file = nullptr;  // the lines' file; null writes nothing
  SeiSummary* summary = nullptr;
  const ParameterSets* sets = nullptr;  // the SPS table and the active SPS
  SeiEffects* effects = nullptr;
  Reporter* reporter = nullptr;
  // The elements read from the payloads with their bits in the RBSP; null logs nothing.
  FieldLog* log = nullptr;
};

// Parses the RBSP of an SEI NAL unit (the bytes after the header byte; `rbsp` must be followed
// by kBitReaderPadding zero bytes). Writes "1 sei_message", then per message its depth-2
// line and element lines, flushing the file after each message. Warnings (code 100) end
// their message; a reserved pic_struct raises a StreamError (code 500).
void ParseSeiNalUnit(const uint8_t* rbsp, int length, const SeiTarget& target);

// The name of a payload type that writes its lines ("buffering_period" ...), or null for the
// types that write none.
const char* SeiPayloadName(int payloadType);

}  // namespace kelo
