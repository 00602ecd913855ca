/*
 * Makes small H.264 test streams by running ffmpeg and x264 in a shell, and walks such a stream
 * slice by slice for a macroblock parser. ForEachSlice splits the bytes into NAL units, stores the
 * parameter sets in a local ParameterSets and gives the callback a reader that stands just behind
 * the slice header. It works in one pass in stream order, so a parameter set has to come before
 * the slices that refer to it. The shape functions are table lookups from which a parser learns
 * how many reference indices and vectors to read.
 */
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "macroblock/cavlc_cabac_streams.h"
#include "syntax/nal_unit.h"
#include "syntax/pps.h"
#include "syntax/sps.h"
#include "tests/support/external_tools.h"
#include "tests/support/temp_dir.h"

namespace kelo {

namespace {

class NoActivation final : public ActivationListener {
 public:
  void FinishPicture() override {}
  void SequenceActivated(const SeqParamSet&, const ActiveFormat&, bool) override {}
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The NAL units of an Annex B stream (without start codes and trailing zero bytes).
std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  // A four-byte start code matches at its last three bytes; its leading zero is left to the
  // trimming below.
  for (size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i + 3);
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    // With units starting at 4 and 20 the first ends at 17, or at 16 when a four-byte start code
    // follows. The lower bound keeps an all-zero unit from running back into its start code.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    while (end > starts[k] && s[end - 1] == 0) --end;
    units.emplace_back(s.begin() + static_cast<long>(starts[k]),
                       s.begin() + static_cast<long>(end));
  }
  return units;
}

const char* X264Csp(const std::string& pixFmt) {
  return pixFmt == "yuv420p" ? "i420" : pixFmt == "yuv422p" ? "i422" : "i444";
}

}  // namespace

std::vector<uint8_t> EncodeX264Stream(const StreamCase& c) {
  const TempDir dir;
  if (dir.path.empty()) return {};
  const std::string& d = dir.path;
  const std::string weave = c.interlaced ? ",tinterlace=mode=merge" : "";
  // The crop offsets stay below 70, so the 16x16 window never leaves the 96x96 picture. Raw YUV
  // has no header, so x264 must be told the size, rate and format that ffmpeg wrote.
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=96x96:rate=25 "
      "-vf 'crop=16:16:mod(n*5\\,70):mod(n*3\\,70)" +
      weave + "' -frames:v " + std::to_string(kStreamPictures) + " -pix_fmt " + c.pixFmt + " " + d +
      "/src.yuv && x264 --quiet " + "--input-res 16x" + (c.interlaced ? "32" : "16") +
      " --fps 25 --input-csp " + X264Csp(c.pixFmt) + " " + c.x264Options + " -o " + d +
      "/out.264 " + d + "/src.yuv >/dev/null 2>&1";
  std::vector<uint8_t> stream;
  if (RunTool(command)) stream = ReadFile(d + "/out.264");
  return stream;
}

std::vector<int> ForEachSlice(const std::vector<uint8_t>& stream,
                              const std::function<void(BitReader&, const SliceInfo&)>& slice) {
  ParameterSets sets;
  NoActivation listener;
  NalUnit nal;
  std::vector<int> counts(5, 0);
  for (const std::vector<uint8_t>& unit : SplitNalUnits(stream)) {
    if (LoadNalUnit(unit.data(), static_cast<int>(unit.size()), nal) <= 0) continue;
    BitReader r;
    r.Attach(nal.buffer + 1, nal.length - 1, 0, &nal.emulationList);
    if (nal.nalUnitType == 7) {
      SeqParamSet sps;
      ParseSps(r, sps, nullptr);
      sets.StoreSps(sps, listener);
    } else if (nal.nalUnitType == 8) {
      PicParamSet pps;
      ParsePps(r, sets, pps, nullptr);
      sets.StorePps(std::move(pps), listener);
    } else if (nal.nalUnitType == 1 || nal.nalUnitType == 5) {
      SliceHeader h;
      ReadSliceHeaderStart(r, sets, h, nullptr);
      ReadSliceHeaderRest(r, sets, nal.nalUnitType, nal.nalRefIdc, h, nullptr);
      // Activation has to precede the callback, which receives the active sets by reference. The
      // SliceInfo is a temporary: its references must not be kept after the call.
      sets.ActivatePps(h.record.pic_parameter_set_id, false, listener);
      slice(r, SliceInfo{h, *sets.activeSps(), *sets.activePps(), sets.activeFormat()});
      ++counts[h.derived.sliceType];
    }
  }
  return counts;
}

SubMbShape SubMbTypeShape(bool bSlice, int subMbType) {
  if (!bSlice) {
    static constexpr int kW[4] = {2, 2, 1, 1}, kH[4] = {2, 1, 2, 1};
    return {kL0, kW[subMbType], kH[subMbType]};
  }
  static constexpr SubMbShape kB[13] = {
      {0, 2, 2},   {kL0, 2, 2}, {kL1, 2, 2}, {kBi, 2, 2}, {kL0, 2, 1}, {kL0, 1, 2}, {kL1, 2, 1},
      {kL1, 1, 2}, {kBi, 2, 1}, {kBi, 1, 2}, {kL0, 1, 1}, {kL1, 1, 1}, {kBi, 1, 1}};
  return kB[subMbType];
}

std::vector<Partition> MbPartitions(bool bSlice, int mbType) {
  if (!bSlice) {
    if (mbType == 0) return {{0, 0, 4, 4, kL0}};
    if (mbType == 1) return {{0, 0, 4, 2, kL0}, {0, 2, 4, 2, kL0}};
    return {{0, 0, 2, 4, kL0}, {2, 0, 2, 4, kL0}};
  }
  if (mbType <= 3) return {{0, 0, 4, 4, mbType}};  // 1 L0, 2 L1, 3 Bi
  static constexpr int kPairs[9][2] = {{kL0, kL0}, {kL1, kL1}, {kL0, kL1}, {kL1, kL0}, {kL0, kBi},
                                       {kL1, kBi}, {kBi, kL0}, {kBi, kL1}, {kBi, kBi}};
  // Types 4 to 21 come in pairs with the same lists, even 16x8 and odd 8x16: type 13 gives index 4
  // (L0, Bi) and two 8x16 partitions.
  const int* lists = kPairs[(mbType - 4) / 2];
  if (mbType % 2 == 0) return {{0, 0, 4, 2, lists[0]}, {0, 2, 4, 2, lists[1]}};
  return {{0, 0, 2, 4, lists[0]}, {2, 0, 2, 4, lists[1]}};
}

}  // namespace kelo
