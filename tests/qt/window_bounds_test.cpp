// What the window carries across files and bounds while it runs: the FLV tag numbers run on
// across the files converted in one run, and the Header Info's NAL tree keeps a bounded window
// of units with a count of those it left out.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "containers/file_kind.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/text/nal_tree.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

class WindowBoundsTest : public ::testing::Test, public WindowFixture {
 protected:
  HeaderInfoDialog& headers() {
    return *static_cast<HeaderInfoDialog*>(window().infoDialog(InfoDialog::kHeaderInfo));
  }
};

// The tag numbers of a structure file, in order.
std::vector<int> TagNumbers() {
  std::ifstream in(StructureFilePath());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int> tags;
  const std::regex tag("(^|\n)tag (\\d+)\n");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator();
       ++it)
    tags.push_back(std::stoi((*it)[2]));
  return tags;
}

// The second FLV file opened goes on from the first one's last tag number, whatever the run
// opened before.
TEST_F(WindowBoundsTest, FlvTagNumbersRunOnAcrossTheFilesOfOneRun) {
  const std::string flv = DataPath("containers/plain.flv");
  ASSERT_TRUE(window().OpenFileOfKind(flv, FileKind::kFlv, TempPath("first.264"), true));
  const std::vector<int> first = TagNumbers();
  ASSERT_GT(first.size(), 1u);
  ASSERT_TRUE(window().OpenFileOfKind(flv, FileKind::kFlv, TempPath("second.264"), true));
  const std::vector<int> second = TagNumbers();
  ASSERT_EQ(second.size(), first.size());
  EXPECT_EQ(second.front(), first.back() + 1);
  EXPECT_EQ(second.back() - second.front(), first.back() - first.front());
}

// Units beyond the tree's bound push the oldest pictures out: the view then holds at most
// the bound, its first picture item counting what left, and it shows what the tree holds.
TEST_F(WindowBoundsTest, HeaderInfoKeepsABoundedWindowOfNalUnits) {
  ASSERT_TRUE(window().OpenStream(DataPath("window/playback.264"), 0));
  const HeaderTree& tree = headers().headerTree(HeaderTab::kNal);
  ASSERT_EQ(tree.size(), 1u);  // the root, holding the pictures
  const std::string last = tree[0].children.back().text;
  int picture = 0;
  ASSERT_EQ(std::sscanf(last.c_str(), "Pic %d", &picture), 1) << last;
  const int64_t start = 1 << 30;  // beyond every unit of the stream
  const int units = NalTree::kMaxListedUnits + 2500;
  for (int i = 0; i < units; ++i) {
    NalEvent e;
    e.nalUnitType = i % 5 == 0 ? 5 : 1;
    e.length = 10;
    e.endPosition = start + 10 * int64_t{i + 1};
    e.pictureNumber = picture + 1 + i / 5;
    e.newPicture = i % 5 == 0;
    headers().AddNalEvent(e);
  }
  QTreeWidget* view = headers().tree(HeaderTab::kNal);
  ASSERT_EQ(view->topLevelItemCount(), 1);
  const QTreeWidgetItem* root = view->topLevelItem(0);
  ASSERT_EQ(root->childCount(), static_cast<int>(tree[0].children.size()));
  const std::string first = root->child(0)->text(0).toStdString();
  long long omitted = 0;
  ASSERT_EQ(std::sscanf(first.c_str(), "\u2026 %lld earlier NAL units not listed", &omitted), 1)
      << first;
  int listed = 0;
  for (int i = 1; i < root->childCount(); ++i) {
    EXPECT_EQ(root->child(i)->text(0).toStdString(), tree[0].children[static_cast<size_t>(i)].text);
    listed += root->child(i)->childCount();
  }
  EXPECT_LE(listed, NalTree::kMaxListedUnits);
  EXPECT_GT(listed, NalTree::kMaxListedUnits / 2);
  EXPECT_GE(omitted + listed, units);  // every unit is listed or counted
  // The last unit fed is the last one shown.
  const QTreeWidgetItem* newest = root->child(root->childCount() - 1);
  EXPECT_NE(newest->child(newest->childCount() - 1)
                ->text(0)
                .toStdString()
                .find(std::to_string(start + 10 * int64_t{units} - 10)),
            std::string::npos);
}

}  // namespace
}  // namespace kelo
