// mb_type and sub_mb_type of every slice type into the internal codes (Tables 7-11 to 7-18).
#include <gtest/gtest.h>

#include "base/errors.h"
#include "macroblock/mb_parse_types.h"

namespace kelo {
namespace {

// Table-driven checks of how the mb_type and sub_mb_type numbers turn into MbRecord fields.
// Interpret sends a number to the interpreter of its slice type and returns the record, which
// InternalCodes compares field by field with a TypeCase row. The refusal test goes through the
// same helper but expects a StreamError instead of a record. The sub_mb_type tests call
// InterpretSubMbType and SubPartitionOf directly, without the helper.
enum class Slice { kI, kP, kB, kSi };

struct TypeCase {
  Slice slice;
  int value;  // the standard's mb_type number in the table of the slice type
  int mbType;
  int subType;      // of every quadrant
  // -1 marks intra, 0 list 0, 1 list 1, and 2 both lists or direct. Quadrants run left to right,
  // then down, so a 16x8 split reads {0, 0, 1, 1} and an 8x16 split {1, 0, 1, 0}.
  int8_t dirs[4];   // predDir per quadrant
  // Intra 16x16 packs luma 0 or 15 plus 16 times the chroma value: I_16x16_3_2_1 gives 15 + 2 * 16
  // = 47. I_PCM is expected as -1.
  int cbp;          // intra 16x16 and I_PCM; 0 otherwise
  int i16PredMode;  // intra 16x16
  int allRefZero;   // P only
};

// The record starts zeroed, so a field the interpreter leaves alone compares as 0. Only the P
// interpreter receives allRefZero; for the other slice types it keeps the 0 set here.
MbRecord Interpret(Slice slice, int value, int& allRefZero) {
  MbRecord mb{};
  allRefZero = 0;
  switch (slice) {
    case Slice::kI:
      InterpretMbTypeI(mb, value);
      break;
    case Slice::kP:
      InterpretMbTypeP(mb, value, allRefZero);
      break;
    case Slice::kB:
      InterpretMbTypeB(mb, value);
      break;
    case Slice::kSi:
      InterpretMbTypeSi(mb, value);
      break;
  }
  return mb;
}

class MbTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(MbTypeTest, InternalCodes) {
  const TypeCase c = GetParam();
  int allRefZero;
  const MbRecord mb = Interpret(c.slice, c.value, allRefZero);
  EXPECT_EQ(mb.mbType, c.mbType);
  EXPECT_EQ(mb.cbp, c.cbp);
  EXPECT_EQ(allRefZero, c.allRefZero);
  // Rows of other types hold a filler 0 for the mode, so it is compared for intra 16x16 alone.
  if (c.mbType == kMbIntra16x16) {
    EXPECT_EQ(mb.i16PredMode, c.i16PredMode);
  }
  if (c.mbType == kMb8x8) return;  // quadrants come from sub_mb_type
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(mb.subType[q], c.subType) << "quadrant " << q;
    EXPECT_EQ(mb.predDir[q], c.dirs[q]) << "quadrant " << q;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MbTypeTest,
    testing::Values(
        TypeCase{Slice::kI, 0, kMbIntra4x4, kSubIntra4x4, {-1, -1, -1, -1}, 0, 0, 0},
        TypeCase{Slice::kI, 1, kMbIntra16x16, 0, {-1, -1, -1, -1}, 0, 0, 0},    // I_16x16_0_0_0
        TypeCase{Slice::kI, 8, kMbIntra16x16, 0, {-1, -1, -1, -1}, 16, 3, 0},   // I_16x16_3_1_0
        TypeCase{Slice::kI, 13, kMbIntra16x16, 0, {-1, -1, -1, -1}, 15, 0, 0},  // I_16x16_0_0_1
        TypeCase{Slice::kI, 24, kMbIntra16x16, 0, {-1, -1, -1, -1}, 47, 3, 0},  // I_16x16_3_2_1
        TypeCase{Slice::kI, 25, kMbIpcm, 0, {-1, -1, -1, -1}, -1, 0, 0},
        TypeCase{Slice::kSi, 0, kMbSi, kSubIntra4x4, {-1, -1, -1, -1}, 0, 0, 0},
        TypeCase{Slice::kSi, 26, kMbIpcm, 0, {-1, -1, -1, -1}, -1, 0, 0},
        TypeCase{Slice::kP, 0, kMb16x16, kSub16x16, {0, 0, 0, 0}, 0, 0, 0},
        TypeCase{Slice::kP, 1, kMb16x8, kSub16x8, {0, 0, 0, 0}, 0, 0, 0},
        TypeCase{Slice::kP, 2, kMb8x16, kSub8x16, {0, 0, 0, 0}, 0, 0, 0},
        TypeCase{Slice::kP, 3, kMb8x8, 0, {}, 0, 0, 0},
        TypeCase{Slice::kP, 4, kMb8x8, 0, {}, 0, 0, 1},  // P_8x8ref0
        TypeCase{Slice::kP, 5, kMbIntra4x4, kSubIntra4x4, {-1, -1, -1, -1}, 0, 0, 0},
        TypeCase{Slice::kP, 29, kMbIntra16x16, 0, {-1, -1, -1, -1}, 47, 3, 0},
        TypeCase{Slice::kB, 0, kMbSkipOrDirect, kSubDirect, {2, 2, 2, 2}, 0, 0, 0},
        TypeCase{Slice::kB, 2, kMb16x16, kSub16x16, {1, 1, 1, 1}, 0, 0, 0},  // B_L1_16x16
        TypeCase{Slice::kB, 8, kMb16x8, kSub16x8, {0, 0, 1, 1}, 0, 0, 0},    // B_L0_L1_16x8
        TypeCase{Slice::kB, 11, kMb8x16, kSub8x16, {1, 0, 1, 0}, 0, 0, 0},   // B_L1_L0_8x16
        TypeCase{Slice::kB, 16, kMb16x8, kSub16x8, {2, 2, 0, 0}, 0, 0, 0},   // B_Bi_L0_16x8
        TypeCase{Slice::kB, 21, kMb8x16, kSub8x16, {2, 2, 2, 2}, 0, 0, 0},   // B_Bi_Bi_8x16
        TypeCase{Slice::kB, 22, kMb8x8, 0, {}, 0, 0, 0},
        TypeCase{Slice::kB, 23, kMbIntra4x4, kSubIntra4x4, {-1, -1, -1, -1}, 0, 0, 0},
        TypeCase{Slice::kB, 48, kMbIpcm, 0, {-1, -1, -1, -1}, -1, 0, 0}));

struct OutOfRange {
  Slice slice;
  int value;
};
class MbTypeRefusedTest : public testing::TestWithParam<OutOfRange> {};

TEST_P(MbTypeRefusedTest, ValuesBeyondTheTableAreStreamErrors) {
  int allRefZero;
  // A try block rather than EXPECT_THROW, because the error's code is checked as well as its type.
  try {
    Interpret(GetParam().slice, GetParam().value, allRefZero);
    FAIL() << "accepted";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 200);
  }
}

// The positive values are each one past the last valid number: 25 for I, 26 for SI, 30 for P and
// 48 for B.
INSTANTIATE_TEST_SUITE_P(Tables, MbTypeRefusedTest,
                         testing::Values(OutOfRange{Slice::kI, 26}, OutOfRange{Slice::kSi, 27},
                                         OutOfRange{Slice::kP, 31}, OutOfRange{Slice::kB, 49},
                                         OutOfRange{Slice::kI, -1}));

TEST(SubMbTypeCodes, PAndBTables) {
  struct Case {
    bool b;
    int value, subType, dir;
  };
  const Case cases[] = {{false, 0, kSub8x8, 0}, {false, 1, kSub8x4, 0},   {false, 2, kSub4x8, 0},
                        {false, 3, kSub4x4, 0}, {true, 0, kSubDirect, 2}, {true, 2, kSub8x8, 1},
                        {true, 3, kSub8x8, 2},  {true, 6, kSub8x4, 1},    {true, 9, kSub4x8, 2},
                        {true, 12, kSub4x4, 2}};
  for (const Case& c : cases) {
    MbRecord mb{};
    // Writing quadrant 2 instead of 0 shows that the index argument selects the entry.
    InterpretSubMbType(mb, 2, c.value, c.b);
    EXPECT_EQ(mb.subType[2], c.subType) << c.b << " " << c.value;
    EXPECT_EQ(mb.predDir[2], c.dir) << c.b << " " << c.value;
  }
  MbRecord mb{};
  // P has sub types 0 to 3 and B 0 to 12, so 4 and 13 are the first refused.
  EXPECT_THROW(InterpretSubMbType(mb, 0, 4, false), StreamError);
  EXPECT_THROW(InterpretSubMbType(mb, 0, 13, true), StreamError);
}

TEST(SubMbTypeCodes, PartitionShapes) {
  EXPECT_EQ(SubPartitionOf(kSub8x8).count, 1);
  EXPECT_EQ(SubPartitionOf(kSub8x4).height, 4);
  EXPECT_EQ(SubPartitionOf(kSub4x8).width, 4);
  EXPECT_EQ(SubPartitionOf(kSub4x4).count, 4);
  // A direct quadrant counts as four parts, just like kSub4x4.
  EXPECT_EQ(SubPartitionOf(kSubDirect).count, 4);
}

}  // namespace
}  // namespace kelo
