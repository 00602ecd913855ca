/*
 * Builds header trees out of text lines and dumps them as indented text. Add appends a child, and
 * the two Element overloads format a value and a name, pass the line to Add and keep both as
 * fields. The two dump functions share one recursive writer and differ in the bit suffix.
 */
#include "ui/text/tree_node.h"

#include <cinttypes>
#include <cstdio>

namespace kelo {

namespace {

void DumpItem(const TreeNode& node, int depth, bool withBits, std::string& out) {
  out.append(static_cast<size_t>(depth) * 4, ' ');
  out += "+ ";
  out += node.text;
  if (withBits && node.firstBit >= 0) {
    // The fixed text and two 64-bit numbers need at most 55 bytes with the terminator.
    char bits[64];
    std::snprintf(bits, sizeof bits, " [bit %" PRId64 ", %" PRId64 " bits]", node.firstBit,
                  node.bitCount);
    out += bits;
  }
  out += '\n';
  for (const TreeNode& child : node.children) DumpItem(child, depth + 1, withBits, out);
}

std::string Dump(const HeaderTree& tree, bool withBits) {
  std::string out;
  for (const TreeNode& item : tree) DumpItem(item, 0, withBits, out);
  return out;
}

}  // namespace

TreeNode& TreeNode::Add(std::string childText) {
  children.push_back(TreeNode{std::move(childText), {}});
  return children.back();
}

TreeNode& TreeNode::Element(int64_t elementValue, const char* elementName) {
  char line[256];
  std::snprintf(line, sizeof line, "%3" PRId64 " <- %s", elementValue, elementName);
  TreeNode& item = Add(line);
  // The pointer is stored, not the characters, so the name must outlive the tree, as a literal
  // does.
  item.name = elementName;
  item.value = elementValue;
  return item;
}

TreeNode& TreeNode::Element(int64_t elementValue, const char* elementName, int index) {
  char line[256];
  std::snprintf(line, sizeof line, "%3" PRId64 " <- %s[%d]", elementValue, elementName, index);
  TreeNode& item = Add(line);
  item.name = elementName;
  item.value = elementValue;
  return item;
}

std::string DumpTree(const HeaderTree& tree) {
  return Dump(tree, false);
}

std::string DumpTreeWithBits(const HeaderTree& tree) {
  return Dump(tree, true);
}

}  // namespace kelo
