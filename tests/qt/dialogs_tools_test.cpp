// The tools of the information dialogs: the header tree and macroblock information dumps with
// their dialog and messages, MB Search marking and counting, "Analyze File", the ISDB-T
// one-segment check and the container structure view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "containers/file_kind.h"
#include "engine/accessors.h"
#include "ui/qt/commands.h"
#include "ui/qt/container_view_dialog.h"
#include "ui/qt/dump_type_dialog.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/qt/mb_search_dialog.h"
#include "ui/qt/summary_dialog.h"
#include "ui/text/header_trees.h"
#include "ui/text/mb_dump.h"
#include "ui/text/mb_search.h"
#include "ui/text/oneseg_check.h"
#include "ui/text/stats_file.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

// Built before main runs; the same path opens the window and is passed to the command-line tool in
// the analysis test, so both read one stream.
const std::string kStream = DataPath("window/playback.264");  // 176x144, 24 pictures

// The bytes come back unchanged, line ends included. A file that cannot be opened gives an empty
// string, so a comparison with non-empty text also catches a file that was not written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The modal windows of one command, answered in turn: a file type dialog gets its path and
// kind, a message box is recorded and answered with `button` (Yes for questions).
class Answers {
 public:
  // Kept for the DumpTypeDialog that Poll meets later, so it has to be called before the command
  // runs; without it the dialog gets an empty path and kind 0.
  void FillDumpDialog(const std::string& path, int kind) {
    path_ = QString::fromStdString(path);
    kind_ = kind;
  }
  // Answers the next `windows` modal windows.
  void Arm(int windows = 1, QMessageBox::StandardButton button = QMessageBox::Yes) {
    // Arm has to come before the command: the modal window blocks the caller, and the timer
    // started here fires inside that window's own event loop. With 5 ms between shots, 400 repeats
    // give a command about two seconds to bring up its windows.
    left_ = windows;
    button_ = button;
    Poll(400);
  }
  QStringList titles, texts;

 private:
  // Each shot looks at the active modal window, records it if it is new, answers it by its kind
  // and then decides whether to schedule another shot with one attempt less.
  void Poll(int attempts) {
    // Timers end with the object (guard_).
    QTimer::singleShot(5, &guard_, [this, attempts] {
      QWidget* modal = QApplication::activeModalWidget();
      // An answered window can still be the active one at the next shot. Without this test it
      // would be recorded twice and use up the answer meant for the window after it.
      const bool seen = modal != nullptr && modal == answered_;  // answered, still closing
      if (modal != nullptr && !seen) {
        answered_ = modal;
        --left_;
        titles << modal->windowTitle();
        // Titles are taken from each new window but texts from message boxes alone, so the two
        // lists can differ in length: a type dialog followed by a message gives two titles and one
        // text.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) texts << box->text();
      }
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QAbstractButton* chosen = box->button(button_);
        // A box without the wanted button, such as a plain message when Yes is armed, is answered
        // with OK; one with neither button is closed by accept().
        if (chosen == nullptr) chosen = box->button(QMessageBox::Ok);
        if (chosen != nullptr)
          chosen->click();
        else
          box->accept();
      } else if (auto* dialog = qobject_cast<DumpTypeDialog*>(modal)) {
        dialog->SetPath(path_);
        dialog->SetKind(kind_);
        dialog->accept();
      }
      // After the last answer left_ is 0, but modal still equals answered_, so shots go on until
      // that window has gone. With no modal window they go on just while answers are outstanding.
      // Both branches use up attempts, so polling ends even if a window never comes.
      if ((left_ > 0 || modal == answered_) && modal != nullptr && attempts > 0)
        Poll(attempts - 1);
      else if (left_ > 0 && attempts > 0)
        Poll(attempts - 1);
    });
  }
  QObject guard_;
  // A QPointer turns null when the window is destroyed, so a later window created at the same
  // address is not mistaken for the answered one.
  QPointer<QWidget> answered_;
  QString path_;
  int kind_ = 0;
  // Windows still to be answered; it falls by one for each new window, not for each shot.
  int left_ = 0;
  QMessageBox::StandardButton button_ = QMessageBox::Yes;
};

class DialogsToolsTest : public ::testing::Test, public WindowFixture {
 protected:
  // Not part of SetUp, because one test first needs the window without a stream. A failed ASSERT
  // here leaves this helper but does not stop the calling test.
  void Open() { ASSERT_TRUE(window().OpenStream(kStream, 0)); }
  const ViewerState& state() { return window().state(); }
  template <typename Dialog>
  Dialog* Find(InfoDialog which) {
    // The cast gives null if the dialog is of another class, and the tests use the result
    // unchecked, so Dialog must match the InfoDialog value.
    return qobject_cast<Dialog*>(window().infoDialog(which));
  }
};

TEST_F(DialogsToolsTest, HeaderDumpWritesTheChosenTreeNotTheVisibleOne) {
  Open();
  auto* headers = Find<HeaderInfoDialog>(InfoDialog::kHeaderInfo);
  headers->tabs()->setCurrentIndex(1);  // "SPS" visible
  const std::string path = TempPath("sei_tree.txt");
  Answers answers;
  answers.FillDumpDialog(path, 3);  // "SEI Tree"
  // Two windows: the type dialog, then the message that the dump is done.
  answers.Arm(2);
  window().RunCommand(kCmdDumpHeaderTree);
  ASSERT_EQ(answers.titles, QStringList({"Select Header Info Type", "H264Kelo"}));
  EXPECT_EQ(answers.texts.value(0), "Info Dump Done.");
  EXPECT_EQ(ReadFile(path), DumpTree(headers->headerTree(HeaderTab::kSei)));

  const std::string sps = TempPath("sps_tree.txt");
  // Called directly, so no dialog appears and nothing needs arming; the 1 picks the SPS tree.
  headers->DumpCurrentTree(sps, 1);
  EXPECT_EQ(ReadFile(sps),
            DumpTree(ShowSpsTree(*EngineGetParameterSets(window().controller().session()))));
  // Guards against the comparison above passing with two empty texts.
  EXPECT_NE(ReadFile(sps).find("SequenceParameterSet"), std::string::npos);
}

TEST_F(DialogsToolsTest, DumpsReportWhatIsMissing) {
  {
    // This block has to run before Open(), while the window has no stream.
    Answers noStream;
    noStream.Arm();
    window().RunCommand(kCmdDumpHeaderTree);
    EXPECT_EQ(noStream.texts, QStringList({"Please open a h.264/avc file first."}));
  }

  Open();
  {
    Answers unwritable;
    unwritable.FillDumpDialog("/nonexistent-dir/tree.txt", 0);
    unwritable.Arm(2);
    window().RunCommand(kCmdDumpHeaderTree);
    // Title 0 belongs to the type dialog, title 1 to the failure message. value() gives an empty
    // string if the second window never came, so the check fails instead of reading past the list.
    EXPECT_EQ(unwritable.titles.value(1), "Failed to open MB Info dump file");
  }

  // OK with an empty path warns and keeps the dialog open.
  DumpTypeDialog dialog("Select Dump Info Type", MbDumpKindTexts(), &window());
  Answers warning;
  warning.Arm();
  // This call returns once the armed timer has answered the warning, so the lists can be checked
  // straight after it.
  dialog.accept();
  EXPECT_EQ(warning.titles, QStringList({"Warning"}));
  EXPECT_EQ(warning.texts, QStringList({"No File Selected, please Select a file"}));
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(DialogsToolsTest, MbDumpAppendsEveryPictureOfAPlaybackStep) {
  Open();
  const std::string path = TempPath("mb_dump.txt");
  Answers answers;
  answers.FillDumpDialog(path, static_cast<int>(MbDumpKind::kResidual));
  answers.Arm();
  window().RunCommand(kCmdStartMbDump);
  ASSERT_EQ(answers.titles.value(0), "Select Dump Info Type");
  auto* summary = Find<SummaryDialog>(InfoDialog::kSummary);
  summary->tabs()->setCurrentIndex(1);
  EXPECT_NE(summary->text().find("Info Dump to File\t: " + path), std::string::npos);

  std::string expected;
  for (int step = 0; step < 2; ++step) {
    // The expected text is collected after each step from the picture then shown. Picture 1 was on
    // screen when the dump started and is not part of it; the two steps add pictures 2 and 3.
    StepCommand(kCmdStepForward);
    expected += MbDumpPictureText(window().controller().session(), 0, MbDumpKind::kResidual,
                                  state().currentPicture);
  }
  window().RunCommand(kCmdEndMbDump);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_NE(expected.find("Frame=3 "), std::string::npos);
  // The summary names the dump file while the dump runs and drops the line once it has ended.
  EXPECT_EQ(summary->text().find("Info Dump to File"), std::string::npos);
}

TEST_F(DialogsToolsTest, MbSearchMarksAndCountsLikeTheHeadlessSearch) {
  Open();
  StepCommand(kCmdStepForward);
  auto* search = Find<MbSearchDialog>(InfoDialog::kMbSearch);
  window().RunCommand(kCmdMbSearch);
  ASSERT_TRUE(search->isVisible());
  // The category is set first because the operator list depends on it: six entries by value, one
  // by mb group. The indices set below count within the chosen category.
  search->category()->setCurrentIndex(1);  // "by value"
  EXPECT_TRUE(search->number()->isEnabled());
  EXPECT_EQ(search->op()->count(), 6);
  search->value()->setCurrentIndex(1);  // "mb qp"
  search->op()->setCurrentIndex(5);     // "Nr_of_larger_than"
  search->number()->setText("26");
  search->markOut()->setChecked(true);
  search->Search();

  MbSearch settings = search->settings();
  // A separate mask of the same size, so the headless search leaves the window's marks alone and
  // the two can be compared entry by entry.
  std::vector<uint8_t> mask(state().mbMask.size());
  const MbSearchResult expected = RunMbSearch(window().controller().session(), state().fieldSel,
                                              state().currentPicture, settings, mask);
  EXPECT_EQ(search->result()->text().toStdString(), expected.text);
  EXPECT_EQ(state().mbMask, mask);
  EXPECT_EQ(search->settings().number, 26);
  EXPECT_EQ(search->settings().searchPicture, state().currentPicture);

  // Locate_it of a type that occurs selects its first macroblock.
  search->category()->setCurrentIndex(2);  // "by mb group"
  EXPECT_FALSE(search->number()->isEnabled());
  EXPECT_EQ(search->op()->count(), 1);
  search->category()->setCurrentIndex(1);
  search->value()->setCurrentIndex(0);  // "mb bits"
  search->op()->setCurrentIndex(2);     // "Max"
  search->Search();
  EXPECT_EQ(search->result()->text().left(12), "max mb bits:");
  // "Max" marks a single macroblock, unlike the counting search before it.
  EXPECT_EQ(std::count(state().mbMask.begin(), state().mbMask.end(), kMbMaskFound), 1);

  // "Pb && Search" steps forward and searches the new picture.
  const int before = state().currentPicture;
  search->StepAndSearch();
  // The step may finish through the event loop, so the test waits for the picture number before it
  // looks at the result.
  ASSERT_TRUE(WaitFor([&] { return state().currentPicture == before + 1; }));
  EXPECT_EQ(search->settings().searchPicture, before + 1);
  EXPECT_EQ(search->result()->text().left(12), "max mb bits:");
  // A plain step clears the result.
  StepCommand(kCmdStepForward);
  EXPECT_TRUE(search->result()->text().isEmpty());

  // A step by the keyboard clears the marks too, before the new picture is drawn with them.
  search->Search();
  // Makes sure there is a mark to clear; otherwise the check after the key press would prove
  // nothing.
  ASSERT_EQ(std::count(state().mbMask.begin(), state().mbMask.end(), kMbMaskFound), 1);
  const int shown = state().currentPicture;
  QTest::keyClick(&window(), Qt::Key_Right, Qt::ControlModifier);
  WaitFor([&] { return state().currentPicture == shown + 1; });
  ASSERT_EQ(state().currentPicture, shown + 1);
  // 0xFF is the value of an unmarked entry, so a cleared mask holds it in all its places.
  EXPECT_EQ(std::count(state().mbMask.begin(), state().mbMask.end(), 0xFF),
            static_cast<std::ptrdiff_t>(state().mbMask.size()));
  EXPECT_TRUE(search->result()->text().isEmpty());
}

TEST_F(DialogsToolsTest, AnalyzeFileWritesTheStatsLinesAndReturnsToTheStart) {
  Open();
  // Moves to picture 4, so that ending at picture 1 shows a real return to the start.
  for (int step = 0; step < 3; ++step) StepCommand(kCmdStepForward);
  const std::string path = TempPath("stats.txt");
  auto* summary = Find<SummaryDialog>(InfoDialog::kSummary);
  Answers answers;
  answers.Arm();
  summary->AnalyzeFile(QString::fromStdString(path));
  EXPECT_EQ(answers.titles.value(0), "H264Kelo");
  const std::string lines = ReadFile(path);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 24);
  // Searching backwards from position 0 can match at the very start alone, which makes this a
  // prefix test.
  EXPECT_EQ(lines.rfind("frame No:   1, ", 0), 0u);
  EXPECT_EQ(state().currentPicture, 1);
  // The parallel statistics pass writes what the batch tool's `stats` writes.
  const std::string cli = TempPath("cli.txt");
  ASSERT_EQ(std::system((std::string(KELO_CLI_PATH) + " stats " + kStream + " -o " + cli).c_str()),
            0);
  EXPECT_EQ(lines, ReadFile(cli));

  // Once analysed, the command does nothing more.
  const std::string again = TempPath("again.txt");
  Answers second;
  // Armed in case a question does appear, which would otherwise block the test; shots still
  // pending end with the object.
  second.Arm();
  summary->AnalyzeFile(QString::fromStdString(again));
  EXPECT_FALSE(std::ifstream(again).good());
}

TEST_F(DialogsToolsTest, OneSegCheckShowsTheResultOfThePicture) {
  Open();
  Answers answers;
  answers.Arm();
  window().RunCommand(kCmdOneSegCheck);
  const OneSegResult expected = CheckOneSeg(window().controller().session(), state().fieldSel);
  EXPECT_EQ(answers.titles, QStringList({expected.caption()}));
  EXPECT_EQ(answers.texts, QStringList({QString::fromStdString(expected.text)}));
  EXPECT_FALSE(expected.passed());  // a 176x144 stream is no one-segment stream
}

struct ContainerCase {
  const char* name;
  const char* file;
  FileKind kind;
  // The view's choices in order: entry 0 is compared with the structure file, entry 1 with the PES
  // file.
  QStringList entries;
};

class ContainerViewTest : public ::testing::TestWithParam<ContainerCase>, public WindowFixture {};

const ContainerCase kContainers[] = {
    {"Mp4", "containers/plain.mp4", FileKind::kMp4, {"MP4 Box"}},
    {"Ts", "containers/plain.ts", FileKind::kTransportStream, {"transport packet", "PES packet"}},
    {"Mkv", "containers/plain.mkv", FileKind::kMatroska, {"MKV Element"}},
};

// The first line of a structure file without its leading tabs.
std::string FirstItem(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  // A line that is empty or all tabs is returned whole, since substr() throws when given npos as
  // its start.
  return line.substr(
      line.find_first_not_of('\t') == std::string::npos ? 0 : line.find_first_not_of('\t'));
}

TEST_P(ContainerViewTest, ShowsTheStructureFilesOfAConversionWithSyntaxParsing) {
  const ContainerCase& c = GetParam();
  // The last argument turns syntax parsing on, which the structure view depends on; the next test
  // passes false and gets an error box.
  ASSERT_TRUE(window().OpenFileOfKind(DataPath(c.file), c.kind, TempPath("out.264"), true));
  window().RunCommand(kCmdContainerStructure);
  auto* view =
      qobject_cast<ContainerViewDialog*>(window().infoDialog(InfoDialog::kContainerStructure));
  ASSERT_TRUE(view->isVisible());
  QStringList entries;
  for (int i = 0; i < view->entries()->count(); ++i) entries << view->entries()->itemText(i);
  EXPECT_EQ(entries, c.entries);
  for (int entry = 0; entry < entries.size(); ++entry) {
    view->ChooseEntry(entry);
    const std::string path = entry == 1 ? PesFilePath() : StructureFilePath();
    // Stops here on an empty tree, where topLevelItem(0) would be null.
    ASSERT_GT(view->tree()->topLevelItemCount(), 0) << entry;
    EXPECT_EQ(view->tree()->topLevelItem(0)->text(0).toStdString(), FirstItem(path));
    EXPECT_GT(view->tree()->topLevelItem(0)->childCount(), 0) << "fields nested under the root";
  }
  window().CloseStream();
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(view->tree()->topLevelItemCount(), 0);
}

TEST_P(ContainerViewTest, SaysSoWhenSyntaxParsingWasOff) {
  ASSERT_TRUE(window().OpenFileOfKind(DataPath(GetParam().file), GetParam().kind,
                                      TempPath("out.264"), false));
  Answers answers;
  answers.Arm();
  window().RunCommand(kCmdContainerStructure);
  EXPECT_EQ(answers.titles, QStringList({"Error"}));
  EXPECT_EQ(answers.texts,
            QStringList({"Syntax file not available, Please re-open the original file "
                         "with syntax parsing enabled"}));
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerViewTest, ::testing::ValuesIn(kContainers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogsToolsTest, ContainerViewNeedsAContainer) {
  Open();
  Answers answers;
  answers.Arm();
  window().RunCommand(kCmdContainerStructure);
  EXPECT_EQ(answers.texts,
            QStringList({"Please open a mpeg2 ts file, mp4/3gp, flv/f4v or mkv file."}));
}

TEST(StructureTree, NestsByTabsUpToTheLineLimit) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/structure.txt").toStdString();
  {
    // The inner scope closes the file, so its seven lines are written out before the tree is read.
    std::ofstream out(path);
    out << "root\n\tchild\n\t\tgrandchild\n"
        << std::string(12, '\t') << "deep\n"
        << "\t\t\t\t\t\t\t\t\tnine\n"
        << std::string(12, '\t') << "deeper\nsecond root\n";
  }
  QTreeWidget tree;
  bool opened = false;
  EXPECT_TRUE(ReadStructureTree(path, 100, &tree, &opened));
  EXPECT_TRUE(opened);
  // The roots are "root", "deep", "nine" and "second root". Twelve tabs count as one level below
  // depth 9, so "deep" comes too early for a parent while "deeper" finds "nine".
  ASSERT_EQ(tree.topLevelItemCount(), 4);  // "deep" finds no depth-9 item: a root with its tabs
  EXPECT_EQ(tree.topLevelItem(0)->child(0)->child(0)->text(0), "grandchild");
  EXPECT_EQ(tree.topLevelItem(1)->text(0), QString(12, '\t') + "deep");
  // "nine" has no depth-8 parent and becomes a root; "deeper" goes under it with its tabs.
  EXPECT_EQ(tree.topLevelItem(2)->text(0), "nine");
  EXPECT_EQ(tree.topLevelItem(2)->child(0)->text(0), QString(12, '\t') + "deeper");

  EXPECT_FALSE(ReadStructureTree(path, 3, &tree, &opened));  // more lines than the limit
  // The call returns false but still replaces the old four roots with the first three lines:
  // "root" with its child and grandchild.
  EXPECT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_FALSE(ReadStructureTree(dir.path().toStdString() + "/missing.txt", 3, &tree, &opened));
  // Both failures return false; opened tells a missing file from one that was cut at the limit.
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace kelo
