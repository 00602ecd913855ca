// What the decoder reports while it decodes: the NAL events, the SyntaxFile markers, the bits
// and positions of every macroblock, and recovery from damaged input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "tests/decoder/oracle_helpers.h"
#include "tests/support/temp_dir.h"

namespace kelo::test {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(KELO_TEST_DATA) + "/streams/" + name;
}

// A file that cannot be opened gives an empty vector, which the size checks of the callers then
// catch.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk
// before the path is returned to be decoded.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = ProgramTempDir() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Decodes a whole stream keeping the analysis of every output frame.
struct Capture final : DecoderListener {
  std::vector<NalEvent> events;
  // Shared ownership keeps the frames and their analysis readable after DecodeAll has destroyed
  // its decoder.
  std::vector<std::shared_ptr<DecodedPicture>> frames;
  void OnNalEvent(const NalEvent& e) override { events.push_back(e); }
  void OnPictureOutput(const OutputFrame& f) override { frames.push_back(f.frame); }
};

// ReadNextSlice has to come first: it finds the slice with which the first picture starts. Each
// DecodeNextPicture then returns the status that decides whether to go on, and a stream without
// slices skips the loop. Flush hands over the frames still waiting for output; without it the last
// ones would be missing from the capture.
void DecodeAll(const std::string& path, Capture& capture, SyntaxFile* syntax) {
  SilentReporter reporter;
  Decoder decoder(capture, reporter);
  decoder.Open(path, 0, syntax);
  int status = decoder.ReadNextSlice();
  while (status != kEndOfStream) status = decoder.DecodeNextPicture();
  decoder.Flush();
}

TEST(DecoderEvents, EveryUnitOnceWithItsPositionAndPicture) {
  const std::string path = Fixture("p_slices.264");
  const std::vector<uint8_t> file = ReadFile(path);
  Capture c;
  DecodeAll(path, c, nullptr);
  ASSERT_EQ(c.frames.size(), 8u);

  std::map<int, int> slicesOfPicture;
  int finished = 0;
  for (const NalEvent& e : c.events) {
    // Type 0 marks a picture boundary instead of a unit in the file, hence no length and no
    // position.
    if (e.nalUnitType == 0) {
      EXPECT_EQ(e.length, 0);
      EXPECT_EQ(e.endPosition, 0);
      EXPECT_EQ(e.newPicture, 1);
      EXPECT_EQ(e.pictureNumber, ++finished);  // 1 at the first slice, then n + 1 after picture n
      continue;
    }
    // endPosition lies one past the unit's last byte and length counts from its header byte: a
    // header at offset 4 with length 10 ends at 14. At least 3 bytes of start code must precede
    // the header, which also keeps the two look-backs below inside the file.
    const int64_t header = e.endPosition - e.length;
    ASSERT_GE(header, 3);
    ASSERT_LE(e.endPosition, static_cast<int64_t>(file.size()));
    EXPECT_EQ(file[header] & 0x1F, e.nalUnitType);
    EXPECT_EQ(file[header - 1], 1);  // behind its start code
    EXPECT_EQ(file[header - 2], 0);
    if (e.nalUnitType == 7) {
      EXPECT_EQ(e.newPicture, 1);
      EXPECT_EQ(e.pictureNumber, 1);
    }
    if (e.nalUnitType == 1 || e.nalUnitType == 5) {
      EXPECT_EQ(e.newPicture, 0);
      ++slicesOfPicture[e.pictureNumber];
    }
  }
  // One boundary event at the first slice and one after each of the 8 pictures.
  EXPECT_EQ(finished, 9);
  ASSERT_EQ(slicesOfPicture.size(), 8u);
  for (const auto& [picture, slices] : slicesOfPicture) EXPECT_EQ(slices, 3) << picture;
}

TEST(DecoderEvents, OneSyntaxFileMarkerPerDecodingNumber) {
  // The scope ends the SyntaxFile's life before the file is read back.
  const std::string syntaxPath = ProgramTempDir() + "/decoder_events_syntax.txt";
  Capture c;
  {
    SyntaxFile syntax;
    ASSERT_TRUE(syntax.Open(syntaxPath));
    DecodeAll(Fixture("p_slices.264"), c, &syntax);
  }
  std::ifstream in(syntaxPath);
  std::vector<std::string> lines;  // the section markers; SEI messages lie between them
  for (std::string line; std::getline(in, line);)
    if (line.rfind("0 Dec No", 0) == 0) lines.push_back(line);
  // One more than the 8 frames, as with the boundary events: the last marker opens a section after
  // the last picture.
  ASSERT_EQ(lines.size(), 9u);
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(lines[n - 1], "0 Dec No " + std::to_string(n));
  // The whole file as one string, so that syntaxOffset can be used directly as a byte index.
  const std::string text = [&] {
    std::ifstream f(syntaxPath);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  for (const auto& frame : c.frames) {
    const PictureAnalysis& a = *frame->analysis;
    // The 9 is the length of "0 Dec No "; together with the digits of the number it covers exactly
    // the text compared.
    EXPECT_EQ(text.compare(static_cast<size_t>(a.syntaxOffset),
                           9 + std::to_string(a.decodingNumber).size(),
                           "0 Dec No " + std::to_string(a.decodingNumber)),
              0);
  }
}

// Per slice, the header bits, the bits of its macroblocks and the trailing bits add up to the
// bits of its payload, emulation prevention bytes included. CAVLC: the trailing bits are the
// rbsp_stop_one_bit and the alignment (1 to 8). CABAC counts the bits the arithmetic decoder
// has taken in: its 9-bit register runs ahead of the syntax, and end_of_slice_flag, the
// stop bit and the alignment follow the last macroblock (0 to 24 bits in all).
void ExpectSliceBitsAddUp(const std::string& name, int minTrailing, int maxTrailing) {
  Capture c;
  DecodeAll(Fixture(name), c, nullptr);
  std::map<int, std::vector<NalEvent>> slicesOf;
  for (const NalEvent& e : c.events)
    if (e.nalUnitType == 1 || e.nalUnitType == 5) slicesOf[e.pictureNumber].push_back(e);
  ASSERT_FALSE(c.frames.empty());
  for (const auto& frame : c.frames) {
    const PictureAnalysis& a = *frame->analysis;
    // Units are kept in stream order and looked up by sliceNum below, which requires slice numbers
    // that count from 0 within each picture. A picture without slice events gets an empty list
    // here and fails the size check.
    const std::vector<NalEvent>& units = slicesOf[a.decodingNumber];
    std::map<int, int64_t> bits;
    std::map<int, int64_t> firstPosition;
    // Addresses ascend, so the first macroblock met of a slice is its first one, and its bit
    // position is where the slice header ends.
    for (size_t addr = 0; addr < a.mbRecords.size(); ++addr) {
      const int s = a.mbRecords[addr].sliceNum;
      bits[s] += a.mbBits[addr];
      if (!firstPosition.count(s)) firstPosition[s] = a.mbBitPositions[addr];
    }
    ASSERT_EQ(bits.size(), units.size()) << name << " picture " << a.decodingNumber;
    for (const auto& [s, macroblockBits] : bits) {
      const NalEvent& unit = units[s];
      // The + 1 skips the NAL header byte; positions are bits from the start of the file.
      const int64_t payloadStart = 8 * (unit.endPosition - unit.length + 1);
      const int64_t headerBits = firstPosition[s] - payloadStart;
      // What is left of the payload. With length 101 the payload has 800 bits; a header of 20 bits
      // and macroblocks of 775 leave 5 trailing bits.
      const int64_t trailing = 8 * (int64_t{unit.length} - 1) - headerBits - macroblockBits;
      EXPECT_GE(headerBits, 8) << name << " picture " << a.decodingNumber << " slice " << s;
      EXPECT_GE(trailing, minTrailing) << name << " picture " << a.decodingNumber << " slice " << s;
      EXPECT_LE(trailing, maxTrailing) << name << " picture " << a.decodingNumber << " slice " << s;
    }
  }
}

TEST(DecoderBits, SliceBitsAddUp) {
  for (const char* name : {"p_slices.264", "b_temporal.264", "yuv444.264", "lossless.264"})
    ExpectSliceBitsAddUp(name, 1, 8);
  for (const char* name : {"cabac_b_pyramid.264", "cabac_mbaff.264", "cabac_444_lossless.264"})
    ExpectSliceBitsAddUp(name, 0, 24);
}

TEST(DecoderRecovery, DamagedPictureIsSurvivedAndTheNextOneDecodes) {
  std::vector<uint8_t> bytes = ReadFile(Fixture("intra_4x4.264"));
  // The three IDR slices start behind 00 00 01 65 or 00 00 01 25 ...; damage the middle one.
  std::vector<size_t> slices;
  // i stands on the NAL header byte behind 00 00 01. Its low five bits are the unit type: 0x65 and
  // 0x25 both give 5, an IDR slice, whatever their nal_ref_idc.
  for (size_t i = 3; i < bytes.size(); ++i)
    if (bytes[i - 3] == 0 && bytes[i - 2] == 0 && bytes[i - 1] == 1 && (bytes[i] & 0x1F) == 5)
      slices.push_back(i);
  ASSERT_EQ(slices.size(), 3u);
  // Leaves the first 40 bytes of the slice alone and overwrites the next 360. Bytes of 0xFF cannot
  // form a start code, so the number of units stays the same. The range must end within the middle
  // slice, or the third picture would be damaged too.
  for (size_t i = slices[1] + 40; i < slices[1] + 400; ++i) bytes[i] = 0xFF;
  const DecodedStream d = DecodeStream(WriteTemp("damaged_intra.264", bytes));
  const std::vector<std::string> want = ReadFrameMd5(Fixture("intra_4x4.framemd5"));
  // The damaged picture is still output and keeps its place, so index 2 is the picture after it.
  // Its own content is not compared; the IDR pictures around it do not depend on it and must match
  // exactly.
  ASSERT_EQ(d.frames.size(), 3u);
  EXPECT_FALSE(d.errors.empty());
  EXPECT_EQ(Md5Hex(d.frames[0].data(), d.frames[0].size()), want[0]);
  EXPECT_EQ(Md5Hex(d.frames[2].data(), d.frames[2].size()), want[2]);
}

TEST(DecoderRecovery, StreamCutInAPicture) {
  std::vector<uint8_t> bytes = ReadFile(Fixture("p_multiref.264"));
  // Keeps 60 percent of the bytes, so the end of the stream falls somewhere in the middle of the
  // sequence.
  bytes.resize(bytes.size() * 6 / 10);
  const DecodedStream d = DecodeStream(WriteTemp("cut_multiref.264", bytes));
  const std::vector<std::string> want = ReadFrameMd5(Fixture("p_multiref.framemd5"));
  ASSERT_GE(d.frames.size(), 2u);
  ASSERT_LT(d.frames.size(), want.size());
  // The last frame is left out because it may be the one the cut went through.
  for (size_t i = 0; i + 1 < d.frames.size(); ++i)
    EXPECT_EQ(Md5Hex(d.frames[i].data(), d.frames[i].size()), want[i]) << "frame " << i;
}

TEST(DecoderOpen, MissingFileAndFileWithoutSlices) {
  const DecodedStream missing = DecodeStream(ProgramTempDir() + "/no_such_stream.264");
  // Exactly one error is expected, and it must name the file.
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_NE(missing.errors[0].find("no_such_stream.264"), std::string::npos);
  EXPECT_FALSE(missing.opened);

  std::vector<uint8_t> bytes = ReadFile(Fixture("intra_4x4.264"));
  size_t firstSlice = 0;
  // The value 0 doubles as "not found yet" and ends the search at the first IDR slice. That works
  // because the parameter sets come before it, so its offset is above 0. Subtracting 3 moves from
  // the header byte to the start code, and the resize below keeps only what lies before it.
  for (size_t i = 3; i < bytes.size() && !firstSlice; ++i)
    if (bytes[i - 3] == 0 && bytes[i - 2] == 0 && bytes[i - 1] == 1 && (bytes[i] & 0x1F) == 5)
      firstSlice = i - 3;
  bytes.resize(firstSlice);
  const DecodedStream headersOnly = DecodeStream(WriteTemp("headers_only.264", bytes));
  EXPECT_FALSE(headersOnly.opened);
  EXPECT_TRUE(headersOnly.frames.empty());
}

}  // namespace
}  // namespace kelo::test
