#include "ui/text/sei_tree.h"

#include <array>
#include <fstream>

namespace kelo {

namespace {

constexpr size_t kMaxLineLength = 512;
constexpr int kDepths = 9;  // depth digits 0 to 8

}  // namespace

bool ShowSeiTree(const std::string& syntaxPath, int64_t syntaxOffset, HeaderTree& tree) {
  tree.clear();
  std::ifstream in(syntaxPath, std::ios::binary);
  if (!in) return false;
  in.seekg(syntaxOffset);
  // The item read last at each depth; deeper entries are dropped when a shallower item
  // arrives, so a line that skips a depth hangs under the nearest shallower item.
  std::array<TreeNode*, kDepths> last{};
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] < '0' || line[0] > '8') continue;
    const int depth = line[0] - '0';
    if (depth == 0 && !first) break;
    first = false;
    std::string text = line.size() > 2 ? line.substr(2, kMaxLineLength) : std::string();
    TreeNode* parent = nullptr;
    for (int d = depth - 1; d >= 0 && parent == nullptr; --d) parent = last[d];
    TreeNode* item;
    if (parent == nullptr) {
      tree.push_back(TreeNode{std::move(text), {}});
      item = &tree.back();
    } else {
      item = &parent->Add(std::move(text));
    }
    last[depth] = item;
    for (int d = depth + 1; d < kDepths; ++d) last[d] = nullptr;
  }
  return true;
}

}  // namespace kelo
