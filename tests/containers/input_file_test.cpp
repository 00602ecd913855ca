// ResolveInput: the kind of a command's input, and containers converted first.
#include "cli/input_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/temp_dir.h"
#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

using cli::ResolveInput;

// Checks how an input path and an optional kind become an Annex B or RTP file that the tool can
// open. Annex B and RTP paths come back with a kind number, 0 or 1, while containers are first
// converted into the private temporary directory and then count as Annex B. The conversion tests
// work on copies in a scratch directory, which they remove at the end.
TEST(ResolveInput, AnnexBAndRtpAreOpenedDirectly) {
  auto annexb = ResolveInput("/v/clip.264", "");
  ASSERT_TRUE(annexb);
  EXPECT_EQ(annexb->annexbPath, "/v/clip.264");
  EXPECT_EQ(annexb->kind, 0);
  auto rtp = ResolveInput("/v/clip.dump", "rtp");
  ASSERT_TRUE(rtp);
  EXPECT_EQ(rtp->kind, 1);
  // An unknown kind is refused even though the extension alone would have been accepted.
  EXPECT_FALSE(ResolveInput("/v/clip.264", "avi"));
}

// Containers become "<name>.264" in the private directory; the input's directory stays as it was.
TEST(ResolveInput, ContainersAreConvertedIntoThePrivateDirectory) {
  std::string dir = ScratchDir();
  for (const char* name : {"plain.mp4", "plain.ts", "plain.flv", "plain.mkv"}) {
    std::string input = dir + "/" + name;
    WriteFileBytes(input, ReadFileBytes(DataPath(name)));
    auto resolved = ResolveInput(input, "");
    ASSERT_TRUE(resolved) << name;
    EXPECT_EQ(resolved->kind, 0);
    EXPECT_EQ(std::filesystem::path(resolved->annexbPath).parent_path(), PrivateTempDir());
    EXPECT_EQ(std::filesystem::path(resolved->annexbPath).filename(), "plain.264");
    // Read inside the loop, because the four inputs resolve to the same file name, plain.264, and
    // a later conversion may replace it.
    std::vector<Bytes> units = NalUnits(ReadFileBytes(resolved->annexbPath));
    // The SPS is searched for among all units, as a transport stream may open with an access unit
    // delimiter.
    EXPECT_TRUE(std::any_of(units.begin(), units.end(), [](const Bytes& u) {
      return (u[0] & 0x1F) == 7;
    })) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/plain.264"));
  std::filesystem::remove_all(dir);
}

TEST(ResolveInput, KindOptionOverridesTheExtension) {
  std::string dir = ScratchDir();
  WriteFileBytes(dir + "/clip.bin", ReadFileBytes(DataPath("plain.mkv")));
  auto resolved = ResolveInput(dir + "/clip.bin", "mkv");
  ASSERT_TRUE(resolved);
  // A path other than the input shows that the file was converted and not opened directly as Annex
  // B.
  EXPECT_NE(resolved->annexbPath, dir + "/clip.bin");
  std::filesystem::remove_all(dir);
}

TEST(ResolveInput, FailedOrEmptyConversionIsAnError) {
  std::string dir = ScratchDir();
  // Sixty-four zero bytes hold no Matroska element, so the conversion has no video to give.
  WriteFileBytes(dir + "/audio.mkv", Bytes(64, 0));
  EXPECT_FALSE(ResolveInput(dir + "/audio.mkv", ""));
  EXPECT_FALSE(ResolveInput(dir + "/missing.ts", ""));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelo::test
