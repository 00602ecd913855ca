/*
 * Compares each access unit with the rules of every profile its sequence parameter set claims,
 * through profile_idc or through the constraint flags. The tools seen in the unit are masked with
 * the profile's forbidden ones, then the parameter set values are compared with its limits. Both
 * paths report through Once, which remembers what was reported, so a rule appears only for the
 * first unit that breaks it. That memory belongs to the checker and lasts for one CheckProfiles
 * call.
 */
#include "verify/profile_check.h"

#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace kelo {

namespace {

// What one profile allows.
struct ProfileRules {
  const char* name;
  const char* clause;
  // A set bit means the tool is not allowed, so a tool missing from the mask goes unreported.
  uint32_t forbiddenTools;  // AccessUnitTools bits
  int maxSliceGroups;       // num_slice_groups_minus1 + 1
  int maxChromaFormat;
  // Applies to the larger of the luma and chroma depths.
  int maxBitDepth;
  // True demands the flag to be 1; false accepts either value. The next field works the same way.
  bool frameMbsOnly;
  bool direct8x8Inference;
  // Fixed for profiles that are intra by themselves. For the High profiles the intra variant comes
  // from the flag that ClaimedProfiles returns.
  bool intraOnly;  // the intra profiles: IDR pictures only, no reference frames
};

// Common to Main and the High profiles; each row adds the further tools it rules out.
constexpr uint32_t kHighFamilyForbidden = kUsesSpSlice | kUsesSiSlice | kUsesDataPartitioning |
                                          kUsesArbitrarySliceOrder | kUsesSliceGroups |
                                          kUsesRedundantPictures;

// clang-format off
constexpr ProfileRules kBaseline{"Baseline", "A.2.1",
    kUsesBSlice | kUsesSpSlice | kUsesSiSlice | kUsesDataPartitioning | kUsesCabac |
    kUsesWeightedPred | kUsesWeightedBipred | kUsesTransform8x8 | kUsesScalingMatrices |
    kUsesLossless | kUsesFieldPicture | kUsesMbaff | kUsesSeparatePlanes,
    8, 1, 8, true, false, false};
constexpr ProfileRules kMain{"Main", "A.2.2",
    kHighFamilyForbidden | kUsesTransform8x8 | kUsesScalingMatrices | kUsesLossless | kUsesSeparatePlanes,
    1, 1, 8, false, false, false};
// Slice groups, data partitioning and SP and SI slices are absent from this mask and so pass,
// unlike in Main.
constexpr ProfileRules kExtended{"Extended", "A.2.3",
    kUsesCabac | kUsesTransform8x8 | kUsesScalingMatrices | kUsesLossless | kUsesSeparatePlanes,
    8, 1, 8, false, true, false};
// Differs from Main only in accepting the 8x8 transform and scaling matrices.
constexpr ProfileRules kHigh{"High", "A.2.4", kHighFamilyForbidden | kUsesLossless | kUsesSeparatePlanes,
    1, 1, 8, false, false, false};
constexpr ProfileRules kHigh10{"High 10", "A.2.5",
    kHighFamilyForbidden | kUsesLossless | kUsesSeparatePlanes, 1, 1, 10, false, false, false};
constexpr ProfileRules kHigh422{"High 4:2:2", "A.2.6",
    kHighFamilyForbidden | kUsesLossless | kUsesSeparatePlanes, 1, 2, 10, false, false, false};
// Adds nothing to the common mask, so lossless macroblocks and separate colour planes pass here.
constexpr ProfileRules kHigh444{"High 4:4:4 Predictive", "A.2.7", kHighFamilyForbidden,
    1, 3, 14, false, false, false};
constexpr ProfileRules kCavlc444{"CAVLC 4:4:4 Intra", "A.2.11", kHighFamilyForbidden | kUsesCabac,
    1, 3, 14, false, false, true};
// What the constraint flags add: progressive (set4) and no B slices (set5).
constexpr ProfileRules kProgressive{"progressive (constraint_set4_flag)", "A.2.4.1", 0,
    8, 3, 14, true, false, false};
// The limits 8, 3 and 14 are the widest of the profile rows, so this entry adds only the ban on B
// slices to what the stream's own profile demands.
constexpr ProfileRules kNoBSlices{"no B slices (constraint_set5_flag)", "A.2.4.2", kUsesBSlice,
    8, 3, 14, false, false, false};
// clang-format on

const ProfileRules* RulesOf(int profileIdc) {
  // Null for an unknown profile_idc: ClaimedProfiles then adds no own entry, and ProfileName
  // answers "unknown".
  switch (profileIdc) {
    case 66:
      return &kBaseline;
    case 77:
      return &kMain;
    case 88:
      return &kExtended;
    case 100:
      return &kHigh;
    case 110:
      return &kHigh10;
    case 122:
      return &kHigh422;
    case 244:
      return &kHigh444;
    case 44:
      return &kCavlc444;
    default:
      return nullptr;
  }
}

// The profiles a stream claims: its profile_idc and those its constraint flags name.
std::vector<std::pair<const ProfileRules*, bool>> ClaimedProfiles(const SeqParamSet& sps) {
  std::vector<std::pair<const ProfileRules*, bool>> claimed;  // rules, intra variant
  const int p = sps.profile_idc;
  // Profile 44 is left out because its rules already carry intraOnly. For 66, 77 and 88
  // constraint_set3_flag does not mean intra; FindLevel uses it to tell level 1b from 1.1.
  const bool highFamily = p == 100 || p == 110 || p == 122 || p == 244;
  if (const ProfileRules* own = RulesOf(p))
    claimed.push_back({own, highFamily && sps.constraint_set3_flag});
  // Each test against p keeps a profile from being listed twice. A stream with profile_idc 66 and
  // constraint_set1_flag is held to both Baseline and Main.
  if (sps.constraint_set0_flag && p != 66) claimed.push_back({&kBaseline, false});
  if (sps.constraint_set1_flag && p != 77) claimed.push_back({&kMain, false});
  if (sps.constraint_set2_flag && p != 88) claimed.push_back({&kExtended, false});
  // The two flags are the upper bits of the four reserved ones: a value of 12, binary 1100, sets
  // both, and 8 sets only set4.
  const int set4 = (sps.reserved_zero_4bits >> 3) & 1;
  const int set5 = (sps.reserved_zero_4bits >> 2) & 1;
  if (set4 && (p == 77 || p == 88 || p == 100 || p == 110))
    claimed.push_back({&kProgressive, false});
  // Unlike set4 above, set5 is not read for profile 110.
  if (set5 && (p == 77 || p == 88 || p == 100)) claimed.push_back({&kNoBSlices, false});
  return claimed;
}

// Expects a single bit. The text also serves as the key in Once, so two tools with the same text
// would be reported as one; this applies to bits that fall to the default.
const char* ToolName(uint32_t tool) {
  switch (tool) {
    case kUsesPSlice:
      return "P slices";
    case kUsesBSlice:
      return "B slices";
    case kUsesSpSlice:
      return "SP slices";
    case kUsesSiSlice:
      return "SI slices";
    case kUsesCabac:
      return "CABAC (entropy_coding_mode_flag 1)";
    case kUsesSliceGroups:
      return "slice groups (num_slice_groups_minus1 > 0)";
    case kUsesArbitrarySliceOrder:
      return "arbitrary slice order";
    case kUsesRedundantPictures:
      return "redundant pictures (redundant_pic_cnt > 0)";
    case kUsesDataPartitioning:
      return "data partitioning (nal_unit_type 2 to 4)";
    case kUsesWeightedPred:
      return "weighted prediction (weighted_pred_flag 1)";
    case kUsesWeightedBipred:
      return "weighted bi-prediction (weighted_bipred_idc > 0)";
    case kUsesTransform8x8:
      return "8x8 transform (transform_8x8_mode_flag 1)";
    case kUsesScalingMatrices:
      return "scaling matrices";
    case kUsesFieldPicture:
      return "field pictures";
    case kUsesMbaff:
      return "MBAFF frames";
    case kUsesLossless:
      return "lossless macroblocks (qpprime_y_zero_transform_bypass_flag 1)";
    case kUsesSeparatePlanes:
      return "separate colour planes";
    default:
      return "a tool";
  }
}

class ProfileChecker {
 public:
  // Keeps a reference, so the vector must outlive the checker.
  explicit ProfileChecker(std::vector<Violation>& violations) : violations_(violations) {}

  void Check(const AccessUnit& au) {
    // Without a sequence parameter set no profile is claimed and the unit is passed over.
    if (au.sps == nullptr) return;
    const SeqParamSet& sps = *au.sps;
    for (const auto& [rules, intra] : ClaimedProfiles(sps)) {
      const uint32_t used = au.tools & rules->forbiddenTools;
      // Visits the set bits from the lowest up. With used at binary 10010 it reports 2 and 16 and
      // stops at 32. The test for 0 ends the loop if the top bit is set, when the shift runs out
      // of the word.
      for (uint32_t bit = 1; bit != 0 && bit <= used; bit <<= 1) {
        if ((used & bit) == 0) continue;
        Once(au, rules, ToolName(bit), std::string(rules->name) + " allows no " + ToolName(bit),
             "used here");
      }
      SetRules(au, sps, *rules, intra);
    }
  }

 private:
  void SetRules(const AccessUnit& au, const SeqParamSet& sps, const ProfileRules& r, bool intra) {
    char values[96];
    // The picture parameter set may be missing, and then only this check is dropped. The syntax
    // element is one less than the count, so a value of 1 means two groups and breaks Main's limit
    // of 1.
    if (au.pps != nullptr && au.pps->num_slice_groups_minus1 + 1 > r.maxSliceGroups) {
      std::snprintf(values, sizeof values, "num_slice_groups_minus1 %d",
                    au.pps->num_slice_groups_minus1);
      Once(au, &r, "slice group count",
           std::string(r.name) + " allows at most " + std::to_string(r.maxSliceGroups) +
               " slice groups",
           values);
    }
    if (sps.chroma_format_idc > r.maxChromaFormat) {
      std::snprintf(values, sizeof values, "chroma_format_idc %d", sps.chroma_format_idc);
      Once(au, &r, "chroma format",
           std::string(r.name) + " allows chroma_format_idc up to " +
               std::to_string(r.maxChromaFormat),
           values);
    }
    // One depth over the limit is enough: 8-bit luma with 10-bit chroma gives 10, which High
    // refuses and High 10 accepts.
    const int depth = 8 + std::max(sps.bit_depth_luma_minus8, sps.bit_depth_chroma_minus8);
    if (depth > r.maxBitDepth) {
      std::snprintf(values, sizeof values, "bit_depth_luma_minus8 %d, bit_depth_chroma_minus8 %d",
                    sps.bit_depth_luma_minus8, sps.bit_depth_chroma_minus8);
      Once(au, &r, "bit depth",
           std::string(r.name) + " allows bit depths up to " + std::to_string(r.maxBitDepth),
           values);
    }
    if (r.frameMbsOnly && !sps.frame_mbs_only_flag)
      Once(au, &r, "frame_mbs_only_flag", std::string(r.name) + " needs frame_mbs_only_flag 1",
           "frame_mbs_only_flag 0");
    if (r.direct8x8Inference && !sps.direct_8x8_inference_flag)
      Once(au, &r, "direct_8x8_inference_flag",
           std::string(r.name) + " needs direct_8x8_inference_flag 1",
           "direct_8x8_inference_flag 0");
    // Either the stream's flag or the profile itself brings in the intra rules, on top of the
    // limits above.
    if (intra || r.intraOnly) {
      const std::string name = std::string(r.name) + " Intra (constraint_set3_flag)";
      if (!au.idr) Once(au, &r, "intra IDR", name + " has IDR pictures only", "a non-IDR picture");
      if (sps.max_num_ref_frames != 0)
        Once(au, &r, "intra refs", name + " needs max_num_ref_frames 0",
             "max_num_ref_frames " + std::to_string(sps.max_num_ref_frames));
      // The delay is compared only when the unit's SEI data says that it is present, so a stream
      // without it gets no report.
      if ((au.sei.present & 2) && au.sei.cpbDpbDelaysPresent && au.sei.dpb_output_delay != 0)
        Once(au, &r, "intra output", name + " needs dpb_output_delay 0",
             "dpb_output_delay " + std::to_string(au.sei.dpb_output_delay));
    }
  }

  // Reports a rule once for the whole stream.
  void Once(const AccessUnit& au, const ProfileRules* rules, const char* key, std::string rule,
            std::string values) {
    // The rules' address works as a key because each profile has one constant, whichever flag
    // claimed it. The values are not part of the key, so a later unit that breaks the same rule
    // with another value stays silent.
    if (!seen_.insert({rules, key}).second) return;
    violations_.push_back(
        {au.index, au.slicePosition, rules->clause, std::move(rule), std::move(values)});
  }

  std::vector<Violation>& violations_;
  // Holds its own copy of the key text, so the caller's string need not last.
  std::set<std::pair<const ProfileRules*, std::string>> seen_;
};

}  // namespace

const char* ProfileName(int profileIdc) {
  const ProfileRules* rules = RulesOf(profileIdc);
  return rules != nullptr ? rules->name : "unknown";
}

void CheckProfiles(const std::vector<AccessUnit>& units, std::vector<Violation>& violations) {
  // One checker serves all units; a new one per unit would repeat each violation for every unit
  // that shows it.
  ProfileChecker checker(violations);
  for (const AccessUnit& au : units) checker.Check(au);
}

}  // namespace kelo
