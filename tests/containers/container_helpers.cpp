/*
 * Runs demux conversions for the tests and builds the container bytes they feed on. Convert works
 * through files in a scratch directory and reads the outputs back into a Conversion; ConvertBytes
 * writes its bytes to a file and hands over to Convert, while ConvertInMemory drives DemuxConvert
 * on memory streams instead. The builders return plain byte vectors that nest: a PMT is wrapped by
 * PsiSection and can become the payload of TsPacket. NalUnits and FirstDifference then take the
 * resulting Annex B streams apart and compare them.
 */
#include "containers/container_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "containers/psi_section.h"

namespace kelo::test {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty vector, not an error, so a caller that needs
// content has to check for it.
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
  Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string DataPath(const std::string& name) {
  return std::string(KELO_TEST_DATA) + "/containers/" + name;
}

std::string ScratchDir() {
  // The process id keeps parallel test programs apart, the counter keeps calls within one process
  // apart; it is atomic so that threads get different numbers too.
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("kelo-containers-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // Process ids are reused, so a directory of the same name may be left from an earlier run.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

Conversion Convert(const std::string& path, ContainerKind kind, DemuxCarry* carry) {
  std::string dir = ScratchDir();
  DemuxJob job;
  job.inputPath = path;
  job.outputPath = dir + "/out.264";
  job.structurePath = dir + "/filestruct.txt";
  // An empty path stands for no PES listing; the same test decides below whether there is a file
  // to read back.
  job.pesPath = kind == ContainerKind::kTransportStream ? dir + "/pes.txt" : "";
  job.containerKind = kind;
  std::string infoPath = dir + "/info.txt";
  job.infoText = std::fopen(infoPath.c_str(), "w");
  // Without a caller's carry the conversion starts from a fresh one, so nothing is carried over
  // from earlier calls.
  DemuxCarry ownCarry;
  Conversion c;
  c.ok = DemuxRun(job, carry ? *carry : ownCarry);
  // The text is buffered, so the file must be closed before it is read back below.
  std::fclose(job.infoText);
  c.annexb = ReadFileBytes(job.outputPath);
  c.structure = ReadFileText(job.structurePath);
  if (!job.pesPath.empty()) c.pes = ReadFileText(job.pesPath);
  c.info = ReadFileText(infoPath);
  fs::remove_all(dir);
  return c;
}

Conversion ConvertBytes(const Bytes& bytes, ContainerKind kind, DemuxCarry* carry) {
  std::string dir = ScratchDir();
  std::string path = dir + "/input";
  WriteFileBytes(path, bytes);
  Conversion c = Convert(path, kind, carry);
  // The input has its own scratch directory, separate from the one Convert makes and removes, and
  // must stay until Convert has returned.
  fs::remove_all(dir);
  return c;
}

namespace {
// A memory stream written by a conversion, read back when closed.
struct MemoryText {
  // The order of the members matters: open_memstream keeps the addresses of data and size, so both
  // must be initialized before file. For the same reason an object must not be copied or moved
  // while its stream is open.
  char* data = nullptr;
  size_t size = 0;
  std::FILE* file = open_memstream(&data, &size);
  std::string Take() {
    // Closing brings data and size up to date; after that the buffer belongs to the caller and has
    // to be freed.
    std::fclose(file);
    std::string s(data, size);
    std::free(data);
    return s;
  }
};
}  // namespace

Conversion ConvertInMemory(const Bytes& bytes, ContainerKind kind) {
  DemuxContext context;
  context.kind = kind;
  // The stream is opened for reading only, so the bytes behind the const_cast are not written.
  context.input.Adopt(fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb"));
  char* out = nullptr;
  size_t outSize = 0;
  context.output.Adopt(open_memstream(&out, &outSize));
  MemoryText structure, pes, info;
  context.structureText = structure.file;
  context.pesText = pes.file;
  context.infoText = info.file;
  context.inputSize = context.input.size();
  DemuxConvert(context);
  Conversion c;
  // out and outSize are valid only once the stream is flushed or closed, so this has to come
  // before the copy.
  c.ok = context.output.Close();
  c.annexb.assign(out, out + outSize);
  std::free(out);
  c.structure = structure.Take();
  c.pes = pes.Take();
  c.info = info.Take();
  return c;
}

// Collects the offset behind each 00 00 01, then cuts between them. For 00 00 00 01 67 42 00 00 01
// 68 the starts are 4 and 9, giving the units 67 42 and 68. Bytes before the first start code are
// dropped.
std::vector<Bytes> NalUnits(const Bytes& b) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<Bytes> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The next unit's start less 3 is where its start code begins. The fourth byte of a longer
    // start code is still inside the range and goes with the trailing zeros.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : b.size();
    while (end > starts[k] && b[end - 1] == 0) --end;
    units.emplace_back(b.begin() + static_cast<long>(starts[k]),
                       b.begin() + static_cast<long>(end));
  }
  return units;
}

std::vector<Bytes> WithoutRepeatedParameterSets(const std::vector<Bytes>& units) {
  std::set<Bytes> seen;
  std::vector<Bytes> kept;
  for (const Bytes& u : units) {
    int type = u.empty() ? 0 : (u[0] & 0x1F);
    // Only SPS (7) and PPS (8) reach the set, so repeated slices stay. Whole units are compared: a
    // parameter set with changed content is kept.
    if ((type == 7 || type == 8) && !seen.insert(u).second) continue;
    kept.push_back(u);
  }
  return kept;
}

std::string FirstDifference(const std::vector<Bytes>& got, const std::vector<Bytes>& want) {
  // Running to the longer length reports a surplus unit as well: two units against three ending in
  // kIdr give "unit 2: got none, want type 5, 8 bytes (2 vs 3 units)".
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    if (i < got.size() && i < want.size() && got[i] == want[i]) continue;
    auto describe = [](const std::vector<Bytes>& units, size_t k) {
      if (k >= units.size()) return std::string("none");
      return "type " + std::to_string(units[k].empty() ? -1 : units[k][0] & 0x1F) + ", " +
             std::to_string(units[k].size()) + " bytes";
    };
    return "unit " + std::to_string(i) + ": got " + describe(got, i) + ", want " +
           describe(want, i) + " (" + std::to_string(got.size()) + " vs " +
           std::to_string(want.size()) + " units)";
  }
  return "";
}

// Keeps the low 8 bits, which lets the wider writers pass shifted values without masking:
// U16(0x1234) appends 0x12, then 0x34.
ByteWriter& ByteWriter::U8(uint32_t v) {
  bytes.push_back(static_cast<uint8_t>(v));
  return *this;
}
ByteWriter& ByteWriter::U16(uint32_t v) {
  return U8(v >> 8).U8(v);
}
ByteWriter& ByteWriter::U24(uint32_t v) {
  return U8(v >> 16).U16(v);
}
ByteWriter& ByteWriter::U32(uint32_t v) {
  return U16(v >> 16).U16(v);
}
ByteWriter& ByteWriter::U64(uint64_t v) {
  return U32(static_cast<uint32_t>(v >> 32)).U32(static_cast<uint32_t>(v));
}
ByteWriter& ByteWriter::Raw(const Bytes& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}
ByteWriter& ByteWriter::Text(const std::string& s) {
  bytes.insert(bytes.end(), s.begin(), s.end());
  return *this;
}

// The size field counts its own 8 header bytes, so an empty body gives 8. The type must have four
// characters.
Bytes Box(const std::string& type, const Bytes& body) {
  return ByteWriter().U32(static_cast<uint32_t>(body.size() + 8)).Text(type).Raw(body).bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes AvcConfigRecord(int lengthSizeMinusOne, const std::vector<Bytes>& sps,
                      const std::vector<Bytes>& pps) {
  ByteWriter w;
  // The ORed bits are reserved ones: a lengthSizeMinusOne of 3 gives 0xFF, one SPS gives 0xE1. The
  // SPS count has five bits, so at most 31 fit.
  w.U8(1).U8(66).U8(0xC0).U8(30).U8(0xFC | lengthSizeMinusOne).U8(0xE0 | sps.size());
  for (const Bytes& s : sps) w.U16(static_cast<uint32_t>(s.size())).Raw(s);
  w.U8(static_cast<uint32_t>(pps.size()));
  for (const Bytes& p : pps) w.U16(static_cast<uint32_t>(p.size())).Raw(p);
  return w.bytes;
}

Bytes LengthPrefixed(int lengthSize, const std::vector<Bytes>& units) {
  ByteWriter w;
  for (const Bytes& u : units) {
    // Highest byte first: 300 in two bytes is 01 2C. The length must fit in lengthSize bytes,
    // since higher bits are lost.
    for (int i = lengthSize - 1; i >= 0; --i) w.U8(static_cast<uint32_t>(u.size() >> (8 * i)));
    w.Raw(u);
  }
  return w.bytes;
}

namespace {
// IDs are given with their length marker, so the value itself shows the width: 0xEC takes one
// byte, 0x1A45DFA3 four.
Bytes IdBytes(uint32_t id) {
  ByteWriter w;
  if (id > 0xFFFFFF)
    w.U32(id);
  else if (id > 0xFFFF)
    w.U24(id);
  else if (id > 0xFF)
    w.U16(id);
  else
    w.U8(id);
  return w.bytes;
}
}  // namespace

Bytes Element(uint32_t id, const Bytes& body, int sizeLength) {
  uint64_t size = body.size();
  // A size with all value bits set means unknown, so 127 already needs two bytes and 16383 four.
  if (sizeLength == 0) sizeLength = size < 127 ? 1 : size < 16383 ? 2 : 4;
  ByteWriter w;
  w.Raw(IdBytes(id));
  // The marker bit sits just above the 7 value bits per byte: size 5 is coded as 0x85 in one byte
  // and as 0x4005 in two.
  uint64_t coded = size | (uint64_t{1} << (7 * sizeLength));
  for (int i = sizeLength - 1; i >= 0; --i) w.U8(static_cast<uint32_t>(coded >> (8 * i)));
  return w.Raw(body).bytes;
}

Bytes UnknownSizeElement(uint32_t id, const Bytes& body) {
  return ByteWriter().Raw(IdBytes(id)).U8(0x01).U32(0xFFFFFFFF).U24(0xFFFFFF).Raw(body).bytes;
}

Bytes UInt(uint32_t id, uint64_t value) {
  return Element(id, ByteWriter().U8(static_cast<uint32_t>(value)).bytes);
}

Bytes Str(uint32_t id, const std::string& value) {
  return Element(id, ByteWriter().Text(value).bytes);
}

Bytes TsPacket(int pid, bool start, int cc, const Bytes& payload) {
  ByteWriter w;
  // Sync byte, payload start flag with the upper PID bits, lower PID bits, then 0x10 for payload
  // without adaptation field. The continuity counter wraps at 16.
  w.U8(0x47).U8((start ? 0x40 : 0) | (pid >> 8)).U8(pid & 0xFF).U8(0x10 | (cc & 15));
  Bytes body = payload;
  // With the 4 header bytes this makes 188. A payload over 184 bytes is cut, not spread over
  // further packets.
  body.resize(184, 0xFF);
  return w.Raw(body).bytes;
}

Bytes PsiSection(int tableId, const Bytes& afterLength) {
  // section_length covers what follows it, including the 4 CRC bytes.
  size_t sectionLength = afterLength.size() + 4;
  ByteWriter w;
  w.U8(tableId).U16(0xB000 | static_cast<uint32_t>(sectionLength)).Raw(afterLength);
  uint32_t crc = MpegCrc32(w.bytes.data(), w.bytes.size());
  return w.U32(crc).bytes;
}

Bytes PmtSection(int pcrPid, const std::vector<std::pair<int, int>>& streams) {
  ByteWriter w;
  // These 9 bytes and 5 for each stream precede the CRC, so one stream gives a section_length of 9
  // + 5 + 4 = 18. The 0xF000 fields are descriptor lengths of zero.
  w.U16(1).U8(0xC1).U8(0).U8(0).U16(0xE000 | pcrPid).U16(0xF000);
  for (auto [type, pid] : streams) w.U8(type).U16(0xE000 | pid).U16(0xF000);
  return PsiSection(2, w.bytes);
}

Bytes PesPacket(const Bytes& data, uint64_t pts) {
  ByteWriter w;
  w.U24(1).U8(0xE0).U16(0).U8(0x80).U8(0x80).U8(5);
  // The 33-bit PTS is split into 3, 15 and 15 bits, each group followed by a marker bit of 1. The
  // default 90000 becomes 21 00 05 BF 21.
  w.U8(0x21 | static_cast<uint32_t>((pts >> 29) & 0x0E));
  w.U16(static_cast<uint32_t>(((pts >> 14) & 0xFFFE) | 1));
  w.U16(static_cast<uint32_t>(((pts << 1) & 0xFFFE) | 1));
  return w.Raw(data).bytes;
}

Bytes AnnexB(const std::vector<Bytes>& units) {
  ByteWriter w;
  for (const Bytes& u : units) w.U32(1).Raw(u);
  return w.bytes;
}

}  // namespace kelo::test
