// The NAL tree: the NAL units in decoding order under the picture they belong to, grown by
// the engine's NAL events. Units decoded again after a restart (a step back, a seek) are not
// listed twice: a unit is listed only when it ends beyond every unit listed before. The tree
// is bounded: past kMaxListedUnits units the oldest pictures go, counted in a first item
// "… N earlier NAL units not listed". A dump streams the lines instead of keeping them.
#pragma once

#include <cstdint>

#include "containers/container_positions.h"
#include "decoder/nal_event.h"
#include "ui/text/text_sink.h"
#include "ui/text/tree_node.h"

namespace kelo {

class NalTree {
 public:
  static constexpr int kMaxListedUnits = 20000;

  // Empties the tree; the next event is the first of a newly opened stream.
  void Reset();
  // From now on every line (as DumpTree writes it) goes to `sink` and the tree stays empty.
  void StreamTo(TextSink sink) { sink_ = std::move(sink); }
  // The container places the unit lines name after their Annex B position; none when null
  // (the map must outlive the events added while it is set).
  void SetPositions(const ContainerPositions* positions) { positions_ = positions; }
  // The NAL callback.
  void AddNalEvent(const NalEvent& event);

  const HeaderTree& tree() const { return tree_; }
  // Grows by one every time the oldest pictures leave the tree (a view then shows it anew).
  int trims() const { return trims_; }
  long long omittedUnits() const { return omittedUnits_; }

 private:
  void Add(int depth, std::string text);
  void Trim();

  HeaderTree tree_;
  TextSink sink_;
  const ContainerPositions* positions_ = nullptr;
  bool started_ = false;
  int lastPicture_ = 0;       // the last picture listed
  int64_t furthestEnd_ = -1;  // the end position of the furthest unit listed
  int listedUnits_ = 0;
  long long omittedUnits_ = 0;  // units that left the tree
  int trims_ = 0;
};

}  // namespace kelo
