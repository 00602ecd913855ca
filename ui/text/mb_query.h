// The macroblock query language: an expression over the fields of a macroblock's record, such
// as `qp > 40 && type == I16x16 || bits > 2000`, with comparisons (== != < <= > >=), &&, ||, !
// and parentheses. A field alone is true when it is not 0. Type names (P_Skip, I16x16, ...)
// and slice type names (P, B, I, SP, SI) stand for their values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/accessors.h"

namespace kelo {

enum class MbField {
  kType,
  kSliceType,
  kQp,
  kBits,
  kCbp,
  kTransform8x8,
  kIntraMode,
  kMv0X,
  kMv0Y,
  kMv1X,
  kMv1Y,
  kRef0,
  kRef1,
  kSkip,
  kSlice,
  kX,
  kY,
  kMb,
  kBsMax,
  kConcealed,
  kCount
};

// The name of a field as the language spells it ("mv0.x").
const char* MbFieldName(MbField field);

// A macroblock's values of every field. Vectors are in quarter samples: mvL.x and mvL.y are
// the largest magnitude (signed) among the blocks that use list L, 0 when none does; refL the
// largest ref_idx of list L, -1 when unused; intra_mode the Intra 16x16 mode, or the first
// block's mode of Intra 4x4 and 8x8, -1 for inter macroblocks; bs_max the largest edge
// strength; concealed 1 for a macroblock no slice decoded.
struct MbValues {
  int value[static_cast<int>(MbField::kCount)] = {};
  int operator[](MbField f) const { return value[static_cast<int>(f)]; }
};
MbValues MbValuesOf(const MbInfo& info, const MbStrengthsInfo& strengths, int address);

// Calls visit(mbX, mbY, values) for every available macroblock of the current picture's record
// of fieldSel, row by row.
void ForEachMbValues(const AnalysisSession* s, int fieldSel,
                     const std::function<void(int mbX, int mbY, const MbValues& values)>& visit);

// The text of a value of `field` ("I16x16" for a type, "B" for a slice type, the number else).
std::string MbValueText(MbField field, int value);

struct MbQueryError {
  int column = 0;  // from 1
  std::string message;
};

class MbQuery {
 public:
  // Parses an expression; nullopt with the column and reason of the first fault.
  static std::optional<MbQuery> Parse(const std::string& text, MbQueryError* error);

  bool Matches(const MbValues& values) const { return Evaluate(root_, values) != 0; }
  // The fields the expression reads, each once, in the order they appear.
  const std::vector<MbField>& fields() const { return fields_; }

  struct Node {
    enum Kind { kOr, kAnd, kNot, kCompare, kField, kNumber } kind = kNumber;
    int op = 0;  // kCompare: one of the comparison tokens
    int left = -1, right = -1;
    MbField field = MbField::kQp;
    int number = 0;
  };

 private:
  int Evaluate(int node, const MbValues& values) const;

  std::vector<Node> nodes_;
  int root_ = -1;
  std::vector<MbField> fields_;
  friend class MbQueryParser;
};

}  // namespace kelo
