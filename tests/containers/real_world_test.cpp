// Container layouts of phones, cameras, broadcast encoders and packagers: each file, found by
// its first bytes, is extracted and decoded, and gives the pictures of the stream it carries
// (plain.264) and, where ffmpeg is installed, the pictures ffmpeg decodes from the same file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "containers/container_helpers.h"
#include "containers/file_kind.h"
#include "tests/support/decode_frames.h"
#include "tests/support/external_tools.h"

namespace kelo::test {
namespace {

using Frames = std::vector<Bytes>;

// The redirections are appended to the end of the text, so in a chain such as "cd x && ffmpeg ..."
// they apply to the last command. A caller that redirects output itself has to put its command in
// parentheses, as Segments does, or the later redirection to /dev/null would win.
bool Sh(const std::string& command) {
  return RunTool(command + " </dev/null >/dev/null 2>&1");
}

// Every decoded frame as the uncropped planes Y, Cb, Cr.
Frames DecodedFrames(const std::string& annexbPath) {
  Frames frames;
  for (const auto& f : DecodeFrames(annexbPath)) {
    Bytes b;
    // Planes are stored row by row without padding, the layout of ffmpeg's rawvideo yuv420p, so
    // that a frame from either decoder can be compared with a plain ==. The cast to one byte fits
    // 8-bit samples.
    for (int y = 0; y < f->luma.height(); ++y)
      for (int x = 0; x < f->luma.width(); ++x) b.push_back(static_cast<uint8_t>(f->luma.at(x, y)));
    for (const Plane& c : f->chroma)
      for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) b.push_back(static_cast<uint8_t>(c.at(x, y)));
    frames.push_back(std::move(b));
  }
  return frames;
}

// The container file extracted into `dir` as the command line and the window do it: the kind
// from the file's first bytes (its name says nothing).
Frames ExtractAndDecode(const std::string& path, const std::string& dir, std::string* info) {
  const FileKind kind = PreselectFileKind(path);
  const std::optional<ContainerKind> container = ContainerKindOf(kind);
  // An EXPECT, since the ASSERT macros return void and cannot be used in a function with a result.
  // The empty list returned next makes the caller's check of the frame count fail too.
  EXPECT_TRUE(container.has_value()) << path << " taken for " << kFileKindTexts[int(kind)];
  if (!container) return {};
  Conversion c = Convert(path, *container);
  *info = c.info;
  WriteFileBytes(dir + "/extracted.264", c.annexb);
  return DecodedFrames(dir + "/extracted.264");
}

// ffmpeg's pictures of the file: 4:2:0, uncropped, every picture, edit lists ignored.
Frames FfmpegFrames(const std::string& path, size_t frameSize, bool isoFile) {
  const std::string out = path + ".ffmpeg.yuv";
  // -ignore_editlist is an option of ffmpeg's MP4 demuxer and an error for other inputs, hence the
  // isoFile switch. -fps_mode passthrough keeps ffmpeg from repeating or dropping pictures to even
  // out the time stamps, which would upset the comparison by position.
  if (!Sh("ffmpeg -nostdin -v error " +
          std::string(isoFile ? "-noautorotate -ignore_editlist 1 " : "") +
          "-apply_cropping 0 -i '" + path +
          "' -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -f rawvideo -y '" + out + "'"))
    return {};
  Bytes all = ReadFileBytes(out);
  Frames frames;
  // Cuts the raw output into pictures; a 96x64 picture in 4:2:0 takes 6144 + 2 * 1536 = 9216
  // bytes. A partial picture at the end is dropped. frameSize has to be above zero, as it is the
  // step of the loop.
  for (size_t at = 0; at + frameSize <= all.size(); at += frameSize)
    frames.emplace_back(all.begin() + static_cast<long>(at),
                        all.begin() + static_cast<long>(at + frameSize));
  return frames;
}

// ---------------------------------------------------------------- the stream as samples

// The access units of an Annex B stream (a new one at a parameter set, SEI or delimiter after
// a slice, or at a slice with first_mb_in_slice 0).
std::vector<std::vector<Bytes>> AccessUnits(const Bytes& annexb) {
  std::vector<std::vector<Bytes>> units;
  bool afterSlice = true;
  for (const Bytes& u : NalUnits(annexb)) {
    const int type = u[0] & 0x1F;
    const bool slice = type == 1 || type == 5;
    // first_mb_in_slice is an Exp-Golomb code right after the NAL header, and 0 is coded as a
    // single 1 bit, so the test of 0x80 finds a picture's first slice. For SPS, PPS, IDR slice,
    // slice: the SPS opens a unit, the PPS and the IDR slice join it because no slice came before
    // them, and the last slice opens the next unit if its bit is set.
    if (units.empty() || (afterSlice && ((type >= 6 && type <= 9) || (slice && (u[1] & 0x80)))))
      units.emplace_back();
    units.back().push_back(u);
    afterSlice = slice;
  }
  return units;
}

bool IsParameterSet(const Bytes& u) {
  return (u[0] & 0x1F) == 7 || (u[0] & 0x1F) == 8;
}

// accessUnits, samples, inBandSamples and keyframe run in parallel: index i is the same picture in
// each. sps and pps hold at most one unit each, the first of the stream, and go into the
// configuration records of the layouts that use `samples`.
struct Stream {
  std::vector<std::vector<Bytes>> accessUnits;
  std::vector<Bytes> sps, pps;
  std::vector<Bytes> samples;        // 4-byte lengths, parameter sets left out
  std::vector<Bytes> inBandSamples;  // 4-byte lengths, every unit
  std::vector<bool> keyframe;
};

Stream SourceStream() {
  Stream s;
  s.accessUnits = AccessUnits(ReadFileBytes(DataPath("plain.264")));
  for (const auto& au : s.accessUnits) {
    std::vector<Bytes> rest;
    bool idr = false;
    for (const Bytes& u : au) {
      // Later parameter sets are left out of `samples` without being kept anywhere else, so
      // `samples` can be decoded with the first SPS and PPS alone only if the stream does not
      // change them.
      if ((u[0] & 0x1F) == 7 && s.sps.empty()) s.sps.push_back(u);
      if ((u[0] & 0x1F) == 8 && s.pps.empty()) s.pps.push_back(u);
      if (!IsParameterSet(u)) rest.push_back(u);
      // One IDR slice (type 5) makes the whole access unit a keyframe; the writers below start a
      // new fragment or cluster at each of these.
      idr = idr || (u[0] & 0x1F) == 5;
    }
    s.samples.push_back(LengthPrefixed(4, rest));
    s.inBandSamples.push_back(LengthPrefixed(4, au));
    s.keyframe.push_back(idr);
  }
  return s;
}

// ---------------------------------------------------------------- MP4 layouts

Bytes Full(uint32_t versionFlags, const Bytes& body) {
  // The body of an ISO "full box": the version is the top byte and the flags are the low 24 bits.
  // 0x01000000 is thus version 1 without flags, and 0xF04 is version 0 with flags 0xF04.
  return ByteWriter().U32(versionFlags).Raw(body).bytes;
}

// The identity transform. The first two columns are 16.16 fixed point, where 1.0 is 0x10000; the
// last one is 2.30, where 1.0 is 0x40000000.
Bytes Matrix() {
  return ByteWriter()
      .U32(0x10000)
      .U32(0)
      .U32(0)
      .U32(0)
      .U32(0x10000)
      .U32(0)
      .U32(0)
      .U32(0)
      .U32(0x40000000)
      .bytes;
}

// A version 0 track header, with 32-bit times and duration. Width and height are 16.16 fixed
// point, hence the shifts by 16.
Bytes Tkhd(uint32_t trackId, uint32_t flags) {
  return Box("tkhd", Full(flags, ByteWriter()
                                     .U32(0)
                                     .U32(0)
                                     .U32(trackId)
                                     .U32(0)
                                     .U32(0)
                                     .Raw(Bytes(8, 0))
                                     .U32(0)
                                     .U32(0)
                                     .Raw(Matrix())
                                     .U32(96 << 16)
                                     .U32(64 << 16)
                                     .bytes));
}

Bytes SampleEntry(const std::string& type, const Bytes& avcC) {
  ByteWriter e;
  // The fixed fields of a visual sample entry have to keep their exact sizes, since avcC is found
  // behind them: 8 bytes up to the data reference index, then 70 bytes from the reserved fields to
  // the closing 0xFFFF. 0x480000 is 72 dpi in 16.16 fixed point.
  e.Raw(Bytes(6, 0)).U16(1).Raw(Bytes(16, 0)).U16(96).U16(64).U32(0x480000).U32(0x480000);
  e.U32(0).U16(1).Raw(Bytes(32, 0)).U16(24).U16(0xFFFF).Raw(Box("avcC", avcC));
  return Box(type, e.bytes);
}

// A video track; `samples` and `offsets` one chunk per sample (none: an empty or fragmented
// track).
Bytes VideoTrak(uint32_t trackId, const std::string& entry, const Bytes& avcC,
                const std::vector<Bytes>& samples, const std::vector<uint64_t>& offsets,
                const std::string& handler = "vide") {
  ByteWriter stsz, stco;
  // The second word is the common sample size; 0 there says that a table with one size per sample
  // follows.
  stsz.U32(0).U32(0).U32(static_cast<uint32_t>(samples.size()));
  for (const Bytes& b : samples) stsz.U32(static_cast<uint32_t>(b.size()));
  // stco holds absolute file offsets of 32 bits, so a file built here has to stay below 4 GiB.
  // There must be as many offsets as samples, because each chunk holds one sample.
  stco.U32(0).U32(static_cast<uint32_t>(offsets.size()));
  for (uint64_t o : offsets) stco.U32(static_cast<uint32_t>(o));
  // The single entry says that from chunk 1 on each chunk has one sample using description 1; it
  // covers all chunks, as an entry holds until the next one. Without samples the table has zero
  // entries.
  const Bytes stsc = samples.empty() ? ByteWriter().U32(0).U32(0).bytes
                                     : ByteWriter().U32(0).U32(1).U32(1).U32(1).U32(1).bytes;
  const Bytes stbl = Box(
      "stbl",
      Concat({Box("stsd", Concat({Full(0, ByteWriter().U32(1).bytes), SampleEntry(entry, avcC)})),
              Box("stts", Full(0, samples.empty() ? ByteWriter().U32(0).bytes
                                                  : ByteWriter()
                                                        .U32(1)
                                                        .U32(static_cast<uint32_t>(samples.size()))
                                                        .U32(1)
                                                        .bytes)),
              Box("stsc", stsc), Box("stsz", stsz.bytes), Box("stco", stco.bytes)}));
  const Bytes hdlr = Box(
      "hdlr", Full(0, ByteWriter().U32(0).Text(handler).Raw(Bytes(12, 0)).Text("v").U8(0).bytes));
  // The timescale is 25 units a second, so the sample duration of 1 in stts is 1/25 s. The
  // duration stays 0.
  const Bytes mdhd = Box("mdhd", Full(0, ByteWriter().U32(0).U32(0).U32(25).U32(0).U32(0).bytes));
  const Bytes minf = Box("minf", Concat({Box("vmhd", Full(1, Bytes(8, 0))), stbl}));
  return Box("trak", Concat({Tkhd(trackId, 3), Box("mdia", Concat({mdhd, hdlr, minf}))}));
}

// Timescale 1000, rate 1.0 (0x10000) and volume 1.0 (0x100). The final 3 is next_track_ID, which
// must be above the track IDs in use, here 1 and 2.
Bytes Mvhd() {
  return Box("mvhd", Full(0, ByteWriter()
                                 .U32(0)
                                 .U32(0)
                                 .U32(1000)
                                 .U32(0)
                                 .U32(0x10000)
                                 .U16(0x100)
                                 .Raw(Bytes(10, 0))
                                 .Raw(Matrix())
                                 .Raw(Bytes(24, 0))
                                 .U32(3)
                                 .bytes));
}

// Fragments as a packager writes them: an avc3 track whose parameter sets are in the samples,
// one moof per GOP with a traf of an audio track first and the video traf after it. The audio
// traf takes the moof as its base and a data_offset; the video traf has no base of its own,
// so its run starts behind the audio data; its trun carries every optional field.
Bytes FragmentedAvc3(const Stream& s) {
  // Both lists are empty, so the record offers no parameter sets and a reader has to take them
  // from the samples, which is why this file is built from inBandSamples.
  const Bytes avcC = AvcConfigRecord(3, {}, {});
  const Bytes trex1 = Box("trex", Full(0, ByteWriter().U32(1).U32(1).U32(0).U32(0).U32(0).bytes));
  const Bytes trex2 = Box("trex", Full(0, ByteWriter().U32(2).U32(1).U32(0).U32(7).U32(0).bytes));
  const Bytes moov = Box("moov", Concat({Mvhd(), VideoTrak(1, "avc3", avcC, {}, {}),
                                         VideoTrak(2, "mp4a", {}, {}, {}, "soun"),
                                         Box("mvex", Concat({trex1, trex2}))}));
  Bytes file = Concat({Box("ftyp", ByteWriter().Text("iso6").U32(0).Text("iso6dash").bytes), moov});
  uint32_t sequence = 1;
  for (size_t first = 0; first < s.inBandSamples.size();) {
    // Starting at first + 1 puts at least one sample into each fragment, so the outer loop moves
    // on even if the first sample is no keyframe. With 12 samples and keyframes at 0 and 6 the
    // fragments are [0, 6) and [6, 12).
    size_t end = first + 1;
    while (end < s.inBandSamples.size() && !s.keyframe[end]) ++end;
    Bytes audio(2 * 7, 0xAA);  // two audio samples of trex2's default size 7
    Bytes video;
    for (size_t i = first; i < end; ++i)
      video.insert(video.end(), s.inBandSamples[i].begin(), s.inBandSamples[i].end());
    // Builds the moof for a given audio data offset. The offset is a fixed 4-byte field, so the
    // size of the box does not depend on it, and a first call with 0 can measure what the second
    // call needs.
    auto moof = [&](int32_t audioOffset) {
      // tfhd flags of 0 give no base offset, so the first traf counts from the start of the moof.
      // The trun flag 0x1 announces the data offset, and with no sizes in the run the two samples
      // take trex2's default of 7 bytes, 14 in all.
      const Bytes audioTraf =
          Box("traf", Concat({Box("tfhd", Full(0, ByteWriter().U32(2).bytes)),
                              Box("trun", Full(0x1, ByteWriter().U32(2).U32(audioOffset).bytes))}));
      ByteWriter run;
      run.U32(static_cast<uint32_t>(end - first)).U32(0x02000000);  // first_sample_flags
      for (size_t i = first; i < end; ++i)
        run.U32(40).U32(static_cast<uint32_t>(s.inBandSamples[i].size())).U32(0).U32(80);
      // Run flags 0xF04 lack the data offset bit 0x1, so this run begins where the preceding
      // traf's data ends, 14 bytes into the mdat body. A reader that restarts at the moof would
      // read the wrong bytes. tfdt is version 1 with a 64-bit time: 40 units a sample give 0 for
      // the first fragment and 240 for one that starts at sample 6.
      const Bytes videoTraf =
          Box("traf", Concat({Box("tfhd", Full(0, ByteWriter().U32(1).bytes)),
                              Box("tfdt", Full(0x01000000, ByteWriter().U64(first * 40).bytes)),
                              Box("trun", Full(0xF04, run.bytes))}));
      return Box("moof", Concat({Box("mfhd", Full(0, ByteWriter().U32(sequence).bytes)), audioTraf,
                                 videoTraf}));
    };
    const size_t moofSize = moof(0).size();
    const Bytes styp = Box("styp", ByteWriter().Text("msdh").U32(0).Text("msdh").bytes);
    const Bytes sidx = Box("sidx", Full(0, Bytes(24, 0)));
    // The audio begins right behind the moof and the 8-byte mdat header, hence moofSize + 8. The
    // styp and sidx boxes lie before the moof and do not count, as the offset is relative to the
    // moof.
    file = Concat({file, styp, sidx, moof(static_cast<int32_t>(moofSize + 8)),
                   Box("mdat", Concat({audio, video}))});
    ++sequence;
    first = end;
  }
  return file;
}

// A camera's QuickTime file: 'wide' and mdat before moov, the track with the samples (avc1,
// parameter sets in avcC), then an empty video track.
Bytes QuickTimeTwoTracks(const Stream& s) {
  const Bytes ftyp = Box("ftyp", ByteWriter().Text("qt  ").U32(0x200).Text("qt  ").bytes);
  const Bytes wide = Box("wide", {});
  Bytes mdatBody;
  std::vector<uint64_t> offsets;
  // Chunk offsets count from the start of the file, so the size of everything before the mdat body
  // must be known first: 20 bytes of ftyp, 8 of wide and 8 of mdat header put the first sample at
  // 36. A box added before mdat has to be added to this sum.
  const uint64_t mdatStart = ftyp.size() + wide.size() + 8;
  for (const Bytes& sample : s.samples) {
    offsets.push_back(mdatStart + mdatBody.size());
    mdatBody.insert(mdatBody.end(), sample.begin(), sample.end());
  }
  const Bytes avcC = AvcConfigRecord(3, s.sps, s.pps);
  const Bytes moov = Box("moov", Concat({Mvhd(), VideoTrak(1, "avc1", avcC, s.samples, offsets),
                                         VideoTrak(2, "avc1", avcC, {}, {})}));
  return Concat({ftyp, wide, Box("mdat", mdatBody), moov});
}

// ---------------------------------------------------------------- transport streams

std::vector<Bytes> Packets(const Bytes& ts) {
  std::vector<Bytes> packets;
  // Expects a packet to start at byte 0 and does not look for sync bytes; a short remainder at the
  // end is left out.
  for (size_t at = 0; at + 188 <= ts.size(); at += 188)
    packets.emplace_back(ts.begin() + static_cast<long>(at),
                         ts.begin() + static_cast<long>(at + 188));
  return packets;
}

constexpr int kFfmpegPmtPid = 0x1000;  // ffmpeg's PMT PID

int PidOf(const Bytes& packet) {
  // The PID has 13 bits; the mask removes the three flag bits above it. The bytes 0x50 0x00 give
  // 0x10 << 8 = 0x1000.
  return ((packet[1] & 0x1F) << 8) | packet[2];
}

// 192-byte packets whose time stamp headers hold 0x47 bytes.
Bytes M2tsFrom(const Bytes& ts) {
  Bytes out;
  // The step 0x4700 ends in a zero byte, so the last byte of each time stamp stays 0x47, directly
  // before the packet's real sync byte. A search for 0x47 every 192 bytes therefore also succeeds
  // one byte too early, and the reader has to tell the two apart.
  uint32_t clock = 0x00474747;
  for (const Bytes& p : Packets(ts)) {
    out.insert(out.end(), {static_cast<uint8_t>(clock >> 24), static_cast<uint8_t>(clock >> 16),
                           static_cast<uint8_t>(clock >> 8), static_cast<uint8_t>(clock)});
    out.insert(out.end(), p.begin(), p.end());
    clock += 0x4700;
  }
  return out;
}

// The PAT and PMT packets of the first two thirds left out: the first PMT comes late.
Bytes LatePmt(const Bytes& ts) {
  const std::vector<Bytes> packets = Packets(ts);
  Bytes out;
  for (size_t i = 0; i < packets.size(); ++i) {
    const int pid = PidOf(packets[i]);
    // The product is taken before the division, so with 90 packets the tables are removed from
    // packets 0 to 59. PID 0 carries the PAT. The video packets stay, and the test still asks for
    // all 12 pictures, so the reader has to make use of video that comes before the first PMT.
    if (i < packets.size() * 2 / 3 && (pid == 0 || pid == kFfmpegPmtPid)) continue;
    out.insert(out.end(), packets[i].begin(), packets[i].end());
  }
  return out;
}

// ---------------------------------------------------------------- Matroska layouts

constexpr uint32_t kSegment = 0x18538067, kInfo = 0x1549A966, kTracks = 0x1654AE6B,
                   kTrackEntry = 0xAE, kCluster = 0x1F43B675, kSimpleBlock = 0xA3,
                   kSeekHead = 0x114D9B74, kSeek = 0x4DBB;

Bytes EbmlHeader() {
  return Element(0x1A45DFA3, Concat({UInt(0x4286, 1), Str(0x4282, "matroska")}));
}

// Writes the value in four bytes however small it is. LateTracks depends on this: its SeekHead
// must have the same size for each position.
Bytes U32Element(uint32_t id, uint32_t value) {
  return Element(id, ByteWriter().U32(value).bytes);
}

Bytes TracksElement(const Stream& s, const Bytes& encodings) {
  // Track number 1 is the one the blocks name, and type 1 is video. `encodings` is a finished
  // ContentEncodings element or empty; the parameter sets are in the CodecPrivate element 0x63A2,
  // as `samples` lacks them.
  return Element(
      kTracks,
      Element(kTrackEntry, Concat({UInt(0xD7, 1), UInt(0x83, 1), Str(0x86, "V_MPEG4/ISO/AVC"),
                                   encodings, Element(0x63A2, AvcConfigRecord(3, s.sps, s.pps))})));
}

// One cluster per GOP; `frame` gives what a block stores of a sample.
std::vector<Bytes> Clusters(const Stream& s, const std::function<Bytes(const Bytes&)>& frame) {
  std::vector<Bytes> clusters;
  for (size_t first = 0; first < s.samples.size();) {
    size_t end = first + 1;
    while (end < s.samples.size() && !s.keyframe[end]) ++end;
    // Each cluster has time stamp 0, so the blocks count time over the whole stream and not within
    // their cluster.
    Bytes body = UInt(0xE7, 0);
    for (size_t i = first; i < end; ++i) {
      // A block header of four bytes: track number 1 as a variable-length integer (0x81), a 16-bit
      // relative time and the flags, where 0x80 marks a keyframe. Sample 6 gives 81 00 06 80. The
      // time is written to the low byte alone, so more than 256 samples would wrap.
      const Bytes block = Concat({{0x81, 0, static_cast<uint8_t>(i)},
                                  {static_cast<uint8_t>(s.keyframe[i] ? 0x80 : 0)},
                                  frame(s.samples[i])});
      body = Concat({body, Element(kSimpleBlock, block)});
    }
    clusters.push_back(Element(kCluster, body));
    first = end;
  }
  return clusters;
}

Bytes Compression(int algorithm, const Bytes& settings) {
  // Algorithm 0 is zlib and 3 is header stripping, whose settings element holds the bytes that
  // were cut off. The elements around it say that this is encoding number 0, that it covers the
  // frame contents (scope 1) and that it is a compression (type 0).
  Bytes compression = UInt(0x4254, static_cast<uint64_t>(algorithm));
  if (!settings.empty()) compression = Concat({compression, Element(0x4255, settings)});
  return Element(0x6D80, Element(0x6240, Concat({UInt(0x5031, 0), UInt(0x5032, 1), UInt(0x5033, 0),
                                                 Element(0x5034, compression)})));
}

Bytes MkvFile(const Bytes& segmentBody) {
  return Concat({EbmlHeader(), Element(kSegment, segmentBody, 8)});
}

Bytes JoinAll(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Header stripping: every sample begins with the two zero bytes of its first length.
Bytes HeaderStripped(const Stream& s) {
  const Bytes info = Element(kInfo, UInt(0x2AD7B1, 100));
  // The lambda drops two bytes from each sample and the settings {0, 0} tell the reader to put
  // them back, so both must agree. This holds while a sample's first unit is shorter than 65536
  // bytes: a length of 300 is 00 00 01 2C, stored as 01 2C.
  return MkvFile(
      Concat({info, TracksElement(s, Compression(3, {0, 0})),
              JoinAll(Clusters(s, [](const Bytes& b) { return Bytes(b.begin() + 2, b.end()); }))}));
}

Bytes ZlibCompressed(const Stream& s) {
  auto deflate = [](const Bytes& b) {
    // compressBound gives the largest size the result can have. compress2 takes `size` as the room
    // available and sets it to the bytes written, so the buffer has to be shrunk afterwards or the
    // block would carry extra bytes.
    uLongf size = compressBound(static_cast<uLong>(b.size()));
    Bytes out(size);
    compress2(out.data(), &size, b.data(), static_cast<uLong>(b.size()), 9);
    out.resize(size);
    return out;
  };
  return MkvFile(Concat({Element(kInfo, UInt(0x2AD7B1, 100)), TracksElement(s, Compression(0, {})),
                         JoinAll(Clusters(s, deflate))}));
}

// Tracks behind the clusters, found through the SeekHead (`seekHead`) or by stepping over the
// Segment's children.
Bytes LateTracks(const Stream& s, bool seekHead) {
  const Bytes info = Element(kInfo, UInt(0x2AD7B1, 100));
  const Bytes clusters = JoinAll(Clusters(s, [](const Bytes& b) { return b; }));
  const Bytes tracks = TracksElement(s, {});
  // A SeekHead with one entry: the ID of Tracks as four bytes and its position, counted from the
  // first byte of the Segment's body and not of the file.
  auto head = [&](uint32_t position) {
    return Element(kSeekHead, Element(kSeek, Concat({Element(0x53AB, {0x16, 0x54, 0xAE, 0x6B}),
                                                     U32Element(0x53AC, position)})));
  };
  if (!seekHead) return MkvFile(Concat({info, clusters, tracks}));
  // The SeekHead lies before the Tracks it points at, so its own size is part of the position. It
  // is measured with a dummy position, which works because the field has a fixed width.
  const size_t before = head(0).size() + info.size() + clusters.size();
  return MkvFile(Concat({head(static_cast<uint32_t>(before)), info, clusters, tracks}));
}

// ---------------------------------------------------------------- the table

struct RealWorldCase {
  const char* name;
  // Writes the file into the directory and returns its path ("" when a tool is missing).
  std::function<std::string(const std::string& dir)> make;
  // Of the source's frames the last ones only (the file begins inside the stream).
  bool tailOnly = false;
  // False for layouts ffmpeg cannot read. The pictures are still compared with those of plain.264.
  bool compareWithFfmpeg = true;
};

std::string Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  WriteFileBytes(dir + "/" + name, bytes);
  return dir + "/" + name;
}

// ffmpeg remuxes plain.mp4 with `options` into `name`; "" without ffmpeg.
std::function<std::string(const std::string&)> Ffmpeg(const std::string& name,
                                                      const std::string& options) {
  return [=](const std::string& dir) -> std::string {
    // The lambda captures by copy because it runs long after this call has returned, when `name`
    // and `options` are gone. An empty path stands for a failed command and makes the test skip.
    const std::string out = dir + "/" + name;
    if (!Sh("ffmpeg -nostdin -v error -i '" + DataPath("plain.mp4") + "' -c copy " + options +
            " -y '" + out + "'"))
      return "";
    return out;
  };
}

// The init segment and media segments of a packager, joined into one file.
std::function<std::string(const std::string&)> Segments(const std::string& name,
                                                        const std::string& muxer) {
  return [=](const std::string& dir) -> std::string {
    // The muxer writes several files under relative names from `muxer`, so it runs inside a
    // directory of its own. DataPath has to be absolute for the input to be found after the cd.
    const std::string sub = dir + "/" + name + ".d";
    std::filesystem::create_directories(sub);
    if (!Sh("cd '" + sub + "' && ffmpeg -nostdin -v error -i '" + DataPath("plain.mp4") +
            "' -c copy " + muxer))
      return "";
    const std::string out = dir + "/" + name;
    // The init segment must come first, as it holds the moov that the fragments refer to. sort -V
    // orders numbers by value, so that segment 10 follows 9 and not 1. The parentheses keep the
    // inner redirection to `out` in force against the ones Sh appends.
    return Sh("(cd '" + sub + "' && cat init* $(ls | grep -v '^init' | grep 'm4s$' | sort -V) > '" +
              out + "')")
               ? out
               : "";
  };
}

std::function<std::string(const std::string&)> Written(const std::string& name,
                                                       std::function<Bytes()> bytes) {
  // `bytes` is called when the test runs and not when the table is built, so a test that is not
  // selected reads no data files.
  return [=](const std::string& dir) { return Write(dir, name, bytes()); };
}

constexpr size_t kSecondGop = 6;  // plain.264: 12 pictures, an IDR picture every 6

class RealWorldFiles : public ::testing::TestWithParam<RealWorldCase> {};

TEST_P(RealWorldFiles, GiveThePicturesOfTheirStream) {
  const RealWorldCase& c = GetParam();
  const std::string dir = ScratchDir();
  const std::string path = c.make(dir);
  if (path.empty()) GTEST_SKIP() << "the tool that writes this layout is missing";
  const Frames source = DecodedFrames(DataPath("plain.264"));
  // Fixes the length that kSecondGop relies on: two groups of six pictures.
  ASSERT_EQ(source.size(), 12u);
  std::string info;
  const Frames frames = ExtractAndDecode(path, dir, &info);
  // A file that begins inside the stream gives its pictures from the next IDR picture on.
  const size_t compared = c.tailOnly ? kSecondGop : source.size();
  // These bounds come before the comparison because `same` counts back from the end of the lists;
  // with fewer frames than `compared` the unsigned index would wrap around.
  ASSERT_GE(frames.size(), compared) << info;
  ASSERT_LE(frames.size(), source.size()) << info;
  // Compares from the last picture backwards, so that a shorter list lines up with the end of the
  // reference. If a cut file gives 6 pictures, its picture 5 is compared with the source's 11 and
  // its picture 0 with the source's 6.
  auto same = [&](const Frames& reference, const char* what) {
    for (size_t i = 1; i <= compared; ++i)
      EXPECT_EQ(frames[frames.size() - i], reference[reference.size() - i])
          << what << ", picture " << frames.size() - i;
  };
  same(source, "the stream's");
  if (!c.tailOnly) {
    EXPECT_EQ(frames.size(), source.size());
  }
  if (c.compareWithFfmpeg && ToolAvailable("ffmpeg")) {
    const FileKind kind = PreselectFileKind(path);
    const Frames reference = FfmpegFrames(path, source[0].size(), kind == FileKind::kMp4);
    // Both lists have to be equally long, also for a file that begins inside the stream, so there
    // the reader must yield as many pictures as ffmpeg does.
    ASSERT_EQ(frames.size(), reference.size()) << "ffmpeg decodes another number of pictures";
    same(reference, "ffmpeg's");
  }
  std::filesystem::remove_all(dir);
}

const Stream& Source() {
  // Read and split once, at the first call, and then shared by the cases. The reference stays
  // valid until the program ends, and the tests only read from it.
  static const Stream s = SourceStream();
  return s;
}

Bytes CommittedTs() {
  return ReadFileBytes(DataPath("plain.ts"));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RealWorldFiles,
    ::testing::Values(
        // Committed files written by ffmpeg and mkvmerge.
        RealWorldCase{"fragmented_committed",
                      [](const std::string& dir) {
                        return Write(dir, "a.bin", ReadFileBytes(DataPath("fragmented.mp4")));
                      }},
        RealWorldCase{"dash_segments_committed",
                      [](const std::string& dir) {
                        return Write(dir, "a.bin", ReadFileBytes(DataPath("dash_segments.m4s")));
                      }},
        RealWorldCase{"m2ts_committed",
                      [](const std::string& dir) {
                        return Write(dir, "a.bin", ReadFileBytes(DataPath("plain.m2ts")));
                      }},
        RealWorldCase{"mkv_zlib_committed",
                      [](const std::string& dir) {
                        return Write(dir, "a.bin", ReadFileBytes(DataPath("zlib.mkv")));
                      }},
        // Made by ffmpeg and mkvmerge in the test.
        RealWorldCase{"frag_keyframe_empty_moov",
                      Ffmpeg("f.mp4", "-movflags frag_keyframe+empty_moov")},
        RealWorldCase{"frag_default_base_moof",
                      Ffmpeg("f.mp4", "-movflags frag_keyframe+empty_moov+default_base_moof")},
        RealWorldCase{"frag_every_frame", Ffmpeg("f.mp4", "-movflags frag_every_frame+empty_moov")},
        RealWorldCase{"cmaf", Ffmpeg("f.mp4", "-movflags cmaf+frag_keyframe")},
        RealWorldCase{"ismv", Ffmpeg("f.ismv", "-f ismv")},
        RealWorldCase{"quicktime", Ffmpeg("f.mov", "-f mov")},
        RealWorldCase{"dash", Segments("dash.mp4", "-f dash -y x.mpd")},
        RealWorldCase{"hls_fmp4",
                      Segments("hls.mp4", "-f hls -hls_segment_type fmp4 -hls_time 0.1 -y x.m3u8")},
        RealWorldCase{"m2ts_ffmpeg", Ffmpeg("f.m2ts", "-f mpegts -mpegts_m2ts_mode 1")},
        RealWorldCase{"mkvmerge_zlib",
                      [](const std::string& dir) -> std::string {
                        const std::string out = dir + "/z.mkv";
                        return Sh("mkvmerge -q -o '" + out + "' --compression 0:zlib '" +
                                  DataPath("plain.mp4") + "'")
                                   ? out
                                   : "";
                      }},
        // Layouts ffmpeg does not write, from small writers.
        RealWorldCase{"fragments_avc3_two_traf",
                      Written("w.bin", [] { return FragmentedAvc3(Source()); })},
        RealWorldCase{"quicktime_empty_second_track",
                      Written("w.bin", [] { return QuickTimeTwoTracks(Source()); })},
        // ffmpeg does not find the packets of this one.
        RealWorldCase{"m2ts_sync_bytes_in_time_stamps",
                      Written("w.bin", [] { return M2tsFrom(CommittedTs()); }), false, false},
        RealWorldCase{"ts_pmt_late", Written("w.bin", [] { return LatePmt(CommittedTs()); })},
        RealWorldCase{"ts_cut_anywhere",
                      Written("w.bin",
                              [] {
                                const Bytes ts = CommittedTs();
                                // 1001 is 5 * 188 + 61, so the file starts inside the sixth packet
                                // and the next sync byte is 127 bytes in. The case sets tailOnly,
                                // since the pictures of the first group cannot all be expected.
                                return Bytes(ts.begin() + 1001, ts.end());
                              }),
                      true},
        RealWorldCase{"mkv_header_stripping",
                      Written("w.bin", [] { return HeaderStripped(Source()); })},
        RealWorldCase{"mkv_zlib_writer", Written("w.bin", [] { return ZlibCompressed(Source()); })},
        RealWorldCase{"mkv_tracks_behind_clusters_seekhead",
                      Written("w.bin", [] { return LateTracks(Source(), true); })},
        // ffmpeg finds no stream in this one.
        RealWorldCase{"mkv_tracks_behind_clusters",
                      Written("w.bin", [] { return LateTracks(Source(), false); }), false, false}),
    [](const ::testing::TestParamInfo<RealWorldCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- what the readers report

Bytes InitSegmentOnly(const Stream& s) {
  const Bytes file = FragmentedAvc3(s);
  const Bytes styp = {'s', 't', 'y', 'p'};
  const auto at = std::search(file.begin(), file.end(), styp.begin(), styp.end());
  // A box's four-letter type follows its 4-byte size, so stepping back 4 from "styp" ends the file
  // exactly before that box. FragmentedAvc3 writes a styp ahead of each moof, so what remains is
  // ftyp and moov.
  return Bytes(file.begin(), at - 4);
}

// A fragment whose run lists more than it holds, and runs of one size that point at the same
// bytes again and again, and past the end of the file.
Bytes OverlappingFragments(const Stream& s) {
  const Bytes avcC = AvcConfigRecord(3, s.sps, s.pps);
  const Bytes trex = Box("trex", Full(0, ByteWriter().U32(1).U32(1).U32(0).U32(0).U32(0).bytes));
  Bytes file = Concat(
      {Box("ftyp", ByteWriter().Text("iso6").U32(0).bytes),
       Box("moov", Concat({Mvhd(), VideoTrak(1, "avc1", avcC, {}, {}), Box("mvex", trex)}))});
  const Bytes& sample = s.samples[0];
  auto moof = [&](uint32_t count, uint32_t runFlags, const Bytes& fields) {
    // Flags 0x20010 combine default-base-is-moof (0x20000) with a default sample size (0x10). Each
    // sample without a size of its own therefore counts as sample.size() bytes.
    const Bytes tfhd = Box(
        "tfhd", Full(0x20010, ByteWriter().U32(1).U32(static_cast<uint32_t>(sample.size())).bytes));
    const Bytes trun =
        Box("trun", Full(runFlags, Concat({ByteWriter().U32(count).U32(0).bytes, fields})));
    return Box("moof", Box("traf", Concat({tfhd, trun})));
  };
  // Every moof's run starts at the moof itself (data_offset 0 from a default-base-is-moof
  // base): 100 moofs of two samples each list far more data than the file holds.
  for (int i = 0; i < 100; ++i) file = Concat({file, moof(2, 0x1, {})});
  // Flag 0x200 promises a size for each sample, but the two words 5 and 6 cover just two of the
  // 1000 listed. This is the run behind the expected note "lists 1000 samples but holds 2".
  file = Concat({file, moof(1000, 0x201, ByteWriter().U32(5).U32(6).bytes)});
  // Without fields per sample the count takes no room in the box, so the box size cannot limit it.
  // A reader that looped over or reserved memory for 0xFFFFFFFF samples would hang or run out; the
  // size of the file has to stop it.
  return Concat({file, moof(0xFFFFFFFF, 0x1, {}), Box("mdat", sample)});
}

struct ReportCase {
  const char* name;
  std::function<Bytes()> file;
  ContainerKind kind;
  std::vector<const char*> lines;  // in the structure file and the information text
  // Tells a reader that gave up the track from one that skipped a part: the output must be empty
  // when this is true and must hold data when it is false.
  bool emptyOutput;
};

class ReaderReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReaderReports, SayWhatTheySkip) {
  const ReportCase& c = GetParam();
  const Conversion out = ConvertBytes(c.file(), c.kind);
  // Conversion succeeds in each of these cases, also where nothing is extracted; the reason is
  // given in the notes and not as a failure.
  ASSERT_TRUE(out.ok);
  for (const char* line : c.lines) {
    // The expected texts are searched for as substrings, so an entry may be just the fixed part of
    // a longer line.
    EXPECT_NE(out.structure.find(line), std::string::npos) << "structure: " << line;
    EXPECT_NE(out.info.find(line), std::string::npos) << "info: " << line;
  }
  EXPECT_EQ(out.annexb.empty(), c.emptyOutput);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, ReaderReports,
    ::testing::Values(
        ReportCase{"init_segment_only",
                   [] { return InitSegmentOnly(Source()); },
                   ContainerKind::kMp4,
                   {"the H.264 track 1 (track_ID 1) has no samples: the file holds an "
                    "initialisation segment only\n"},
                   true},
        ReportCase{"encrypted",
                   [] {
                     // The track gets one sample of 8 zero bytes, so it is not empty and the
                     // "encv" entry is what the reader has to report. The sample offset 0 is not
                     // meant to be read.
                     const Bytes avcC = AvcConfigRecord(3, Source().sps, Source().pps);
                     return Concat({Box("ftyp", ByteWriter().Text("iso6").U32(0).bytes),
                                    Box("moov", Concat({Mvhd(), VideoTrak(1, "encv", avcC,
                                                                          {Bytes(8, 0)}, {0})}))});
                   },
                   ContainerKind::kMp4,
                   {"the video track 1 (track_ID 1, encv) is encrypted and cannot be extracted\n"},
                   true},
        ReportCase{"empty_track_passed_over",
                   [] { return QuickTimeTwoTracks(Source()); },
                   ContainerKind::kMp4,
                   {"video track 2 (track_ID 2, avc1) passed over: no samples\n"},
                   false},
        ReportCase{"overlapping_fragments",
                   [] { return OverlappingFragments(Source()); },
                   ContainerKind::kMp4,
                   {"lists 1000 samples but holds 2; the others are not extracted\n",
                    "the fragments list more sample data than the file holds"},
                   false},
        ReportCase{"ts_without_pmt",
                   [] {
                     Bytes ts;
                     // Only the PMT packets go; the PAT stays and names a PMT that does not come,
                     // so nothing declares the stream type of the video packets.
                     for (const Bytes& p : Packets(CommittedTs()))
                       if (PidOf(p) != kFfmpegPmtPid) ts.insert(ts.end(), p.begin(), p.end());
                     return ts;
                   },
                   ContainerKind::kTransportStream,
                   {"no PMT named an H.264 stream: the "},
                   true},
        ReportCase{
            "mkv_blocks_before_tracks",
            [] { return MkvFile(JoinAll(Clusters(Source(), [](const Bytes& b) { return b; }))); },
            ContainerKind::kMatroska,
            {"blocks before the Tracks element are not extracted\n"},
            true}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelo::test
