// The file type choice and the naming of the extracted stream.
#include "containers/file_kind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/temp_dir.h"
#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

struct Preselection {
  const char* path;
  FileKind kind;
};

class PreselectionTest : public ::testing::TestWithParam<Preselection> {};

TEST_P(PreselectionTest, ExtensionChoosesTheKind) {
  EXPECT_EQ(PreselectFileKind(GetParam().path), GetParam().kind) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, PreselectionTest,
    ::testing::Values(
        Preselection{"clip.mp4", FileKind::kMp4}, Preselection{"clip.MP4", FileKind::kMp4},
        Preselection{"clip.3gp", FileKind::kMp4}, Preselection{"clip.3GP", FileKind::kMp4},
        Preselection{"clip.ts", FileKind::kTransportStream},
        Preselection{"clip.TS", FileKind::kTransportStream},
        Preselection{"clip.trp", FileKind::kTransportStream},
        Preselection{"clip.TRP", FileKind::kTransportStream},
        Preselection{"clip.flv", FileKind::kFlv}, Preselection{"clip.FLV", FileKind::kFlv},
        Preselection{"clip.f4v", FileKind::kFlv}, Preselection{"clip.F4V", FileKind::kFlv},
        Preselection{"clip.mkv", FileKind::kMatroska},
        Preselection{"clip.MKV", FileKind::kMatroska},
        // Only the two listed spellings count.
        Preselection{"clip.Ts", FileKind::kAnnexB}, Preselection{"clip.Mp4", FileKind::kAnnexB},
        Preselection{"clip.264", FileKind::kAnnexB}, Preselection{"clip.rtp", FileKind::kAnnexB},
        Preselection{"clip", FileKind::kAnnexB}, Preselection{"dir.mp4/clip", FileKind::kAnnexB},
        Preselection{"/v/a.b/clip.mkv", FileKind::kMatroska}));

TEST(FileKind, TextsAndStructureKindsFollowTheDialogList) {
  EXPECT_STREQ(kFileKindTexts[static_cast<int>(FileKind::kTransportStream)], "MPEG2 TS FILE");
  EXPECT_STREQ(kFileKindTexts[static_cast<int>(FileKind::kMatroska)], "MKV/MKV FILE");
  EXPECT_EQ(StructureKindOf(FileKind::kTransportStream), 1);
  EXPECT_EQ(StructureKindOf(FileKind::kMp4), 2);
  EXPECT_EQ(StructureKindOf(FileKind::kFlv), 3);
  EXPECT_EQ(StructureKindOf(FileKind::kMatroska), 4);
  EXPECT_EQ(StructureKindOf(FileKind::kRtp), 0);
  EXPECT_FALSE(ContainerKindOf(FileKind::kAnnexB).has_value());
  EXPECT_EQ(ContainerKindOf(FileKind::kFlv), ContainerKind::kFlv);
}

TEST(OutputName, ExtensionIsReplacedByDot264) {
  EXPECT_EQ(ProposedOutputPath("/v/clip.mp4"), "/v/clip.264");
  EXPECT_EQ(ProposedOutputPath("/v.x/clip"), "/v.x/clip.264");
  EXPECT_EQ(ProposedOutputPath("clip.tar.mkv"), "clip.tar.264");
}

TEST(OutputName, SafeNameNeverReplacesTheInput) {
  std::string dir = ScratchDir();
  std::string input = dir + "/clip.264";  // a container named .264: the proposal is the input
  WriteFileBytes(input, {1, 2, 3});
  std::string safe = SafeOutputPath(input);
  EXPECT_NE(safe, input);
  EXPECT_EQ(std::filesystem::path(safe).parent_path(), PrivateTempDir());
  EXPECT_EQ(std::filesystem::path(safe).filename(), "clip.264");
  std::string other = dir + "/movie.mp4";
  WriteFileBytes(other, {1});
  EXPECT_EQ(SafeOutputPath(other), dir + "/movie.264");
  std::filesystem::remove_all(dir);
}

TEST(OutputName, SafeNameAvoidsAnUnwritableDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write everywhere";
  std::string dir = ScratchDir();
  WriteFileBytes(dir + "/clip.mp4", {1});
  chmod(dir.c_str(), 0500);
  EXPECT_EQ(std::filesystem::path(SafeOutputPath(dir + "/clip.mp4")).parent_path(),
            PrivateTempDir());
  chmod(dir.c_str(), 0700);
  std::filesystem::remove_all(dir);
}

TEST(OutputName, SameFileIsFoundThroughLinks) {
  std::string dir = ScratchDir();
  WriteFileBytes(dir + "/a.mp4", {1});
  std::filesystem::create_symlink(dir + "/a.mp4", dir + "/a.264");
  EXPECT_TRUE(IsSameFile(dir + "/a.mp4", dir + "/a.264"));
  EXPECT_TRUE(IsSameFile(dir + "/a.mp4", dir + "/./a.mp4"));
  EXPECT_FALSE(IsSameFile(dir + "/a.mp4", dir + "/b.264"));
  std::filesystem::remove_all(dir);
}

TEST(PrivateTempDir, IsOneDirectoryOnlyTheOwnerMayEnter) {
  const std::string& dir = PrivateTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(&dir, &PrivateTempDir());
  struct stat info;
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(StructureFilePath(), dir + "/filestruct.txt");
  EXPECT_EQ(PesFilePath(), dir + "/pes.txt");
}

// A job whose output is its input is refused before anything is truncated.
TEST(DemuxRun, RefusesToReplaceTheInputAndReportsUnopenableFiles) {
  std::string dir = ScratchDir();
  Bytes mp4 = ReadFileBytes(DataPath("plain.mp4"));
  WriteFileBytes(dir + "/clip.mp4", mp4);
  DemuxJob job;
  job.inputPath = dir + "/clip.mp4";
  job.outputPath = dir + "/clip.mp4";
  DemuxCarry carry;
  std::string reason;
  EXPECT_FALSE(DemuxRun(job, carry, &reason));
  EXPECT_NE(reason.find("is the input"), std::string::npos) << reason;
  EXPECT_EQ(ReadFileBytes(dir + "/clip.mp4"), mp4);

  job.inputPath = dir + "/missing.mp4";
  job.outputPath = dir + "/out.264";
  EXPECT_FALSE(DemuxRun(job, carry, &reason));
  EXPECT_NE(reason.find("cannot open " + dir + "/missing.mp4"), std::string::npos);

  if (std::filesystem::exists("/dev/full")) {  // a disk that is always full
    job.inputPath = dir + "/clip.mp4";
    job.outputPath = "/dev/full";
    EXPECT_FALSE(DemuxRun(job, carry, &reason));
    EXPECT_NE(reason.find("writing /dev/full failed"), std::string::npos) << reason;
    job.outputPath = dir + "/out.264";
  }

  job.inputPath = dir + "/clip.mp4";
  job.structurePath = dir + "/no/such/dir/filestruct.txt";
  EXPECT_FALSE(DemuxRun(job, carry, &reason));
  EXPECT_NE(reason.find("filestruct.txt"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelo::test
