// The Damage Map on a transport stream with two packets cut from the slice of its first
// picture: the macroblocks the loss damaged (concealed or erroneous) are tinted red in the
// picture, the others keep their colours, the legend names the tint, and a picture the loss
// did not reach is not tinted.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "containers/file_kind.h"
#include "engine/accessors.h"
#include "kelo_utils.h"
#include "ui/qt/commands.h"
#include "ui/qt/legend_panel.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

class DamageMapTest : public ::testing::Test, public WindowFixture {
 protected:
  QImage Frame() { return DISP_GetSurface(window().display(), kDispFrame)->copy(); }
  // The pixel at the centre of every damaged macroblock is tinted red from `plain` to `tinted`
  // (its red halfway to 255, green and blue kept); every other one is left as it was.
  void ExpectTints(const QImage& plain, const QImage& tinted, const std::vector<bool>& damaged) {
    const AnalysisSession* s = window().controller().session();
    const PictureRecord* r = s->current();
    const int columns = r->picture->picWidthInMbs;
    for (size_t address = 0; address < damaged.size(); ++address) {
      const int x = static_cast<int>(address) % columns * 16 + 8;
      const int y = static_cast<int>(address) / columns * 16 + 8;
      const QRgb before = plain.pixel(x, y), after = tinted.pixel(x, y);
      if (damaged[address]) {
        EXPECT_EQ(qRed(after), (qRed(before) + 255) / 2) << address;
        EXPECT_EQ(qGreen(after), qGreen(before)) << address;
        EXPECT_EQ(qBlue(after), qBlue(before)) << address;
      } else {
        EXPECT_EQ(after, before) << address;
      }
    }
  }
};

TEST_F(DamageMapTest, TintsTheMacroblocksALossDamaged) {
  // Packets 10 and 11 lie inside the IDR slice of the first picture (packets 7 to 14).
  std::ifstream in(DataPath("containers/plain.ts"), std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 12u * 188);
  bytes.erase(10 * 188, 2 * 188);
  const std::string cut = TempPath("cut.ts");
  std::ofstream(cut, std::ios::binary) << bytes;
  ASSERT_TRUE(window().OpenFileOfKind(cut, FileKind::kTransportStream, "", false));
  ASSERT_EQ(window().state().currentPicture, 1);

  const PictureAnalysis& analysis = *window().controller().session()->current()->analysis;
  std::vector<bool> damaged;
  for (const MbRecord& mb : analysis.mbRecords) damaged.push_back(mb.sliceNum < 0 || mb.errFlag);
  const auto count = std::count(damaged.begin(), damaged.end(), true);
  ASSERT_GT(count, 0);
  ASSERT_LT(count, static_cast<long>(damaged.size()));

  const QImage plain = Frame();
  window().action(kCmdDamageMap)->trigger();
  ASSERT_TRUE(window().action(kCmdDamageMap)->isChecked());
  ExpectTints(plain, Frame(), damaged);
  EXPECT_TRUE(window().legend()->text().contains("loss event damaged"))
      << window().legend()->text().toStdString();

  // The next picture was not hit: nothing is tinted.
  StepCommand(kCmdStepForward);
  ASSERT_EQ(window().state().currentPicture, 2);
  const QImage next = Frame();
  window().action(kCmdDamageMap)->trigger();
  ASSERT_FALSE(window().action(kCmdDamageMap)->isChecked());
  EXPECT_EQ(Frame(), next);
}

}  // namespace
}  // namespace kelo
