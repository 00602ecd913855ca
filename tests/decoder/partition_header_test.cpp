// The fields in front of the slice data of partitions A, B and C.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/field_log.h"
#include "syntax/slice_header.h"

namespace kelo {
namespace {

// Parses one hand-packed header under different flags and checks both the returned values and the
// logged fields. Labels flattens the log to "label=value" strings in logging order, so a single
// vector comparison catches a wrong name, value or order as well as a missing or extra field.
std::vector<std::string> Labels(const FieldLog& log) {
  std::vector<std::string> out;
  for (const FieldEntry& e : log.entries())
    out.push_back(e.Label() + "=" + std::to_string(e.value));
  return out;
}

TEST(PartitionHeader, ReadsSliceIdColourPlaneAndRedundantPicCntWhenPresent) {
  // 00110 slice_id 5 | 10 colour_plane_id 2 | 010 redundant_pic_cnt 1 | 1 stop bit
  const uint8_t rbsp[2 + kBitReaderPadding] = {0x34, 0xA0};
  struct Case {
    int type;
    bool planes, redundant;
    // In the order slice_id, colour_plane_id, redundant_pic_cnt; a field that is not present is
    // expected as 0, even though more bits follow.
    PartitionHeader expected;
    std::vector<std::string> fields;
  } cases[] = {
      {4,
       true,
       true,
       {5, 2, 1},
       {"NALU: DP_C slice_id=5", "NALU: DP_C colour_plane_id=2",
        "NALU:SLICE_C redudand_pic_cnt=1"}},
      {3,
       true,
       true,
       {5, 2, 1},
       {"NALU: DP_B slice_id=5", "NALU: DP_B colour_plane_id=2", "NALU: DP_B redudant_pic_cnt=1"}},
      // Without separate planes the 2 bits are the start of redundant_pic_cnt: 100 -> 0.
      {3, false, true, {5, 0, 0}, {"NALU: DP_B slice_id=5", "NALU: DP_B redudant_pic_cnt=0"}},
      {4, false, false, {5, 0, 0}, {"NALU: DP_C slice_id=5"}},
  };
  for (const Case& c : cases) {
    // A new reader and log for each case, so parsing restarts at the first bit and no earlier
    // entries remain.
    BitReader r;
    r.Attach(rbsp, 2, 0, nullptr);
    FieldLog log;
    const PartitionHeader h = ReadPartitionHeader(r, c.type, c.planes, c.redundant, &log);
    EXPECT_EQ(h.slice_id, c.expected.slice_id);
    EXPECT_EQ(h.colour_plane_id, c.expected.colour_plane_id);
    EXPECT_EQ(h.redundant_pic_cnt, c.expected.redundant_pic_cnt);
    EXPECT_EQ(Labels(log), c.fields);
  }
  BitReader a;
  a.Attach(rbsp, 2, 0, nullptr);
  FieldLog log;
  // Same bytes again, but just slice_id may be logged: 00110 is 6 - 1 = 5.
  EXPECT_EQ(ReadPartitionASliceId(a, &log), 5);
  EXPECT_EQ(Labels(log), std::vector<std::string>{"NALU: DP_A slice_id=5"});
}

}  // namespace
}  // namespace kelo
