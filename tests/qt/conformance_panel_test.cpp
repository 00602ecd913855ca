// The conformance panel: a verification in the background, its rows going to their pictures,
// the buffer chart, and closing the stream while it runs.
#include "ui/qt/conformance_panel.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <iterator>
#include <vector>

#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

class ConformancePanelTest : public ::testing::Test, public WindowFixture {
 protected:
  ConformancePanel& panel() { return *window().conformancePanel(); }
  // Runs one verification to its end. The signal is connected before Verify() starts the work, so
  // an early finish is not missed, and WaitFor's result is returned for the caller to assert.
  bool Verified() {
    bool done = false;
    QObject::connect(&panel(), &ConformancePanel::finished, [&] { done = true; });
    panel().Verify();
    return WaitFor([&] { return done; }, 20000);
  }
};

TEST_F(ConformancePanelTest, ConformingStreamShowsItsBufferAndNoRow) {
  ASSERT_TRUE(window().OpenStream(DataPath("verify/hrd_cbr.264"), 0));
  ASSERT_TRUE(Verified());
  EXPECT_TRUE(panel().verdict().startsWith("Conforms: 30 access units"))
      << panel().verdict().toStdString();
  EXPECT_EQ(panel().table()->rowCount(), 0);
  // The chart's trace holds one point for each of the 30 access units in the verdict.
  const CpbTrace* trace = panel().chart()->trace();
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->points.size(), 30u);
  EXPECT_TRUE(trace->schedule.cbr);
}

TEST_F(ConformancePanelTest, ARowGoesToItsPicture) {
  // 4x4 partitions at level 3.1 break its limit of vectors per two macroblocks.
  std::ifstream in(DataPath("verify/p4x4.264"), std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Finds the first sequence parameter set: a 00 00 01 start code followed by a header byte whose
  // low five bits are 7. The level byte comes three bytes after that header, behind the profile
  // and constraint bytes.
  for (size_t i = 0; i + 4 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 7) {
      bytes[i + 6] = 31;  // level 3.1: 16 vectors per two macroblocks
      break;
    }
  const std::string path = TempPath("level31.264");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before OpenStream reads it.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(window().OpenStream(path, 0));
  ASSERT_TRUE(Verified());
  EXPECT_TRUE(panel().verdict().startsWith("Does not conform"));
  QTableWidget* table = panel().table();
  ASSERT_GT(table->rowCount(), 0);
  const int last = table->rowCount() - 1;
  const int number = table->item(last, 0)->data(Qt::UserRole).toInt();
  // A newly opened stream stands at picture 1, so a row for that picture would pass without the
  // click doing anything.
  ASSERT_GT(number, 1);
  // visualItemRect gives viewport coordinates, so the row must be scrolled into view first or the
  // click would land outside the visible table.
  table->scrollToItem(table->item(last, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualItemRect(table->item(last, 0)).center());
  EXPECT_TRUE(WaitFor([&] { return window().state().currentPicture == number; }))
      << window().state().currentPicture << " vs " << number;
}

// Closes right after starting, without waiting for finished, and expects the panel to be empty at
// once.
TEST_F(ConformancePanelTest, ClosingTheStreamStopsTheVerification) {
  ASSERT_TRUE(window().OpenStream(DataPath("verify/hrd_vbr.264"), 0));
  panel().Verify();
  window().CloseStream();
  EXPECT_EQ(panel().table()->rowCount(), 0);
  EXPECT_TRUE(panel().verdict().isEmpty());
  QTest::qWait(50);  // a late result would arrive here
  // Checked again because qWait runs the event loop, where a result queued before the close could
  // still be delivered and fill in the verdict.
  EXPECT_TRUE(panel().verdict().isEmpty());
}

}  // namespace
}  // namespace kelo
