// A/B Compare: a second stream, or a YUV file of a stated size and format, beside the open
// one. The panel shows the picture of B that goes with the current picture (the same display
// number, or the nearest one with the same picture order count) side by side with it or as
// their difference, the PSNR of the pair and a map of the macroblocks that differ, and finds
// the first divergence of the two inputs.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/session.h"
#include "records/position_record.h"
#include "ui/text/picture_compare.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kelo {

class MainWindow;

class ComparePanel final : public QWidget {
  Q_OBJECT

 public:
  enum Alignment : int { kByDisplayNumber = 0, kByPoc = 1 };
  enum Mode : int { kSideBySide = 0, kDifference = 1 };
  // B's pictures are searched this far from A's display number for a POC.
  static constexpr int kPocSearchRange = 32;

  explicit ComparePanel(MainWindow& window);
  ~ComparePanel() override;

  // B as an Annex B (kind 0) or RTP (1) stream, or as YUV frames (formatCode as in
  // PictureView). False, with the reason in the result line, when it cannot be opened.
  bool OpenStreamB(const std::string& path, int kind);
  bool OpenYuvB(const std::string& path, int width, int height, int formatCode);
  void CloseB();
  // Shows the pair of the current picture.
  void Refresh();
  // Compares A and B from their first pictures to the first picture that differs, then goes
  // there and selects the first macroblock that differs.
  void FindFirstDivergence();

  QComboBox* alignment() const { return alignment_; }
  QComboBox* mode() const { return mode_; }
  const QImage& image() const { return image_; }
  QString pairText() const;
  QString psnrText() const;
  QString resultText() const;
  // B's output number shown with the current picture (0: none).
  int pictureB() const { return pictureB_; }
  // The macroblocks of the pair that differ (row by row), empty without a pair of one size.
  const std::vector<uint64_t>& differences() const { return differences_; }

 private:
  void ChooseB();
  // Makes B's picture `number` current; false when B has no such picture.
  bool GoToB(int number);
  std::optional<int> PocOfB(int number);
  // B's picture for the current picture of A, 0 when there is none.
  int MatchingB(int numberA, int pocA);
  PictureView ViewB();
  // The pair in colour: side by side, or their difference (A - B of each component, amplified
  // eight times around the middle value: equal samples show as neutral grey).
  void Render(const PictureView& a, const PictureView& b);

  // The planes of the difference of a pair.
  struct DifferencePicture {
    std::vector<Sample> luma, chroma[2];
    PictureView Of(const PictureView& a, const PictureView& b);
  };

  MainWindow& window_;
  QComboBox* alignment_;
  QComboBox* mode_;
  QPushButton* divergence_;
  QLabel* pathB_;
  QLabel* view_;
  QLabel* pair_;
  QLabel* psnr_;
  QLabel* result_;
  QImage image_;

  // B as a stream: its session without a worker, the records to step back to, its POCs.
  std::string pathOfB_;
  int kindB_ = 0;
  std::unique_ptr<AnalysisSession> streamB_;
  std::vector<PositionRecord> resumeB_;
  std::vector<std::optional<int>> pocB_;
  int countB_ = -1;  // B's pictures once its end was reached
  // B as YUV frames.
  std::unique_ptr<YuvFrames> yuvB_;
  int pictureB_ = 0;
  std::vector<uint64_t> differences_;
  DifferencePicture differencePicture_;
  bool busy_ = false;
};

}  // namespace kelo
