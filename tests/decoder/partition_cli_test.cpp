// The command-line tool on a stream with data partitions: `info --fields` lists partitions A,
// B and C with their own fields, `summary` tells which pictures were partitioned.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/stream_writer.h"

namespace kelo::test {
namespace {

std::string CliOutput(const std::string& arguments) {
  const std::string command = std::string(KELO_CLI_PATH) + " " + arguments + " 2>/dev/null";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string PartitionedStream() {
  StreamConfig config;
  config.profileIdc = 88;
  config.redundantPicCntPresent = true;
  StreamWriter w(config);
  w.WriteParameterSets();
  w.WriteIdrPicture({SlicePlan{}});
  SlicePlan slice;
  slice.partitioned = true;
  slice.sliceId = 3;
  std::vector<MbPlan> mbs(12);
  mbs[0] = {MbPlan::kInter, 4, 0, 2, 0};
  mbs[5] = {MbPlan::kIntra16x16, 0, 0, -3, 0};
  w.WritePicture(false, mbs, {slice});
  return w.Save("partition_cli.264");
}

TEST(PartitionCli, InfoListsThePartitionsWithTheirFields) {
  const std::string out = CliOutput("info --fields " + PartitionedStream());
  for (const char* line :
       {"   2 DPA\n", "    NALU: DP_A slice_id = 3\n", "   2 DPB\n",
        "    NALU: DP_B slice_id = 3\n", "    NALU: DP_B redudant_pic_cnt = 0\n", "   2 DPC\n",
        "    NALU: DP_C slice_id = 3\n", "    NALU:SLICE_C redudand_pic_cnt = 0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// A changed SPS leaves no SPS active until the next slice: a partition B behind it can have
// only its slice_id read.
TEST(PartitionCli, InfoReadsAPartitionBehindAChangedSps) {
  StreamConfig config;
  config.profileIdc = 88;
  StreamWriter w(config);
  w.WriteParameterSets();
  w.WriteIdrPicture({SlicePlan{}});
  config.widthMbs = 5;
  StreamWriter changed(config);
  changed.WriteParameterSets();
  std::vector<uint8_t> stream = w.stream();
  stream.insert(stream.end(), changed.stream().begin(), changed.stream().end());
  RbspWriter b;
  b.Ue(5);  // slice_id
  b.TrailingBits();
  AppendNalUnit(stream, 0, 3, b.bytes());
  const std::string out = CliOutput("info --fields " + SaveStream(stream, "changed_sps_dpb.264"));
  EXPECT_NE(out.find("DPB\n    NALU: DP_B slice_id = 5\n"), std::string::npos) << out;
}

TEST(PartitionCli, SummaryTellsWhichPicturesHaveDataPartitions) {
  const std::string path = PartitionedStream();
  EXPECT_NE(CliOutput("summary --picture 1 " + path).find("Data Partition\t\t: Off"),
            std::string::npos);
  EXPECT_NE(CliOutput("summary --picture 2 " + path).find("Data Partition\t\t: On"),
            std::string::npos);
}

}  // namespace
}  // namespace kelo::test
