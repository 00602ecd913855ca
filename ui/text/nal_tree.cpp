#include "ui/text/nal_tree.h"

#include <cstdio>

#include "syntax/nal_unit.h"

namespace kelo {

void NalTree::AddNalEvent(const NalEvent& event) {
  if (!started_) {
    started_ = true;
    lastNumber_ = 0;
    tree_.clear();
    tree_.push_back(TreeNode{"NAL(Pic No. in decoding order)", {}});
    tree_.back().Add("Before First Picture");
  }
  if (event.pictureNumber < lastNumber_) return;
  TreeNode& root = tree_.back();
  if (event.newPicture && event.pictureNumber == lastNumber_ + 1) {
    char text[64];
    std::snprintf(text, sizeof text, "Pic %d(Dec Order)", event.pictureNumber);
    root.Add(text);
  }
  if (event.nalUnitType != 0) {
    const long long position = event.endPosition - event.length;
    char text[128];
    std::snprintf(text, sizeof text, "NAL Type: %s, Len: %d, Pos: %lld(0x%llx)",
                  NalTypeName(event.nalUnitType), event.length, position,
                  static_cast<unsigned long long>(position));
    root.children.back().Add(text);
  }
  lastNumber_ = event.pictureNumber;
}

}  // namespace kelo
