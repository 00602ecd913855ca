// Which pictures the dump and the tools see. The macroblock dump appends every picture a
// playback step shows (forward, back, fast forward, decoding order) and none of those decoded
// again unseen during a step back; the stream's tool list counts every picture a step reaches,
// shown or not; "Analyze File" lists every picture once in either order; "Pb && Search"
// searches the picture it stepped to; a picture decoded again after a step back gives the
// ISDB-T check and SEI tree of its first decoding.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <regex>
#include <sstream>

#include "engine/accessors.h"
#include "tests/support/external_tools.h"
#include "ui/qt/commands.h"
#include "ui/qt/dump_type_dialog.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/qt/info_text_dialog.h"
#include "ui/qt/mb_search_dialog.h"
#include "ui/qt/summary_dialog.h"
#include "ui/text/header_trees.h"
#include "ui/text/mb_dump.h"
#include "ui/text/mb_search.h"
#include "ui/text/oneseg_check.h"
#include "ui/text/summary_text.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::ModalAnswer;
using testing_window::WindowFixture;

constexpr int kLongGopPictures = 30;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The numbers after `prefix` in a text, in order ("Frame=" of the dump, "frame No: " of the
// statistics lines).
std::vector<int> NumbersAfter(const std::string& text, const std::string& prefix) {
  std::vector<int> numbers;
  const std::regex pattern(prefix + " *([0-9]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stoi((*it)[1]));
  return numbers;
}

std::vector<int> OneTo(int n) {
  std::vector<int> numbers(static_cast<size_t>(n));
  std::iota(numbers.begin(), numbers.end(), 1);
  return numbers;
}

class DialogsCoverageTest : public ::testing::Test, public WindowFixture {
 protected:
  const ViewerState& state() { return window().state(); }
  const AnalysisSession* session() { return window().controller().session(); }
  template <typename Dialog>
  Dialog* Find(InfoDialog which) {
    return qobject_cast<Dialog*>(window().infoDialog(which));
  }
  // 64x64, CAVLC, one IDR picture and two B pictures between references, with buffering
  // period and picture timing SEI messages: the ring keeps only the newest pictures, so a few
  // steps back decode again from the start without showing what they decode.
  std::string LongGopStream() {
    const std::string out = TempPath("long_gop.264");
    const std::string make =
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x64:rate=25 -frames:v " +
        std::to_string(kLongGopPictures) +
        " -f rawvideo -pix_fmt yuv420p - | x264 --quiet --no-progress --threads 1 --no-cabac "
        "--input-res 64x64 --fps 25 --keyint 250 --bframes 2 --b-adapt 0 --nal-hrd vbr "
        "--vbv-maxrate 300 --vbv-bufsize 300 -o " +
        out + " - 2>/dev/null";
    EXPECT_TRUE(RunTool(make));
    return out;
  }
  // Steps back until a step back has to decode again; false when the ring always held the
  // picture.
  bool StepBackDecodingAgain(std::vector<int>* shown) {
    for (int step = 0; step < kLongGopPictures && state().currentPicture > 1; ++step) {
      const bool inRing = session()->ring().Find(state().currentPicture - 1, 0) != nullptr;
      StepCommand(kCmdStepBackward);
      shown->push_back(state().currentPicture);
      if (!inRing) return true;
    }
    return false;
  }
  void StartMbDump(const std::string& path) {
    ModalAnswer answer;
    answer.prepare = [&](QWidget* dialog) {
      auto* types = qobject_cast<DumpTypeDialog*>(dialog);
      ASSERT_NE(types, nullptr);
      types->SetPath(QString::fromStdString(path));
      types->SetKind(static_cast<int>(MbDumpKind::kPredInfo));
    };
    answer.Arm();
    window().RunCommand(kCmdStartMbDump);
    ASSERT_EQ(answer.title, "Select Dump Info Type");
  }
  // "Analyze File" into `path`, its question answered Yes.
  void AnalyzeFile(const std::string& path) {
    ModalAnswer question;
    question.prepare = [](QWidget* box) {
      qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
    };
    question.Arm();
    Find<SummaryDialog>(InfoDialog::kSummary)->AnalyzeFile(QString::fromStdString(path));
    ASSERT_EQ(question.title, "H264Kelo");
  }
};

TEST_F(DialogsCoverageTest, MbDumpHasEveryPictureAStepShowsAndNoneDecodedUnseen) {
  KELO_REQUIRE_TOOLS("ffmpeg", "x264");
  ASSERT_TRUE(window().OpenStream(LongGopStream(), 0));
  const std::string path = TempPath("dump.txt");
  StartMbDump(path);
  std::vector<int> shown;
  for (int picture = 2; picture <= 4; ++picture) {
    StepCommand(kCmdStepForward);
    shown.push_back(state().currentPicture);
  }
  StepCommand(kCmdStepBackward);  // served from the ring
  shown.push_back(state().currentPicture);
  for (int step = 0; step < kLongGopPictures && state().currentPicture < 24; ++step) {
    StepCommand(kCmdStepForward);
    shown.push_back(state().currentPicture);
  }
  ASSERT_TRUE(StepBackDecodingAgain(&shown));
  const int before = state().currentPicture;
  window().RunCommand(kCmdFastForward);
  ASSERT_TRUE(WaitFor([&] { return state().currentPicture >= before + 3; }));
  window().RunCommand(kCmdPause);
  for (int picture = before + 1; picture <= state().currentPicture; ++picture)
    shown.push_back(picture);
  window().action(kCmdDecodingOrder)->trigger();
  for (int step = 0; step < 3; ++step) {
    StepCommand(kCmdStepForward);
    shown.push_back(state().currentPicture);
  }
  window().RunCommand(kCmdEndMbDump);

  const std::string dump = ReadFile(path);
  EXPECT_EQ(NumbersAfter(dump, "Frame="), shown);
  // The texts are those of the pictures shown: the last one's ends the file.
  const std::string last = MbDumpPictureText(session(), 0, MbDumpKind::kPredInfo, shown.back());
  EXPECT_EQ(dump.substr(dump.size() - std::min(dump.size(), last.size())), last);
}

// playback.264 has IDR pictures at 1, 9 and 17: stepping back from 22 to 2 shows (and dumps)
// every picture once, also where a step back leaves an IDR picture for the pictures before it.
TEST_F(DialogsCoverageTest, StepsBackOverIdrPicturesShowAndDumpEveryPicture) {
  ASSERT_TRUE(window().OpenStream(DataPath("window/playback.264"), 0));
  while (state().currentPicture < 22) ASSERT_GT(window().Step(true), 0);
  const std::string path = TempPath("dump.txt");
  StartMbDump(path);
  std::vector<int> shown;
  while (state().currentPicture > 1 && shown.size() < 24) {
    window().StepBack();
    shown.push_back(state().currentPicture);
  }
  window().RunCommand(kCmdEndMbDump);
  std::vector<int> expected = OneTo(21);  // 21 down to 1
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(NumbersAfter(ReadFile(path), "Frame="), expected);
}

TEST_F(DialogsCoverageTest, StreamToolsCountEveryPictureReachedShownOrNot) {
  const std::string stream = DataPath("window/playback.264");
  uint32_t allTools = 0;
  {
    AnalysisSession all;
    ASSERT_NE(all.Open(stream, 0, "/dev/null"), 0);
    while (all.NextPicture() == 0)
      for (int fieldSel = 1; fieldSel <= 3; ++fieldSel)
        allTools |= EngineGetToolFlags(&all, fieldSel);
  }
  ASSERT_TRUE(window().OpenStream(stream, 0));
  auto* summary = Find<SummaryDialog>(InfoDialog::kSummary);
  summary->tabs()->setCurrentIndex(1);
  const std::string firstOnly = ToolListText(EngineGetToolFlags(session(), 1));
  ASSERT_NE(firstOnly, ToolListText(allTools));  // the I picture lacks the B slices
  EXPECT_NE(summary->text().find("untill now: " + firstOnly), std::string::npos);

  AnalyzeFile(TempPath("stats.txt"));  // every picture, none shown
  ASSERT_EQ(state().currentPicture, 1);
  summary->tabs()->setCurrentIndex(0);
  summary->tabs()->setCurrentIndex(1);
  const std::string text = summary->text();
  EXPECT_EQ(text.substr(text.find("untill now: ") + 12), ToolListText(allTools));
}

struct AnalyzeCase {
  const char* name;
  bool decodingOrder;
  int stepsFirst;  // steps forward before the command
};

const AnalyzeCase kAnalyzeCases[] = {
    {"DisplayOrderFromTheStart", false, 0},
    {"DisplayOrderAfterSteps", false, 5},
    {"DecodingOrder", true, 3},
};

class AnalyzeCoverageTest : public DialogsCoverageTest,
                            public ::testing::WithParamInterface<AnalyzeCase> {};

// playback.264: 24 pictures, IDR pictures every 8, B pictures. Every picture has its line once;
// in decoding order the lines follow the decoding order.
TEST_P(AnalyzeCoverageTest, ListsEveryPictureOnceAndReturnsToTheStart) {
  const std::string stream = DataPath("window/playback.264");
  std::vector<int> expected = OneTo(24);
  if (GetParam().decodingOrder) {
    AnalysisSession order;
    ASSERT_NE(order.Open(stream, 0, "/dev/null"), 0);
    order.SetOrderMode(1);
    expected.clear();
    while (order.NextPicture() == 0) expected.push_back(EngineGetCurrentNumber(&order));
    ASSERT_NE(expected, OneTo(24));
  }
  ASSERT_TRUE(window().OpenStream(stream, 0));
  if (GetParam().decodingOrder) window().action(kCmdDecodingOrder)->trigger();
  for (int step = 0; step < GetParam().stepsFirst; ++step) StepCommand(kCmdStepForward);
  const std::string path = TempPath("stats.txt");
  AnalyzeFile(path);
  EXPECT_EQ(NumbersAfter(ReadFile(path), "frame No:"), expected);
  EXPECT_EQ(state().currentPicture, 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, AnalyzeCoverageTest, ::testing::ValuesIn(kAnalyzeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In decoding order "Pb && Search" goes to the next picture in decoding order and searches it;
// at the end of the stream it searches the last picture again.
TEST_F(DialogsCoverageTest, PbAndSearchSearchesThePictureItStepsTo) {
  ASSERT_TRUE(window().OpenStream(DataPath("streams/cabac_b_pyramid.264"), 0));
  window().action(kCmdDecodingOrder)->trigger();
  auto* search = Find<MbSearchDialog>(InfoDialog::kMbSearch);
  window().RunCommand(kCmdMbSearch);
  search->category()->setCurrentIndex(2);  // "by mb group"
  search->value()->setCurrentIndex(6);     // "B MBs"
  std::vector<int> searched;
  for (int press = 0; press < 14; ++press) {
    search->ClearResult();
    search->StepAndSearch();
    ASSERT_TRUE(WaitFor([&] { return !search->result()->text().isEmpty(); })) << press;
    ASSERT_EQ(search->settings().searchPicture, state().currentPicture);
    MbSearch settings = search->settings();
    std::vector<uint8_t> mask(state().mbMask.size());
    EXPECT_EQ(
        search->result()->text().toStdString(),
        RunMbSearch(session(), state().fieldSel, state().currentPicture, settings, mask).text);
    searched.push_back(state().currentPicture);
  }
  std::vector<int> decodingOrder;
  {
    AnalysisSession order;
    ASSERT_NE(order.Open(DataPath("streams/cabac_b_pyramid.264"), 0, "/dev/null"), 0);
    order.SetOrderMode(1);
    while (order.NextPicture() == 0) decodingOrder.push_back(EngineGetCurrentNumber(&order));
  }
  ASSERT_LT(decodingOrder.size(), 15u);
  std::vector<int> expected(decodingOrder.begin() + 1, decodingOrder.end());
  expected.resize(14, decodingOrder.back());  // the end: the last picture again
  EXPECT_EQ(searched, expected);
  EXPECT_EQ(window().statusCaption(), "End of Stream");
}

// Stepping back far enough decodes the pictures again from the IDR picture; the picture then
// shown has the SEI values, ISDB-T check result and SEI tree of its first decoding.
TEST_F(DialogsCoverageTest, PictureDecodedAgainGivesTheCheckAndSeiTreeOfItsFirstDecoding) {
  KELO_REQUIRE_TOOLS("ffmpeg", "x264");
  ASSERT_TRUE(window().OpenStream(LongGopStream(), 0));
  auto* headers = Find<HeaderInfoDialog>(InfoDialog::kHeaderInfo);
  std::map<int, std::string> checks, seiTrees;
  std::map<int, int> present;
  for (int step = 0; step < kLongGopPictures && state().currentPicture < 24; ++step) {
    const int n = state().currentPicture;
    checks[n] = CheckOneSeg(session(), 0).text;
    seiTrees[n] = DumpTree(headers->headerTree(HeaderTab::kSei));
    present[n] = EngineGetSeiSummary(session(), 0)->present;
    StepCommand(kCmdStepForward);
  }
  EXPECT_EQ(present[1] & 3, 3);  // buffering period and picture timing
  std::vector<int> shown;
  ASSERT_TRUE(StepBackDecodingAgain(&shown));
  const int n = state().currentPicture;
  EXPECT_EQ(CheckOneSeg(session(), 0).text, checks[n]);
  EXPECT_EQ(EngineGetSeiSummary(session(), 0)->present, present[n]);
  EXPECT_EQ(DumpTree(headers->headerTree(HeaderTab::kSei)), seiTrees[n]);
  EXPECT_FALSE(seiTrees[n].empty());
}

}  // namespace
}  // namespace kelo
