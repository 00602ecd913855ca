// Shared helpers of the container tests: running a conversion on bytes or files, splitting
// Annex B streams into NAL units, and builders for hand-made container bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "containers/demux.h"

namespace kelo::test {

using Bytes = std::vector<uint8_t>;

Bytes ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
std::string DataPath(const std::string& name);  // a fixture of tests/data/containers
std::string ScratchDir();                       // a fresh directory for one test

// Everything one conversion wrote.
struct Conversion {
  bool ok = false;
  Bytes annexb;
  std::string structure;
  std::string pes;
  std::string info;  // diagnostics and media information
};

// Converts a file (with structure files); `carry` numbers FLV tags across runs.
Conversion Convert(const std::string& path, ContainerKind kind, DemuxCarry* carry = nullptr);
// Converts bytes held in memory (written to a scratch file first).
Conversion ConvertBytes(const Bytes& bytes, ContainerKind kind, DemuxCarry* carry = nullptr);

// The same without files: input from memory, outputs collected in memory (input not empty).
Conversion ConvertInMemory(const Bytes& bytes, ContainerKind kind);

// The NAL units of an Annex B stream (3- or 4-byte start codes, trailing zeros dropped).
std::vector<Bytes> NalUnits(const Bytes& annexb);
// The units with every SPS and PPS that repeats an earlier identical one removed: two
// extractions of the same stream agree on this when only repeated parameter sets differ.
std::vector<Bytes> WithoutRepeatedParameterSets(const std::vector<Bytes>& units);

// "" when both lists are equal, else where they first differ (index, NAL types, sizes).
std::string FirstDifference(const std::vector<Bytes>& got, const std::vector<Bytes>& want);

// Big-endian byte building.
struct ByteWriter {
  Bytes bytes;
  ByteWriter& U8(uint32_t v);
  ByteWriter& U16(uint32_t v);
  ByteWriter& U24(uint32_t v);
  ByteWriter& U32(uint32_t v);
  ByteWriter& U64(uint64_t v);
  ByteWriter& Raw(const Bytes& b);
  ByteWriter& Text(const std::string& s);
};

// An ISO box: 32-bit size, type, body.
Bytes Box(const std::string& type, const Bytes& body);
Bytes Concat(std::initializer_list<Bytes> parts);
// An avcC body (configurationVersion 1, profile 66, level 30).
Bytes AvcConfigRecord(int lengthSizeMinusOne, const std::vector<Bytes>& sps,
                      const std::vector<Bytes>& pps);
// A length-prefixed access unit.
Bytes LengthPrefixed(int lengthSize, const std::vector<Bytes>& units);

// Matroska: an element with a minimal-length ID as given and a size coded in `sizeLength` bytes.
Bytes Element(uint32_t id, const Bytes& body, int sizeLength = 0);
// An element of unknown size (8-byte all-ones size).
Bytes UnknownSizeElement(uint32_t id, const Bytes& body);
Bytes UInt(uint32_t id, uint64_t value);
Bytes Str(uint32_t id, const std::string& value);

// Transport stream: one 188-byte packet with a payload (padded with 0xFF).
Bytes TsPacket(int pid, bool start, int cc, const Bytes& payload);
// A PSI section with its CRC: table_id, then the bytes after section_length.
Bytes PsiSection(int tableId, const Bytes& afterLength);
// A PMT section body for program 1 with (stream_type, PID) entries.
Bytes PmtSection(int pcrPid, const std::vector<std::pair<int, int>>& streams);
// A PES packet header (stream_id 0xE0, PTS only) followed by `data`.
Bytes PesPacket(const Bytes& data, uint64_t pts = 90000);

// Small NAL units for the fixtures: an SPS, a PPS and an IDR slice (contents arbitrary).
inline const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x47, 0xFE, 0xC8};
inline const Bytes kSps2 = {0x67, 0x4D, 0x40, 0x1E, 0xE8, 0x80};
inline const Bytes kPps = {0x68, 0xCE, 0x38, 0x80};
inline const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0x01, 0x02};
inline const Bytes kSlice = {0x41, 0x9A, 0x02, 0x04, 0x05};

// The Annex B form of units, 4-byte start codes.
Bytes AnnexB(const std::vector<Bytes>& units);

}  // namespace kelo::test
