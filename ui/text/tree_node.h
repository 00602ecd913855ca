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
  // Element items: the element's name and value (name null for other items), and once the
  // header's unit has been read, where the element lies in it (bits counted from the most
  // significant bit of the NAL header byte; firstBit -1: not known).
  const char* name = nullptr;
  int64_t value = 0;
  int64_t firstBit = -1;
  int64_t bitCount = 0;  // the element's bits
  int64_t spanBits = 0;  // unit bits from firstBit to its last bit (emulation bytes included)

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
// The same with the bits of every element item whose bits are known: " [bit B, N bits]"
// after its text.
std::string DumpTreeWithBits(const HeaderTree& tree);

}  // namespace kelo
