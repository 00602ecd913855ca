// The bytes of one NAL unit as they lie in the stream file, where its header elements lie in
// them, and the search for the unit behind a header tree item or a macroblock: the hex view
// and `headers --with-bits`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/errors.h"
#include "engine/session.h"
#include "syntax/field_log.h"
#include "syntax/header_walk.h"
#include "syntax/nal_reader.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "ui/text/tree_node.h"

namespace kelo {

// One element of a unit. Bits are counted in the unit's bytes from the most significant bit
// of the NAL header byte; an element with an emulation prevention byte inside spans it too.
struct ElementBits {
  std::string label;  // "name", "name[i]" or "name[i][j]"
  const char* name = "";
  int64_t value = 0;
  int64_t firstBit = 0;
  int64_t bitCount = 0;  // the element's own bits
  int64_t spanBits = 0;  // the unit bits from firstBit to its last bit (with emulation bytes)
};

struct NalUnitBits {
  int64_t headerPosition = -1;  // file offset of the header byte
  int nalUnitType = 0;
  std::vector<uint8_t> bytes;       // header byte first, emulation prevention bytes kept
  std::vector<int> emulationBytes;  // indices into bytes of the emulation prevention bytes
  std::vector<ElementBits> elements;

  bool IsEmulationByte(int64_t index) const;
  // The bit of `bytes` that holds bit `rbspBit` of the RBSP (which starts after the header).
  int64_t UnitBit(int64_t rbspBit) const;
  // The RBSP bit held by unit bit `unitBit` (bits of the header byte and of emulation
  // prevention bytes give the RBSP bit that follows them).
  int64_t RbspBit(int64_t unitBit) const;
  // The elements with at least one bit in bytes [first, last], in reading order.
  std::vector<const ElementBits*> ElementsInBytes(int64_t first, int64_t last) const;
};

// Builds the record of a unit just read. `fields` are the elements its header parser logged
// (RBSP bits); an SEI unit gets the payloadType, payloadSize and payload of each message
// before the payload's own elements in `fields`.
NalUnitBits MakeNalUnitBits(const NalUnit& nal, int64_t headerPosition,
                            std::span<const FieldEntry> fields);

// Gives the element items under `node` the bits of the unit's elements: in reading order, an
// item takes the next element of its name and value (items of values the parser did not read
// keep firstBit -1).
void AttachElementBits(TreeNode& node, const NalUnitBits& unit);

// Walks the NAL units of a stream file and their headers to find units. The walk goes on
// from where the last search ended when it can, and otherwise restarts from a point recorded
// on the way (every kCheckpointUnits units, with the parameter sets in force), so stepping
// through a stream reads it about once.
class HeaderUnitFinder {
 public:
  // `kind` as for NalReader::Open. A file that cannot be opened finds nothing.
  HeaderUnitFinder(const std::string& path, int kind);
  ~HeaderUnitFinder();
  HeaderUnitFinder(const HeaderUnitFinder&) = delete;
  HeaderUnitFinder& operator=(const HeaderUnitFinder&) = delete;

  // The SPS (type 7) or PPS (type 8) of this id read last before file offset `before`.
  std::optional<NalUnitBits> ParameterSet(int nalUnitType, int id, int64_t before);
  // The slice units of the records, in order, searched from the unit that starts at
  // `pictureStart` (PositionRecord::sliceOffset()): each record takes the next slice unit whose
  // header reads the same. Records not found give nullopt.
  std::vector<std::optional<NalUnitBits>> Slices(int64_t pictureStart,
                                                 std::span<const SliceHeaderRecord> records);
  // The SEI units between the previous picture's last slice and the slice unit that starts at
  // `pictureStart`.
  std::vector<NalUnitBits> SeiUnits(int64_t pictureStart);
  // The unit whose bytes hold file offset `offset`, searched from `pictureStart` on.
  std::optional<NalUnitBits> UnitHolding(int64_t pictureStart, int64_t offset);
  // The unit whose header byte is at `headerPosition`.
  std::optional<NalUnitBits> UnitAt(int64_t headerPosition);

  static constexpr int kCheckpointUnits = 256;
  // Units a search reads past its start before it gives up.
  static constexpr int kSearchUnits = 20000;

 private:
  struct Checkpoint {
    ParameterSetTables tables;
  };
  // Positions the walk so that the next unit read is the first one at or after `from`.
  bool StartAt(int64_t from);
  // Reads the next unit and records what later searches need; false at the end.
  bool Next(HeaderWalkUnit& unit);
  // Reads on until every unit that starts at or before `position` has been recorded.
  void RecordUpTo(int64_t position);
  // Calls visit(unit) for the units from the one starting at `from` on, while it returns true
  // and at most kSearchUnits times.
  template <typename Visit>
  void Search(int64_t from, Visit visit);
  NalUnitBits Bits(const HeaderWalkUnit& unit) const;

  SilentReporter reporter_;
  std::unique_ptr<NalReader> reader_;
  std::unique_ptr<HeaderWalker> walker_;
  std::map<int64_t, Checkpoint> checkpoints_;  // by unit start
  int64_t walked_ = 0;     // every unit that starts before this has been recorded
  int64_t nextStart_ = 0;  // start of the unit the walker reads next
  int64_t unitsRead_ = 0;
  // The SPS and PPS units (kind and id) by unit start, and the starts of the SEI units by the
  // start of the slice unit that follows them.
  std::map<int64_t, std::pair<int, int>> parameterSets_;
  std::map<int64_t, std::vector<int64_t>> seiUnits_;
  std::vector<int64_t> pendingSei_;
};

// Where the items of a picture's header trees come from.
struct PictureHeaders {
  int64_t sliceOffset = -1;  // PositionRecord::sliceOffset() of the picture
  std::vector<SliceHeaderRecord> slices;
};
// Those of the session's current picture (fieldSel as for the accessors); sliceOffset -1
// without one.
PictureHeaders CurrentPictureHeaders(const AnalysisSession* session, int fieldSel);

enum class HeaderTreeKind { kNal, kSps, kPps, kSei, kSlice };

// The unit behind the item at `path` (child indices from the top level) of a tree of that
// kind, and the item's bits in it (firstBit -1 when the item is no element the unit was read
// with: the whole unit is meant; an SEI message item gives the bits of its message, an element
// line below it its own bits). A unit item of
// the NAL tree gives its unit by the position its text names ("Pos: N").
struct TreeItemBits {
  NalUnitBits unit;
  int64_t firstBit = -1;
  int64_t spanBits = 0;  // unit bits from firstBit on (emulation prevention bytes included)
};
std::optional<TreeItemBits> LocateTreeItem(HeaderUnitFinder& finder, HeaderTreeKind kind,
                                           const HeaderTree& tree, std::span<const int> path,
                                           const PictureHeaders& picture);

// Gives every element item of a built tree its bits (the SPS and PPS roots from the sets
// read last before `before`, the slice items from the picture's units).
void AttachTreeBits(HeaderUnitFinder& finder, HeaderTreeKind kind, HeaderTree& tree,
                    const PictureHeaders& picture, int64_t before);

}  // namespace kelo
