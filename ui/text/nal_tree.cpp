/*
 * Turns a run of NAL events into a three-level list of root, pictures and units, either kept as
 * nodes or passed to a sink line by line. The first event after a Reset lays down the root and an
 * opening group, which the deeper Add calls rely on. A picture line goes in before its unit lines,
 * so a unit lands under the latest picture. In the kept form a count of listed units decides when
 * Trim runs.
 */
#include "ui/text/nal_tree.h"

#include <cstdio>
#include <string>

#include "syntax/nal_unit.h"
#include "ui/text/container_position_text.h"

namespace kelo {

void NalTree::Reset() {
  started_ = false;
  tree_.clear();
}

void NalTree::Add(int depth, std::string text) {
  if (sink_) {
    std::string line(static_cast<size_t>(depth) * 4, ' ');
    line += "+ ";
    line += text;
    line += '\n';
    sink_(line);
    return;
  }
  if (depth == 0) {
    tree_.push_back(TreeNode{std::move(text), {}});
  } else if (depth == 1) {
    tree_.back().Add(std::move(text));
  } else {
    tree_.back().children.back().Add(std::move(text));
  }
}

void NalTree::AddNalEvent(const NalEvent& event) {
  if (!started_) {
    started_ = true;
    lastPicture_ = 0;
    furthestEnd_ = -1;
    listedUnits_ = 0;
    omittedUnits_ = 0;
    tree_.clear();
    Add(0, "NAL(Pic No. in decoding order)");
    Add(1, "Before First Picture");
  }
  // Only the next number in sequence opens a picture: after picture 5, a repeat of 3 or 5 adds no
  // line.
  if (event.newPicture && event.pictureNumber == lastPicture_ + 1) {
    char text[64];
    std::snprintf(text, sizeof text, "Pic %d(Dec Order)", event.pictureNumber);
    Add(1, text);
    lastPicture_ = event.pictureNumber;
  }
  // This filter comes after the picture line, so an event with type 0 can still open a picture
  // without listing a unit.
  if (event.nalUnitType == 0 || event.endPosition <= furthestEnd_) return;
  furthestEnd_ = event.endPosition;
  const long long position = event.endPosition - event.length;
  char text[128];
  std::snprintf(text, sizeof text, "NAL Type: %s, Len: %d, Pos: %lld(0x%llx)",
                NalTypeName(event.nalUnitType), event.length, position,
                static_cast<unsigned long long>(position));
  std::string line = text;
  if (positions_ && position >= 0) {
    const std::string place = UnitPositionText(*positions_, static_cast<uint64_t>(position),
                                               static_cast<uint64_t>(event.length));
    if (!place.empty()) line += ", " + place;
  }
  Add(2, std::move(line));
  if (!sink_ && ++listedUnits_ > kMaxListedUnits) Trim();
}

void NalTree::Trim() {
  // Drops the oldest pictures down to half the bound, so that trims are rare; a picture holding
  // more units than that alone (a flood of units before the first slice) loses its oldest units.
  std::vector<TreeNode>& pictures = tree_.back().children;
  const size_t first = omittedUnits_ > 0 ? 1 : 0;  // the first item is the count already
  size_t end = first;
  long long dropped = 0;
  // With 20001 units, pictures go until at most 10000 units remain; stopping one short of the end
  // keeps the newest picture, to which Add still appends.
  while (end + 1 < pictures.size() && listedUnits_ > kMaxListedUnits / 2) {
    dropped += static_cast<long long>(pictures[end].children.size());
    listedUnits_ -= static_cast<int>(pictures[end].children.size());
    ++end;
  }
  pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(first),
                 pictures.begin() + static_cast<std::ptrdiff_t>(end));
  if (listedUnits_ > kMaxListedUnits / 2) {
    std::vector<TreeNode>& units = pictures.back().children;
    const size_t excess = static_cast<size_t>(listedUnits_ - kMaxListedUnits / 2);
    units.erase(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(excess));
    listedUnits_ -= static_cast<int>(excess);
    dropped += static_cast<long long>(excess);
  }
  const std::string count =
      "\u2026 " + std::to_string(omittedUnits_ + dropped) + " earlier NAL units not listed";
  // The count item is inserted once and rewritten afterwards, so it stays first and its total runs
  // on.
  if (omittedUnits_ > 0)
    pictures.front().text = count;
  else
    pictures.insert(pictures.begin(), TreeNode{count, {}});
  omittedUnits_ += dropped;
  ++trims_;
}

}  // namespace kelo
