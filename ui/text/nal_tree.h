// The NAL tree: the NAL units in decoding order under the picture they belong to, grown by
// the engine's NAL events.
#pragma once

#include "decoder/nal_event.h"
#include "ui/text/tree_node.h"

namespace kelo {

class NalTree {
 public:
  // Empties the tree; the next event is the first of a newly opened stream.
  void Reset() {
    started_ = false;
    tree_.clear();
  }
  // The NAL callback. Events numbered below the last number seen (units decoded again after
  // a seek) are ignored.
  void AddNalEvent(const NalEvent& event);

  const HeaderTree& tree() const { return tree_; }

 private:
  HeaderTree tree_;
  bool started_ = false;
  int lastNumber_ = 0;
};

}  // namespace kelo
