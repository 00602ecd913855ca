// Context initialisation (9.3.1.1) against values computed by hand from Tables 9-12 to 9-33.
#include "macroblock/cabac_contexts.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

struct InitCase {
  int sliceType;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  int cabacInitIdc;
  int sliceQpY;
  int ctxIdx;
  int pStateIdx;
  int valMps;
};

class CabacContextInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(CabacContextInit, MatchesTheHandComputedState) {
  const InitCase& c = GetParam();
  CabacDecoder d;
  CabacInitContexts(d, c.sliceType, c.cabacInitIdc, c.sliceQpY);
  EXPECT_EQ(PStateIdx(d.contexts[c.ctxIdx]), c.pStateIdx);
  EXPECT_EQ(ValMps(d.contexts[c.ctxIdx]), c.valMps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CabacContextInit,
    ::testing::Values(
        // ctxIdx 0, (20, -15): ((20 * 26) >> 4) - 15 = 17 -> pStateIdx 46, valMPS 0.
        InitCase{2, 0, 26, 0, 46, 0}, InitCase{4, 2, 26, 0, 46, 0},
        // ctxIdx 11 (mb_skip_flag): idc 0 (23, 33): 37 + 33 = 70 -> 6, 1.
        InitCase{0, 0, 26, 11, 6, 1},
        // idc 1 (22, 25) at QP 30: 41 + 25 = 66 -> 2, 1 (SP slices share the P values).
        InitCase{3, 1, 30, 11, 2, 1},
        // idc 2 (29, 16) at QP 0: 16 -> 47, 0.
        InitCase{1, 2, 0, 11, 47, 0},
        // SliceQPY is clipped to 0..51: 73 + 33 = 106 -> 42, 1 and 0 + 33 -> 30, 0.
        InitCase{0, 0, 60, 11, 42, 1}, InitCase{0, 0, -4, 11, 30, 0},
        // ctxIdx 1023 (-30, 127): 127 clipped to 126 -> 62, 1; at QP 51 in idc 2, the
        // negative product rounds down: (-1530 >> 4) = -96, 31 -> 32, 0.
        InitCase{2, 0, 0, 1023, 62, 1}, InitCase{1, 2, 51, 1023, 32, 0},
        // ctxIdx 354 (53, -45) at QP 0: clipped to 1 -> 62, 0.
        InitCase{0, 0, 0, 354, 62, 0},
        // No values: ctxIdx 276 and mb_skip_flag contexts in I slices use (0, 64) -> 0, 1.
        InitCase{2, 0, 26, 276, 0, 1}, InitCase{2, 0, 26, 20, 0, 1},
        // ctxIdx 1012 (coded_block_flag of 8x8 blocks), I (-3, 70) at QP 32: -6 + 70 = 64.
        InitCase{2, 0, 32, 1012, 0, 1}));

TEST(CabacContextInit, InitialStateFormula) {
  EXPECT_EQ(CabacInitialState(0, 64, 20), 0 << 1 | 1);
  EXPECT_EQ(CabacInitialState(0, 63, 20), 0 << 1 | 0);
  EXPECT_EQ(CabacInitialState(16, 0, 51), (63 - 51) << 1 | 0);
}

}  // namespace
}  // namespace kelo
