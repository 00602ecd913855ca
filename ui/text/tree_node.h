// The header trees as plain data: every item is one line of text with its children. The
// window maps them onto tree widgets; the dump writes them as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo {

struct TreeNode {
  std::string text;
  std::vector<TreeNode> children;

  // Appends a child and returns it (valid until the next child is added here).
  TreeNode& Add(std::string childText);
  // "%3d <- name" and "%3d <- name[index]" items.
  TreeNode& Element(int64_t value, const char* name);
  TreeNode& Element(int64_t value, const char* name, int index);
};

// A tree: its top-level items in order.
using HeaderTree = std::vector<TreeNode>;

// Every item depth first, one line each: four blanks per depth level, "+ ", the text and a
// line feed.
std::string DumpTree(const HeaderTree& tree);

}  // namespace kelo
