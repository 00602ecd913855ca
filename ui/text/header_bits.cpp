/*
 * Finds the NAL unit behind an item of a header tree and maps the item to the bits of that unit.
 * HeaderUnitFinder walks the stream forward and records parameter sets, SEI groups and
 * checkpoints; a search for an earlier unit restarts at a checkpoint. MakeNalUnitBits puts the
 * emulation prevention bytes back and converts element positions from RBSP bits to unit bits, and
 * Attach copies these to tree nodes by name and value in reading order. LocateTreeItem answers for
 * one item, AttachTreeBits for a whole slice, SPS or PPS tree.
 */
#include "ui/text/header_bits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "engine/accessors.h"
#include "syntax/sei.h"

namespace kelo {

namespace {

// These are the types whose payload begins with a slice header; data partitions B and C (3 and 4)
// have none.
bool IsSliceType(int nalUnitType) {
  return nalUnitType == 1 || nalUnitType == 2 || nalUnitType == 5;
}

// payloadType or payloadSize: 255 per leading 0xFF byte plus the next byte; -1 when the RBSP
// ends first.
int64_t ReadPayloadNumber(const uint8_t* rbsp, int length, int& pos) {
  // The bytes FF FF 05 give 255 + 255 + 5 = 515 and move pos by three.
  int64_t value = 0;
  while (pos < length && rbsp[pos] == 0xFF) {
    value += 255;
    ++pos;
  }
  if (pos >= length) return -1;
  return value + rbsp[pos++];
}

// The messages of an SEI RBSP: their type and size numbers and payloads, in RBSP bits.
std::vector<FieldEntry> SeiMessageFields(const uint8_t* rbsp, int length) {
  std::vector<FieldEntry> fields;
  int pos = 0;
  // A byte 0x80 where a message would start is the RBSP's stop bit with its alignment zeros, so
  // the list ends there.
  while (pos < length && rbsp[pos] != 0x80) {
    const int typeStart = pos;
    const int64_t type = ReadPayloadNumber(rbsp, length, pos);
    if (type < 0) break;
    const int sizeStart = pos;
    const int64_t size = ReadPayloadNumber(rbsp, length, pos);
    if (size < 0) break;
    // Each message gives three entries in this order: type, size, payload. SeiItemBits counts on
    // it when it takes the payload two entries after the type.
    fields.push_back({"payloadType", -1, -1, type, typeStart * 8, (sizeStart - typeStart) * 8});
    fields.push_back({"payloadSize", -1, -1, size, sizeStart * 8, (pos - sizeStart) * 8});
    // A size that reaches beyond the RBSP is cut to the bytes left, which also ends the loop. The
    // payloadSize entry keeps the number as it was read.
    const int payloadBytes = static_cast<int>(std::min<int64_t>(size, length - pos));
    const char* name = SeiPayloadName(static_cast<int>(type));
    fields.push_back(
        {name != nullptr ? name : "sei_payload", -1, -1, type, pos * 8, payloadBytes * 8});
    pos += payloadBytes;
  }
  return fields;
}

// The id element of an SPS or PPS root item.
const TreeNode* FindElement(const TreeNode& node, const char* name) {
  // Depth first, in tree order: the first element of that name wins, and nullptr means there is
  // none.
  for (const TreeNode& child : node.children) {
    if (child.name != nullptr && std::strcmp(child.name, name) == 0) return &child;
    if (const TreeNode* found = FindElement(child, name)) return found;
  }
  return nullptr;
}

// The slice tree names the reference list modification elements with their older names.
const char* ReadName(const char* treeName) {
  static constexpr std::pair<const char*, const char*> kNames[] = {
      {"ref_pic_list_reordering_flag_l0", "ref_pic_list_modification_flag_l0"},
      {"ref_pic_list_reordering_flag_l1", "ref_pic_list_modification_flag_l1"},
      {"reordering_of_pic_nums_idc_l0", "modification_of_pic_nums_idc"},
      {"reordering_of_pic_nums_idc_l1", "modification_of_pic_nums_idc"},
  };
  // Attach compares names as the parser logs them, so without this mapping these elements would
  // find no match and get no bits.
  for (const auto& [tree, read] : kNames)
    if (std::strcmp(tree, treeName) == 0) return read;
  return treeName;
}

// The recursion shares `next`, which moves only forward. Two children with the same name and value
// therefore take the first and the second such element, not the same one twice. A child without a
// match leaves `next` alone and keeps the bits it had, so one unknown item does not disturb those
// after it. Items without a name are only descended into.
void Attach(TreeNode& node, std::span<const ElementBits> elements, size_t& next) {
  for (TreeNode& child : node.children) {
    if (child.name != nullptr) {
      const char* name = ReadName(child.name);
      for (size_t i = next; i < elements.size(); ++i) {
        if (elements[i].value == child.value && std::strcmp(elements[i].name, name) == 0) {
          child.firstBit = elements[i].firstBit;
          child.bitCount = elements[i].bitCount;
          child.spanBits = elements[i].spanBits;
          next = i + 1;
          break;
        }
      }
    }
    Attach(child, elements, next);
  }
}

const TreeNode* Descend(const HeaderTree& tree, std::span<const int> path) {
  // The path holds child indexes from the top of the tree down; an empty path or an index out of
  // range gives nullptr.
  if (path.empty() || path[0] < 0 || static_cast<size_t>(path[0]) >= tree.size()) return nullptr;
  const TreeNode* node = &tree[static_cast<size_t>(path[0])];
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] < 0 || static_cast<size_t>(path[i]) >= node->children.size()) return nullptr;
    node = &node->children[static_cast<size_t>(path[i])];
  }
  return node;
}

// Matches the element lines under an SEI message item ("value <- name[i]") with the message's
// elements in reading order, and gives the bits of `wanted` when it is one of them.
bool MatchSeiLines(const TreeNode& node, const TreeNode* wanted,
                   std::span<const ElementBits> elements, size_t& next, TreeItemBits& result) {
  for (const TreeNode& child : node.children) {
    // The lines may start with blanks.
    const std::string_view text =
        std::string_view(child.text)
            .substr(std::min(child.text.find_first_not_of(' '), child.text.size()));
    for (size_t i = next; i < elements.size(); ++i) {
      // The whole line has to agree: value 3 with label "x[1]" matches the text "3 <- x[1]" and
      // nothing longer. Lines without an element are passed over with `next` unchanged.
      if (text != std::to_string(elements[i].value) + " <- " + elements[i].label) continue;
      next = i + 1;
      // Items are compared by address, so `wanted` must point into the very tree being walked, not
      // into a copy.
      if (&child == wanted) {
        result.firstBit = elements[i].firstBit;
        result.spanBits = elements[i].spanBits;
        return true;
      }
      break;
    }
    if (MatchSeiLines(child, wanted, elements, next, result)) return true;
  }
  return false;
}

// The message items of a "sei_message" item are the messages whose type writes a line; the
// item of a message gives the bits of the whole message, an element line below it its own.
std::optional<TreeItemBits> SeiItemBits(NalUnitBits unit, const HeaderTree& tree,
                                        std::span<const int> path) {
  // A path of fewer than three indexes names the unit as a whole, and the bit fields then stay at
  // their defaults.
  TreeItemBits result;
  if (path.size() >= 3) {
    int item = -1;
    for (size_t i = 0; i + 2 < unit.elements.size(); ++i) {
      if (std::strcmp(unit.elements[i].name, "payloadType") != 0) continue;
      const ElementBits& payload = unit.elements[i + 2];
      // Messages whose type has no name have no item in the tree, so they must not be counted.
      // With a named, an unnamed and a named message, path[2] == 1 picks the third.
      if (SeiPayloadName(static_cast<int>(payload.value)) == nullptr) continue;
      if (++item != path[2]) continue;
      const ElementBits& type = unit.elements[i];
      result.firstBit = type.firstBit;
      // From the first bit of payloadType to the end of the payload: type at bit 8, payload at bit
      // 24 with 40 bits gives 24 + 40 - 8 = 56.
      result.spanBits = payload.firstBit + payload.spanBits - type.firstBit;
      if (path.size() > 3) {
        // The message's own elements follow its payload item up to the next message.
        size_t end = i + 3;
        while (end < unit.elements.size() &&
               std::strcmp(unit.elements[end].name, "payloadType") != 0)
          ++end;
        const std::span<const ElementBits> elements(unit.elements.data() + i + 3, end - i - 3);
        size_t next = 0;
        TreeItemBits element;
        // Descend cannot give nullptr for the shorter path here, since LocateTreeItem has already
        // resolved the full one.
        if (MatchSeiLines(*Descend(tree, path.first(3)), Descend(tree, path), elements, next,
                          element)) {
          result.firstBit = element.firstBit;
          result.spanBits = element.spanBits;
        } else {
          // A line below the message that matches no element gets -1 instead of the message's
          // position.
          result.firstBit = -1;
        }
      }
      break;
    }
  }
  result.unit = std::move(unit);
  return result;
}

// Bits parses SEI payloads a second time just to log their elements; with these empty handlers
// that parse triggers no activation, recovery point or tone mapping.
class NoSeiEffects final : public SeiEffects {
 public:
  void ActivateSequence(int) override {}
  void RecoveryPointReceived(int) override {}
  void ToneMappingReceived(ToneMapping&&) override {}
};

}  // namespace

bool NalUnitBits::IsEmulationByte(int64_t index) const {
  // The search needs a sorted list; MakeNalUnitBits appends the indexes in increasing order.
  return std::binary_search(emulationBytes.begin(), emulationBytes.end(), index);
}

int64_t NalUnitBits::UnitBit(int64_t rbspBit) const {
  // RBSP byte b lies at unit byte 1 + b + (emulation bytes in front of it); walking the sorted
  // list, an emulation byte at unit index e is in front while e <= 1 + b + count.
  const int64_t byte = rbspBit / 8;
  // For unit bytes 65 00 00 03 01 the list is {3}. RBSP byte 2 (bit 16) would fall on unit byte 3,
  // which is the emulation byte, so it moves on to byte 4: 8 + 16 + 8 = 32.
  int64_t before = 0;
  for (const int e : emulationBytes) {
    if (e > 1 + byte + before) break;
    ++before;
  }
  return 8 + rbspBit + 8 * before;
}

int64_t NalUnitBits::RbspBit(int64_t unitBit) const {
  const int64_t byte = unitBit / 8;
  // The NAL header byte has no RBSP counterpart; its bits map to 0.
  if (byte < 1) return 0;
  int64_t before = 0;
  for (const int e : emulationBytes) {
    if (e > byte) break;
    ++before;
  }
  // Inside an emulation prevention byte: the RBSP bit that follows it.
  if (IsEmulationByte(byte)) return (byte - before) * 8;
  return unitBit - 8 - 8 * before;
}

std::vector<const ElementBits*> NalUnitBits::ElementsInBytes(int64_t first, int64_t last) const {
  std::vector<const ElementBits*> found;
  for (const ElementBits& e : elements) {
    const int64_t firstByte = e.firstBit / 8;
    // An element with no bits counts as one bit long, so it is still found in the byte where it
    // stands.
    const int64_t lastByte = (e.firstBit + std::max<int64_t>(e.spanBits, 1) - 1) / 8;
    if (lastByte >= first && firstByte <= last) found.push_back(&e);
  }
  return found;
}

NalUnitBits MakeNalUnitBits(const NalUnit& nal, int64_t headerPosition,
                            std::span<const FieldEntry> fields) {
  NalUnitBits unit;
  unit.headerPosition = headerPosition;
  unit.nalUnitType = nal.nalUnitType;
  const int rbspLength = std::max(nal.length - 1, 0);
  unit.bytes.reserve(static_cast<size_t>(nal.length) + nal.emulationList.size());
  // The header byte is always present, as 0 for an empty NAL unit, because the bit arithmetic
  // assumes RBSP byte 0 at unit index 1.
  unit.bytes.push_back(nal.length > 0 ? nal.buffer[0] : 0);
  // Each emulation prevention byte (0x03) went in front of the RBSP byte the list names.
  size_t e = 0;
  for (int i = 0; i < rbspLength; ++i) {
    // List entries are RBSP indexes while emulationBytes holds unit indexes: an entry 2 is reached
    // at i = 2, when the header and two bytes are already stored, and is recorded as 3.
    while (e < nal.emulationList.size() && nal.emulationList[e] <= i) {
      unit.emulationBytes.push_back(static_cast<int>(unit.bytes.size()));
      unit.bytes.push_back(0x03);
      ++e;
    }
    unit.bytes.push_back(nal.buffer[1 + i]);
  }
  std::vector<FieldEntry> sei;
  if (nal.nalUnitType == 6) {
    // The message headers, then the payloads' elements, in the order of their bits.
    sei = SeiMessageFields(nal.buffer + 1, rbspLength);
    sei.insert(sei.end(), fields.begin(), fields.end());
    // The sort has to be stable: a payload entry and the first element inside it share a bit
    // offset, and the payload entry, inserted first, must stay in front.
    std::stable_sort(sei.begin(), sei.end(), [](const FieldEntry& a, const FieldEntry& b) {
      return a.bitOffset < b.bitOffset;
    });
    // From here `fields` views the local vector, which therefore has to outlive the loop below.
    fields = sei;
  }
  for (const FieldEntry& f : fields) {
    ElementBits bits;
    bits.label = f.Label();
    bits.name = f.name;
    bits.value = f.value;
    bits.firstBit = unit.UnitBit(f.bitOffset);
    bits.bitCount = f.bitLength;
    // Both ends are converted on their own, so an emulation byte inside the element is counted.
    // With an emulation byte at unit index 3, the RBSP bits 8 to 23 become unit bits 16 to 39: 16
    // bits of value, a span of 24.
    bits.spanBits =
        f.bitLength > 0 ? unit.UnitBit(f.bitOffset + f.bitLength - 1) + 1 - bits.firstBit : 0;
    unit.elements.push_back(std::move(bits));
  }
  return unit;
}

void AttachElementBits(TreeNode& node, const NalUnitBits& unit) {
  size_t next = 0;
  Attach(node, unit.elements, next);
}

HeaderUnitFinder::HeaderUnitFinder(const std::string& path, int kind) {
  // When opening fails walker_ stays empty. StartAt then returns false, and the lookups end with
  // empty results instead of an exception.
  try {
    reader_ = NalReader::Open(path, kind, reporter_);
    walker_ = std::make_unique<HeaderWalker>(*reader_, true);
  } catch (const StreamError&) {
    reader_.reset();
  }
}

HeaderUnitFinder::~HeaderUnitFinder() = default;

bool HeaderUnitFinder::StartAt(int64_t from) {
  if (!walker_) return false;
  // Reading simply goes on when the reader stands at or before `from`. It must not stand beyond
  // walked_ either, or the units in between would never be recorded.
  if (nextStart_ <= from && nextStart_ <= walked_) return true;
  // The latest checkpoint at or before `from` (the file's start is the first one).
  auto point = checkpoints_.upper_bound(from);
  try {
    if (point == checkpoints_.begin()) {
      // No checkpoint lies early enough: start at the beginning with no parameter sets known.
      walker_->Restart(0, ParameterSets().tables());
      nextStart_ = 0;
    } else {
      --point;
      // The parameter sets in force at the checkpoint are restored with it; slice headers behind
      // it cannot be parsed without them.
      walker_->Restart(point->first, point->second.tables);
      nextStart_ = point->first;
    }
  } catch (const StreamError&) {
    return false;
  }
  return true;
}

bool HeaderUnitFinder::Next(HeaderWalkUnit& unit) {
  try {
    if (!walker_->Next(unit)) return false;
  } catch (const StreamError&) {
    return false;
  }
  // The position is kept up to date for repeated units too, since StartAt decides by it whether a
  // restart is needed.
  nextStart_ = reader_->Tell();
  // Units below walked_ were recorded on an earlier pass. Recording them again would queue their
  // SEI units a second time and hand them to a wrong slice.
  if (unit.unitStart < walked_) return true;
  // First visit of this unit: record it.
  if (unitsRead_++ % kCheckpointUnits == 0)
    checkpoints_[unit.unitStart] = Checkpoint{walker_->sets().tables()};
  const int type = unit.nal->nalUnitType;
  if ((type == 7 || type == 8) && unit.parameterSetId >= 0)
    parameterSets_[unit.unitStart] = {type, unit.parameterSetId};
  if (type == 6) pendingSei_.push_back(unit.unitStart);
  // The SEI units collected so far belong to the first slice unit after them; further slices of
  // the picture find the queue empty. The clear() puts the moved-from vector into a known state.
  if (IsSliceType(type) && !pendingSei_.empty()) {
    seiUnits_[unit.unitStart] = std::move(pendingSei_);
    pendingSei_.clear();
  }
  walked_ = nextStart_;
  return true;
}

// Call this before the next unit is read: the elements come from the walker's field log, which
// goes with the unit Next has just returned.
NalUnitBits HeaderUnitFinder::Bits(const HeaderWalkUnit& unit) const {
  const NalUnit& nal = *unit.nal;
  if (nal.nalUnitType == 6) {
    // The payloads are read again for their elements, without effects on anything.
    FieldLog log;
    SeiSummary summary;
    NoSeiEffects effects;
    SilentReporter reporter;
    SeiTarget target;
    target.summary = &summary;
    target.sets = &walker_->sets();
    target.effects = &effects;
    target.reporter = &reporter;
    target.log = &log;
    try {
      ParseSeiNalUnit(nal.buffer + 1, std::max(nal.length - 1, 0), target);
    } catch (const StreamError&) {
      // The elements read before the fault stay.
    }
    return MakeNalUnitBits(nal, unit.headerPosition, log.entries());
  }
  // A unit that was not parsed still shows its bytes, but without elements.
  if (!unit.parsed) return MakeNalUnitBits(nal, unit.headerPosition, {});
  return MakeNalUnitBits(nal, unit.headerPosition, walker_->fields().entries());
}

// Continues where recording stopped. After a restart at a checkpoint Next first passes the known
// units, with walked_ unchanged, until new ones come. The loop ends when walked_ lies beyond
// `position`, so a unit starting exactly there is recorded as well.
void HeaderUnitFinder::RecordUpTo(int64_t position) {
  if (!StartAt(walked_)) return;
  HeaderWalkUnit unit;
  while (walked_ <= position && Next(unit)) {
  }
}

template <typename Visit>
void HeaderUnitFinder::Search(int64_t from, Visit visit) {
  // StartAt may land well before `from`; the units up to it are read for their parameter sets but
  // neither visited nor counted. At most kSearchUnits units are visited, which bounds the search
  // when `visit` keeps returning true.
  if (from < 0 || !StartAt(from)) return;
  HeaderWalkUnit unit;
  int n = 0;
  while (n < kSearchUnits && Next(unit)) {
    if (unit.unitStart < from) continue;
    ++n;
    if (!visit(unit)) return;
  }
}

std::optional<NalUnitBits> HeaderUnitFinder::ParameterSet(int nalUnitType, int id, int64_t before) {
  RecordUpTo(before);
  // Finds the latest matching set that starts before `before`. With sets of the same id at 0, 100
  // and 500 and before = 400, lower_bound gives 500 and the first step back gives 100. A set
  // starting exactly at `before` does not count.
  auto it = parameterSets_.lower_bound(before);
  while (it != parameterSets_.begin()) {
    --it;
    if (it->second != std::pair{nalUnitType, id}) continue;
    std::optional<NalUnitBits> found;
    const int64_t start = it->first;
    Search(start, [&](const HeaderWalkUnit& unit) {
      if (unit.unitStart == start) found = Bits(unit);
      // One visit is enough, since the first unit visited is the one at `start`.
      return false;
    });
    return found;
  }
  return std::nullopt;
}

std::vector<std::optional<NalUnitBits>> HeaderUnitFinder::Slices(
    int64_t pictureStart, std::span<const SliceHeaderRecord> records) {
  // The result runs parallel to `records`; entries stay empty where no unit was found.
  std::vector<std::optional<NalUnitBits>> found(records.size());
  size_t next = 0;
  if (records.empty()) return found;
  Search(pictureStart, [&](const HeaderWalkUnit& unit) {
    if (unit.slice == nullptr) return true;
    const SliceHeaderRecord& a = unit.slice->record;
    // Records are matched strictly in order, each against units after the one matched before.
    // Slices with equal headers thus go to successive units, and records[next] stays in range
    // because the search stops after the last match.
    const SliceHeaderRecord& b = records[next];
    if (a.first_mb_in_slice == b.first_mb_in_slice && a.slice_type == b.slice_type &&
        a.pic_parameter_set_id == b.pic_parameter_set_id && a.frame_num == b.frame_num &&
        a.field_pic_flag == b.field_pic_flag && a.bottom_field_flag == b.bottom_field_flag &&
        a.pic_order_cnt_lsb == b.pic_order_cnt_lsb && a.idr_pic_id == b.idr_pic_id &&
        a.redundant_pic_cnt == b.redundant_pic_cnt)
      found[next++] = Bits(unit);
    return next < records.size();
  });
  return found;
}

std::vector<NalUnitBits> HeaderUnitFinder::SeiUnits(int64_t pictureStart) {
  std::vector<NalUnitBits> units;
  RecordUpTo(pictureStart);
  // The key is the start of the slice unit that follows the SEI units, so pictureStart must be
  // exactly that position.
  const auto group = seiUnits_.find(pictureStart);
  if (group == seiUnits_.end()) return units;
  const std::vector<int64_t> starts = group->second;
  // A recorded group has at least one start, in ascending order, so front() and back() bound the
  // search. Units of other types between them are passed over.
  Search(starts.front(), [&](const HeaderWalkUnit& unit) {
    if (std::find(starts.begin(), starts.end(), unit.unitStart) != starts.end())
      units.push_back(Bits(unit));
    return unit.unitStart < starts.back();
  });
  return units;
}

std::optional<NalUnitBits> HeaderUnitFinder::UnitHolding(int64_t pictureStart, int64_t offset) {
  std::optional<NalUnitBits> found;
  if (offset < pictureStart) return found;
  Search(pictureStart, [&](const HeaderWalkUnit& unit) {
    // Header positions ascend, so once one lies beyond the offset no later unit can hold it. An
    // offset between two units, as in a start code, gives nothing.
    if (unit.headerPosition > offset) return false;
    // The size in the file includes the emulation bytes, which nal.length leaves out: header at
    // 100, length 20 and one such byte cover the offsets 100 to 120.
    const int64_t size = unit.nal->length + static_cast<int64_t>(unit.nal->emulationList.size());
    if (offset < unit.headerPosition + size) {
      found = Bits(unit);
      return false;
    }
    return true;
  });
  return found;
}

std::optional<NalUnitBits> HeaderUnitFinder::UnitAt(int64_t headerPosition) {
  RecordUpTo(headerPosition);
  // The unit starts after the checkpoint before its header byte.
  auto point = checkpoints_.upper_bound(headerPosition);
  const int64_t from = point == checkpoints_.begin() ? 0 : std::prev(point)->first;
  std::optional<NalUnitBits> found;
  Search(from, [&](const HeaderWalkUnit& unit) {
    if (unit.headerPosition == headerPosition) found = Bits(unit);
    // Ends at the first header at or past the position; a position that is no header byte gives
    // nothing.
    return unit.headerPosition < headerPosition;
  });
  return found;
}

std::optional<TreeItemBits> LocateTreeItem(HeaderUnitFinder& finder, HeaderTreeKind kind,
                                           const HeaderTree& tree, std::span<const int> path,
                                           const PictureHeaders& picture) {
  const TreeNode* item = Descend(tree, path);
  if (item == nullptr) return std::nullopt;
  std::optional<NalUnitBits> unit;
  const TreeNode* root = nullptr;
  switch (kind) {
    case HeaderTreeKind::kNal: {
      // "NAL Type: %s, Len: %d, Pos: %lld(0x%llx)..."
      const size_t at = item->text.find(", Pos: ");
      if (at == std::string::npos) return std::nullopt;
      // The 7 skips ", Pos: " and strtoll stops at the parenthesis behind the decimal number.
      unit = finder.UnitAt(std::strtoll(item->text.c_str() + at + 7, nullptr, 10));
      if (!unit) return std::nullopt;
      TreeItemBits whole;
      whole.unit = std::move(*unit);
      return whole;
    }
    case HeaderTreeKind::kSps:
    case HeaderTreeKind::kPps: {
      root = &tree[static_cast<size_t>(path[0])];
      const bool sps = kind == HeaderTreeKind::kSps;
      const TreeNode* id =
          FindElement(*root, sps ? "seq_parameter_set_id" : "pic_parameter_set_id");
      if (id == nullptr) return std::nullopt;
      // Without a slice offset the limit is INT64_MAX: the whole stream is recorded and the last
      // set with this id is taken.
      unit = finder.ParameterSet(sps ? 7 : 8, static_cast<int>(id->value),
                                 picture.sliceOffset >= 0 ? picture.sliceOffset : INT64_MAX);
      break;
    }
    case HeaderTreeKind::kSlice: {
      // path[1] is the slice's index, in the tree as in picture.slices.
      if (path.size() < 2 || static_cast<size_t>(path[1]) >= picture.slices.size())
        return std::nullopt;
      root = Descend(tree, path.first(2));
      // The records before this one are matched first so that equal headers keep their order.
      const auto slices =
          finder.Slices(picture.sliceOffset, std::span(picture.slices).first(path[1] + 1));
      // The last entry is the wanted slice; it is empty when its header was not found.
      unit = slices.back();
      break;
    }
    case HeaderTreeKind::kSei: {
      // path[1] chooses the SEI unit of the picture; the group item above it has no single unit.
      if (path.size() < 2) return std::nullopt;
      std::vector<NalUnitBits> units = finder.SeiUnits(picture.sliceOffset);
      if (static_cast<size_t>(path[1]) >= units.size()) return std::nullopt;
      return SeiItemBits(std::move(units[static_cast<size_t>(path[1])]), tree, path);
    }
  }
  if (!unit) return std::nullopt;
  TreeItemBits result;
  // The item's bits: attach to a copy of its root item and walk down to the item again.
  TreeNode attached = *root;
  AttachElementBits(attached, *unit);
  const TreeNode* node = &attached;
  // The number of path indexes already used to reach the root: for a slice path {0, 2, 5} the walk
  // takes only 5, for an SPS path {1, 4} only 4. A path ending at the root skips the loop, and
  // Attach sets bits on children only.
  const size_t rootDepth = kind == HeaderTreeKind::kSlice ? 2 : 1;
  for (size_t i = rootDepth; i < path.size(); ++i)
    node = &node->children[static_cast<size_t>(path[i])];
  result.firstBit = node->firstBit;
  result.spanBits = node->spanBits;
  result.unit = std::move(*unit);
  return result;
}

void AttachTreeBits(HeaderUnitFinder& finder, HeaderTreeKind kind, HeaderTree& tree,
                    const PictureHeaders& picture, int64_t before) {
  if (kind == HeaderTreeKind::kSlice) {
    if (tree.empty()) return;
    // All records are matched in one search, so item i and unit i belong to the same slice. An
    // item whose unit was not found stays as it is.
    const auto units = finder.Slices(picture.sliceOffset, picture.slices);
    std::vector<TreeNode>& items = tree[0].children;
    for (size_t i = 0; i < items.size() && i < units.size(); ++i)
      if (units[i]) AttachElementBits(items[i], *units[i]);
    return;
  }
  // These trees get no bits here; LocateTreeItem finds theirs item by item.
  if (kind == HeaderTreeKind::kSei || kind == HeaderTreeKind::kNal) return;
  const bool sps = kind == HeaderTreeKind::kSps;
  for (TreeNode& root : tree) {
    const TreeNode* id = FindElement(root, sps ? "seq_parameter_set_id" : "pic_parameter_set_id");
    if (id == nullptr) continue;
    // `before` bounds the search as in ParameterSet, so of several sets sharing an id the latest
    // one in front of it supplies the bits.
    if (const auto unit = finder.ParameterSet(sps ? 7 : 8, static_cast<int>(id->value), before))
      AttachElementBits(root, *unit);
  }
}

}  // namespace kelo

namespace kelo {

PictureHeaders CurrentPictureHeaders(const AnalysisSession* session, int fieldSel) {
  PictureHeaders picture;
  const int count = EngineGetSliceCount(session, fieldSel);
  // A negative count gives the default headers, with no slices.
  if (count < 0) return picture;
  // The picture's address is the position where the searches for its slices and SEI units begin.
  picture.sliceOffset = EngineGetPictureStats(session, fieldSel).address;
  for (int i = 0; i < count; ++i)
    if (const SliceHeaderRecord* h = EngineGetSliceHeader(session, i, fieldSel))
      picture.slices.push_back(*h);
  return picture;
}

}  // namespace kelo
