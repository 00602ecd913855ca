#include "ui/text/tree_node.h"

#include <cinttypes>
#include <cstdio>

namespace kelo {

namespace {

void DumpItem(const TreeNode& node, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 4, ' ');
  out += "+ ";
  out += node.text;
  out += '\n';
  for (const TreeNode& child : node.children) DumpItem(child, depth + 1, out);
}

}  // namespace

TreeNode& TreeNode::Add(std::string childText) {
  children.push_back(TreeNode{std::move(childText), {}});
  return children.back();
}

TreeNode& TreeNode::Element(int64_t value, const char* name) {
  char text[256];
  std::snprintf(text, sizeof text, "%3" PRId64 " <- %s", value, name);
  return Add(text);
}

TreeNode& TreeNode::Element(int64_t value, const char* name, int index) {
  char text[256];
  std::snprintf(text, sizeof text, "%3" PRId64 " <- %s[%d]", value, name, index);
  return Add(text);
}

std::string DumpTree(const HeaderTree& tree) {
  std::string out;
  for (const TreeNode& item : tree) DumpItem(item, 0, out);
  return out;
}

}  // namespace kelo
