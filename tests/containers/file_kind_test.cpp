// The file type choice and the naming of the extracted stream.
#include "containers/file_kind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/temp_dir.h"
#include "containers/annexb_input.h"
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

// The test creates none of these files, so the name has to settle the kind. A dot in a directory
// name is no extension: dir.mp4/clip falls back to Annex B, as do unknown extensions and
// mixed-case spellings such as clip.Ts.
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
        Preselection{"/v/a.b/clip.mkv", FileKind::kMatroska},
        Preselection{"clip.mov", FileKind::kMp4}, Preselection{"clip.MOV", FileKind::kMp4},
        Preselection{"clip.m4v", FileKind::kMp4}, Preselection{"seg-1.m4s", FileKind::kMp4},
        Preselection{"seg.cmfv", FileKind::kMp4},
        Preselection{"00001.m2ts", FileKind::kTransportStream},
        Preselection{"00001.MTS", FileKind::kTransportStream}));

// An empty kind means that the bytes match no signature. The name becomes part of the test's name,
// so it must be unique and made of letters, digits and underscores.
struct ContentCase {
  const char* name;
  Bytes head;
  std::optional<FileKind> kind;
};

// Packets of `spacing` bytes whose sync byte stands at `syncAt`, the file cut `cut` bytes in.
Bytes Packets(size_t spacing, size_t syncAt, size_t cut, int count) {
  // The buffer starts out full of sync bytes, and the loop overwrites those that are not at syncAt
  // within their packet.
  Bytes b(spacing * count, 0x47);  // payload bytes that look like sync bytes too
  for (size_t i = 0; i < b.size(); ++i) {
    // The pattern i * 7 + 1 still hits 0x47 now and then, at i = 10, 266 and so on. These strays
    // come 256 bytes apart, not at the packet spacing, so a search for the sync byte must check
    // the spacing as well. With 192-byte packets the first byte is 0x12.
    if (i % spacing != syncAt) b[i] = static_cast<uint8_t>(i % spacing == 0 ? 0x12 : i * 7 + 1);
  }
  // Cutting moves the first real sync byte: 101 bytes off 188-byte packets leave it at 87, and 50
  // bytes off 192-byte packets with the sync byte at 4 leave it at 146. The cut must not exceed
  // the buffer.
  return Bytes(b.begin() + static_cast<long>(cut), b.end());
}

class ContentKindTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentKindTest, FirstBytesShowTheKind) {
  const ContentCase& c = GetParam();
  EXPECT_EQ(FileKindOfContent(c.head.data(), c.head.size()), c.kind);
}

// MP4 has to be recognized without a leading ftyp box too, from wide or styp. Text and empty input
// must give no kind, which leaves the decision to the extension.
INSTANTIATE_TEST_SUITE_P(
    Signatures, ContentKindTest,
    ::testing::Values(
        ContentCase{"ftyp", Box("ftyp", ByteWriter().Text("qt  ").U32(0).bytes), FileKind::kMp4},
        ContentCase{"quicktime_wide", Concat({Box("wide", {}), Box("mdat", {1, 2})}),
                    FileKind::kMp4},
        ContentCase{"media_segment", Box("styp", ByteWriter().Text("msdh").bytes), FileKind::kMp4},
        ContentCase{"ebml", {0x1A, 0x45, 0xDF, 0xA3, 0x9F}, FileKind::kMatroska},
        ContentCase{"flv", {'F', 'L', 'V', 1, 5, 0, 0, 0, 9}, FileKind::kFlv},
        ContentCase{"ts", Packets(188, 0, 0, 22), FileKind::kTransportStream},
        ContentCase{"ts_cut_anywhere", Packets(188, 0, 101, 22), FileKind::kTransportStream},
        ContentCase{"m2ts", Packets(192, 4, 0, 21), FileKind::kTransportStream},
        ContentCase{"m2ts_cut", Packets(192, 4, 50, 21), FileKind::kTransportStream},
        ContentCase{"annexb_4", AnnexB({kSps, kPps}), FileKind::kAnnexB},
        ContentCase{"annexb_3", {0, 0, 1, 0x67, 0x42}, FileKind::kAnnexB},
        ContentCase{"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, std::nullopt},
        ContentCase{"empty", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

// The content wins over a misleading or missing extension; an unknown content keeps the
// extension's kind.
TEST(FileKind, PreselectionLooksIntoTheFile) {
  const std::string dir = ScratchDir();
  // Each pair is a fixture and the misleading name it is copied to; kinds holds the expected
  // result at the same index, so the two lists must be changed together.
  const std::pair<const char*, const char*> renamed[] = {{"plain.mp4", "clip.ts"},
                                                         {"plain.mkv", "clip"},
                                                         {"plain.ts", "clip.mov"},
                                                         {"plain.flv", "clip.dat"},
                                                         {"plain.264", "clip.mp4"}};
  const FileKind kinds[] = {FileKind::kMp4, FileKind::kMatroska, FileKind::kTransportStream,
                            FileKind::kFlv, FileKind::kAnnexB};
  for (size_t i = 0; i < std::size(renamed); ++i) {
    const std::string path = dir + "/" + renamed[i].second;
    WriteFileBytes(path, ReadFileBytes(DataPath(renamed[i].first)));
    EXPECT_EQ(PreselectFileKind(path), kinds[i]) << renamed[i].first;
    std::filesystem::remove(path);
  }
  // These bytes match no signature, so the .mkv in the name decides.
  WriteFileBytes(dir + "/noise.mkv", {'n', 'o', 'i', 's', 'e'});
  EXPECT_EQ(PreselectFileKind(dir + "/noise.mkv"), FileKind::kMatroska);
  std::filesystem::remove_all(dir);
}

TEST(FileKind, TextsAndStructureKindsFollowTheDialogList) {
  // The enum value is the index into the text table, so reordering one without the other would
  // show wrong texts.
  EXPECT_STREQ(kFileKindTexts[static_cast<int>(FileKind::kTransportStream)], "MPEG2 TS FILE");
  EXPECT_STREQ(kFileKindTexts[static_cast<int>(FileKind::kMatroska)], "MKV/MKV FILE");
  EXPECT_EQ(StructureKindOf(FileKind::kTransportStream), 1);
  EXPECT_EQ(StructureKindOf(FileKind::kMp4), 2);
  EXPECT_EQ(StructureKindOf(FileKind::kFlv), 3);
  EXPECT_EQ(StructureKindOf(FileKind::kMatroska), 4);
  EXPECT_EQ(StructureKindOf(FileKind::kRtp), 0);
  // Annex B is already the bare stream and has no container to convert from, unlike the other
  // kinds handed to the demuxer.
  EXPECT_FALSE(ContainerKindOf(FileKind::kAnnexB).has_value());
  EXPECT_EQ(ContainerKindOf(FileKind::kFlv), ContainerKind::kFlv);
}

TEST(OutputName, ExtensionIsReplacedByDot264) {
  EXPECT_EQ(ProposedOutputPath("/v/clip.mp4"), "/v/clip.264");
  // Only a dot in the last path component counts, and of several extensions only the last is
  // replaced.
  EXPECT_EQ(ProposedOutputPath("/v.x/clip"), "/v.x/clip.264");
  EXPECT_EQ(ProposedOutputPath("clip.tar.mkv"), "clip.tar.264");
}

TEST(OutputName, SafeNameNeverReplacesTheInput) {
  std::string dir = ScratchDir();
  std::string input = dir + "/clip.264";  // a container named .264: the proposal is the input
  WriteFileBytes(input, {1, 2, 3});
  // The proposed name would be the input, so the file name is kept and the directory changes to
  // the private one. For movie.mp4 below there is no clash and the output stays beside the input.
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
  // Permission bits do not stop root from writing, so the directory would count as writable and
  // the fallback would not be taken.
  if (geteuid() == 0) GTEST_SKIP() << "root may write everywhere";
  std::string dir = ScratchDir();
  WriteFileBytes(dir + "/clip.mp4", {1});
  // Read and enter stay allowed, so the input can still be found; only creating files in the
  // directory is refused.
  chmod(dir.c_str(), 0500);
  EXPECT_EQ(std::filesystem::path(SafeOutputPath(dir + "/clip.mp4")).parent_path(),
            PrivateTempDir());
  // Write permission must be back before the cleanup, since remove_all could not delete clip.mp4
  // from the directory otherwise.
  chmod(dir.c_str(), 0700);
  std::filesystem::remove_all(dir);
}

TEST(OutputName, SameFileIsFoundThroughLinks) {
  std::string dir = ScratchDir();
  WriteFileBytes(dir + "/a.mp4", {1});
  std::filesystem::create_symlink(dir + "/a.mp4", dir + "/a.264");
  // The names differ but lead to one file, through a symbolic link here and through a redundant
  // "." next. A path that does not exist, b.264, counts as different and is no error.
  EXPECT_TRUE(IsSameFile(dir + "/a.mp4", dir + "/a.264"));
  EXPECT_TRUE(IsSameFile(dir + "/a.mp4", dir + "/./a.mp4"));
  EXPECT_FALSE(IsSameFile(dir + "/a.mp4", dir + "/b.264"));
  std::filesystem::remove_all(dir);
}

TEST(PrivateTempDir, IsOneDirectoryOnlyTheOwnerMayEnter) {
  const std::string& dir = PrivateTempDir();
  ASSERT_FALSE(dir.empty());
  // Equal addresses show that later calls return the same string object, so the path cannot change
  // between two uses in one process.
  EXPECT_EQ(&dir, &PrivateTempDir());
  struct stat info;
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The comparison is exact: any permission for group or others fails it, and so does a missing
  // one for the owner.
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
  // The same reason string serves all the cases, so each check also relies on the failing call
  // having replaced the text of the one before.
  EXPECT_FALSE(DemuxRun(job, carry, &reason));
  EXPECT_NE(reason.find("is the input"), std::string::npos) << reason;
  // Opening the output for writing would have truncated the file, so unchanged bytes show that the
  // refusal came first.
  EXPECT_EQ(ReadFileBytes(dir + "/clip.mp4"), mp4);

  job.inputPath = dir + "/missing.mp4";
  job.outputPath = dir + "/out.264";
  EXPECT_FALSE(DemuxRun(job, carry, &reason));
  EXPECT_NE(reason.find("cannot open " + dir + "/missing.mp4"), std::string::npos);

  // This device opens normally and fails each write for lack of space, so the error appears only
  // while writing or closing. It does not exist on every system, hence the check.
  if (std::filesystem::exists("/dev/full")) {  // a disk that is always full
    job.inputPath = dir + "/clip.mp4";
    job.outputPath = "/dev/full";
    EXPECT_FALSE(DemuxRun(job, carry, &reason));
    EXPECT_NE(reason.find("writing /dev/full failed"), std::string::npos) << reason;
    job.outputPath = dir + "/out.264";
  }

  // Input and output are both usable here, so the missing directories of the structure path are
  // the only cause left for a failure.
  job.inputPath = dir + "/clip.mp4";
  job.structurePath = dir + "/no/such/dir/filestruct.txt";
  EXPECT_FALSE(DemuxRun(job, carry, &reason));
  EXPECT_NE(reason.find("filestruct.txt"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// The conversions of one run share a carry: the FLV structure file numbers its tags on from
// the file converted before.
TEST(PrepareAnnexBInput, ConversionsWithOneCarryNumberFlvTagsOn) {
  const std::string dir = ScratchDir();
  DemuxCarry carry;
  std::string first, second;
  // The same FLV file is converted twice with one carry, and each structure text is kept for
  // comparison.
  for (std::string* structure : {&first, &second}) {
    AnnexBRequest request;
    request.path = DataPath("plain.flv");
    request.kind = FileKind::kFlv;
    request.outputPath = dir + "/out.264";
    request.structureFiles = true;
    request.carry = &carry;
    // The output of the first pass is removed so that the second starts under the same conditions.
    std::filesystem::remove(request.outputPath);
    // Both passes write the same structure file, so its text must be read before the next
    // conversion overwrites it.
    ASSERT_TRUE(PrepareAnnexBInput(request, nullptr));
    *structure = ReadFileText(StructureFilePath());
  }
  // The carry counts the tags of both passes over the same file, so half of it is one pass. With
  // 10 in all, the first pass numbers 0 to 4 and the second starts at 5.
  const int tags = carry.flvTagCount / 2;
  // With no tags the last check would look for "tag 0", the very text the second structure must
  // not contain.
  ASSERT_GT(tags, 0);
  EXPECT_NE(first.find("tag 0\n"), std::string::npos);
  EXPECT_EQ(second.find("tag 0\n"), std::string::npos);
  // The line break in the pattern keeps a number from matching the start of a longer one, such as
  // tag 5 in tag 50.
  EXPECT_NE(second.find("tag " + std::to_string(tags) + "\n"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelo::test
