// The SEI tree: one picture's section of the SyntaxFile read back as a tree.
#pragma once

#include <cstdint>
#include <string>

#include "ui/text/tree_node.h"

namespace kelo {

// The warning shown when the SyntaxFile cannot be read.
inline constexpr const char* kSyntaxFileOpenFailed = "Failed to open syntax file";

// Reads the section that starts at `syntaxOffset` (its depth-0 line is the root) up to the
// next depth-0 line or the end of the file. Each line "d text" becomes an item under the item
// read last at depth d - 1. Flush the file's writer first. Returns false, with an empty tree,
// when the file cannot be opened.
bool ShowSeiTree(const std::string& syntaxPath, int64_t syntaxOffset, HeaderTree& tree);

}  // namespace kelo
