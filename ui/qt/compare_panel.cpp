/*
 * Compares the main window's current picture (A) with a picture of a second input (B), which is
 * either a stream decoded in its own session or a raw YUV file. Opening B closes the previous one,
 * stores the new source and calls Refresh, which also runs when A's picture, the alignment or the
 * mode changes. Refresh finds B's picture number, moves B there, compares the two views and draws
 * the result. Stream B can be decoded only forwards, so GoToB records a resume position and POC
 * per picture, and these records must be dropped together with the stream.
 */
#include "ui/qt/compare_panel.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/accessors.h"
#include "engine/background.h"
#include "engine/picture_step.h"
#include "kelo_utils.h"
#include "ui/qt/main_window.h"
#include "ui/qt/wait_cursor.h"

namespace kelo {

namespace {

constexpr int kGap = 4;  // pixels between the two pictures side by side
const QColor kDifferentMb(255, 40, 40);

// Decides between the two kinds of B. The length test keeps the offset from wrapping and also
// rejects a name that is nothing but the suffix.
bool IsYuvPath(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".yuv") == 0;
}

// A plane without any error has an infinite PSNR, which is shown as a word instead of a number.
QString PsnrValue(double value) {
  return std::isinf(value) ? QString("inf") : QString::number(value, 'f', 2);
}

// The POC is the low 16 bits of numbers, read as signed: 0xFFFE becomes -2. The cast is what keeps
// negative POCs negative.
int PocOf(const PictureView& view) {
  return static_cast<int16_t>(view.numbers & 0xFFFF);
}

// One plane of the difference picture: A - B amplified eight times around the middle value.
void DifferenceSamples(const Sample* a, ptrdiff_t strideA, const Sample* b, ptrdiff_t strideB,
                       int width, int height, std::vector<Sample>& out) {
  // Equal samples give 128. A difference of 3 gives 152, while 16 would give 256 and is clamped to
  // 255, so differences beyond about 16 all look alike.
  out.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[static_cast<size_t>(y) * width + x] = static_cast<Sample>(
          std::clamp(128 + 8 * (int{a[y * strideA + x]} - int{b[y * strideB + x]}), 0, 255));
}

// The YUV file's size and format, asked with A's size and format proposed.
class YuvFormatDialog final : public QDialog {
 public:
  YuvFormatDialog(int width, int height, int formatCode, QWidget* parent)
      : QDialog(parent),
        width_(new QSpinBox(this)),
        height_(new QSpinBox(this)),
        format_(new QComboBox(this)) {
    setWindowTitle("YUV File Format");
    for (QSpinBox* box : {width_, height_}) {
      box->setRange(2, 16384);
      box->setSingleStep(2);
    }
    width_->setValue(width);
    height_->setValue(height);
    format_->addItems({"4:2:0", "4:2:2", "4:4:4", "4:0:0"});
    // The list index is the format code itself, so the items must keep this order. A code outside
    // 0 to 3 proposes the nearest end of the list.
    format_->setCurrentIndex(std::clamp(formatCode, 0, 3));
    auto* layout = new QFormLayout(this);
    layout->addRow("Width:", width_);
    layout->addRow("Height:", height_);
    layout->addRow("Format (8 bits):", format_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  }
  int width() const { return width_->value(); }
  int height() const { return height_->value(); }
  int formatCode() const { return format_->currentIndex(); }

 private:
  QSpinBox* width_;
  QSpinBox* height_;
  QComboBox* format_;
};

}  // namespace

// Fills the combo boxes before connecting them, because adding the first item changes the current
// index and would call Refresh on a half-built panel. The order of the items matters too: their
// indexes are compared with kByPoc, kByDisplayNumber and kSideBySide.
ComparePanel::ComparePanel(MainWindow& window)
    : QWidget(&window),
      window_(window),
      alignment_(new QComboBox(this)),
      mode_(new QComboBox(this)),
      divergence_(new QPushButton("First Divergence", this)),
      pathB_(new QLabel("B: none", this)),
      view_(new QLabel(this)),
      pair_(new QLabel(this)),
      psnr_(new QLabel(this)),
      result_(new QLabel(this)) {
  setWindowTitle("A/B Compare");
  alignment_->addItems({"Same display number", "Same POC"});
  mode_->addItems({"Side by side", "Difference"});
  auto* openB = new QPushButton("Open B...", this);
  auto* closeB = new QPushButton("Close B", this);
  // An explicit minimum replaces QLabel's own hint, which follows its pixmap; otherwise the panel
  // could not be made smaller than the picture last shown.
  view_->setMinimumSize(160, 90);
  view_->setAlignment(Qt::AlignCenter);
  for (QLabel* label : {pathB_, pair_, psnr_, result_}) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(openB, 0, 0);
  layout->addWidget(closeB, 0, 1);
  layout->addWidget(divergence_, 0, 2);
  layout->addWidget(pathB_, 1, 0, 1, 3);
  layout->addWidget(alignment_, 2, 0);
  layout->addWidget(mode_, 2, 1);
  layout->addWidget(view_, 3, 0, 1, 3);
  layout->setRowStretch(3, 1);
  layout->addWidget(pair_, 4, 0, 1, 3);
  layout->addWidget(psnr_, 5, 0, 1, 3);
  layout->addWidget(result_, 6, 0, 1, 3);
  divergence_->setEnabled(false);

  connect(openB, &QPushButton::clicked, this, [this] { ChooseB(); });
  connect(closeB, &QPushButton::clicked, this, [this] { CloseB(); });
  connect(divergence_, &QPushButton::clicked, this, [this] { FindFirstDivergence(); });
  connect(alignment_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  connect(mode_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  // A hidden panel skips the work, since each refresh may have to decode pictures of B.
  connect(&window_, &MainWindow::pictureChanged, this, [this] {
    if (isVisible()) Refresh();
  });
  // This one runs even when hidden, so that results for the closed stream do not stay behind.
  connect(&window_, &MainWindow::streamClosed, this, [this] { Refresh(); });
}

ComparePanel::~ComparePanel() = default;

// Cancelling either dialog leaves the present B untouched, because only OpenStreamB and OpenYuvB
// close it.
void ComparePanel::ChooseB() {
  const QString path = QFileDialog::getOpenFileName(
      this, "Open B", QString(),
      "Streams and YUV files (*.264 *.h264 *.jsv *.avc *.26l *.jvt *.rtp *.yuv);;All files (*)");
  if (path.isEmpty()) return;
  const std::string chosen = path.toStdString();
  if (!IsYuvPath(chosen)) {
    const bool rtp = path.endsWith(".rtp", Qt::CaseInsensitive);
    OpenStreamB(chosen, rtp ? 1 : 0);
    return;
  }
  int width = 0, height = 0, formatCode = 0;
  EngineGetPictureFormat(window_.controller().session(), &width, &height, &formatCode);
  // The sizes stay 0 when no picture size is obtained from A, and 352x288 is proposed then.
  YuvFormatDialog dialog(width > 0 ? width : 352, height > 0 ? height : 288, formatCode, this);
  if (dialog.exec() != QDialog::Accepted) return;
  OpenYuvB(chosen, dialog.width(), dialog.height(), dialog.formatCode());
}

// The session is kept in a local until Open succeeds, so a non-null streamB_ is always an opened
// one. On failure the old B is already gone and the panel shows none.
bool ComparePanel::OpenStreamB(const std::string& path, int kind) {
  CloseB();
  auto session = std::make_unique<AnalysisSession>();
  if (!session->Open(path, kind, "/dev/null")) {
    // This text has to be set after CloseB, which clears result_.
    result_->setText(QString("B could not be opened: %1").arg(QString::fromStdString(path)));
    return false;
  }
  streamB_ = std::move(session);
  pathOfB_ = path;
  kindB_ = kind;
  pathB_->setText(QString("B: %1").arg(QString::fromStdString(path)));
  divergence_->setEnabled(true);
  Refresh();
  return true;
}

// Works like OpenStreamB, but for raw frames; since both call CloseB first, at most one of
// streamB_ and yuvB_ is set. formatCode indexes kFormats below and must be 0 to 3.
bool ComparePanel::OpenYuvB(const std::string& path, int width, int height, int formatCode) {
  CloseB();
  auto frames = std::make_unique<YuvFrames>();
  if (!frames->Open(path, width, height, formatCode)) {
    result_->setText(QString("B could not be opened: %1").arg(QString::fromStdString(path)));
    return false;
  }
  yuvB_ = std::move(frames);
  pathOfB_ = path;
  static constexpr const char* kFormats[] = {"4:2:0", "4:2:2", "4:4:4", "4:0:0"};
  pathB_->setText(QString("B: %1 (%2x%3 %4, %5 frames)")
                      .arg(QString::fromStdString(path))
                      .arg(width)
                      .arg(height)
                      .arg(kFormats[formatCode])
                      .arg(yuvB_->frameCount()));
  divergence_->setEnabled(true);
  Refresh();
  return true;
}

// Resets everything derived from B along with B itself: recorded positions and POCs would be wrong
// for another file. A countB_ of -1 means that the number of pictures is not known yet.
void ComparePanel::CloseB() {
  streamB_.reset();
  yuvB_.reset();
  resumeB_.clear();
  pocB_.clear();
  countB_ = -1;
  pathOfB_.clear();
  pictureB_ = 0;
  differences_.clear();
  pathB_->setText("B: none");
  result_->clear();
  divergence_->setEnabled(false);
  Refresh();
}

// Brings B to a display number, counted from 1, and returns false if it has no such picture. A YUV
// file needs only the range check. A stream steps forward picture by picture, or first seeks back
// to a recorded position, and each step fills resumeB_ and pocB_ at index number - 1.
bool ComparePanel::GoToB(int number) {
  if (yuvB_) return number >= 1 && number <= yuvB_->frameCount();
  if (!streamB_ || number < 1 || (countB_ >= 0 && number > countB_)) return false;
  int current = EngineGetCurrentNumber(streamB_.get());
  if (number == current) return true;
  if (number < current) {
    // Going from picture 20 back to 5 uses resumeB_[4] and sets current to 4, so that the loop
    // below still makes the step that decodes picture 5.
    EngineSeek(streamB_.get(), resumeB_[static_cast<size_t>(number) - 1], number);
    current = number - 1;
  }
  while (current < number) {
    if (!StepToNextPicture(*streamB_)) {
      // The pictures recorded so far become the total, and later requests beyond it are refused
      // without another step.
      countB_ = static_cast<int>(resumeB_.size());
      return false;
    }
    current = EngineGetCurrentNumber(streamB_.get());
    const PictureView view = EngineGetView(streamB_.get(), kStageFinal, 0);
    if (current > static_cast<int>(resumeB_.size())) {
      resumeB_.resize(static_cast<size_t>(current));
      pocB_.resize(static_cast<size_t>(current));
    }
    resumeB_[static_cast<size_t>(current) - 1] = view.position;
    pocB_[static_cast<size_t>(current) - 1] = PocOf(view);
  }
  return true;
}

// Answers from pocB_ where it can; otherwise GoToB walks to the picture and records it. This may
// therefore move B, and callers must not count on its position afterwards.
std::optional<int> ComparePanel::PocOfB(int number) {
  if (!streamB_) return std::nullopt;
  if (number >= 1 && number <= static_cast<int>(pocB_.size()) &&
      pocB_[static_cast<size_t>(number) - 1])
    return pocB_[static_cast<size_t>(number) - 1];
  if (!GoToB(number)) return std::nullopt;
  return pocB_[static_cast<size_t>(number) - 1];
}

// Returns B's partner for A's picture and leaves B standing on it, or returns 0, which is free
// because numbers start at 1. A YUV file carries no POC, so it is matched by display number
// whatever the alignment says.
int ComparePanel::MatchingB(int numberA, int pocA) {
  if (alignment_->currentIndex() != kByPoc || !streamB_) return GoToB(numberA) ? numberA : 0;
  // The nearest display number whose picture has A's POC, the earlier one first.
  for (int distance = 0; distance <= kPocSearchRange; ++distance) {
    // From picture 10 the order is 10, 9, 11, 8, 12 and so on. Candidates below 1 or past the end
    // yield no POC and are passed over.
    const int candidates[2] = {numberA - distance, numberA + distance};
    for (int k = 0; k < (distance == 0 ? 1 : 2); ++k) {
      const std::optional<int> poc = PocOfB(candidates[k]);
      // GoToB is needed even after a match, since a POC taken from the records does not move B.
      if (poc && *poc == pocA && GoToB(candidates[k])) return candidates[k];
    }
  }
  return 0;
}

// Relies on MatchingB having run: the stream's view is whatever picture it stands on, and
// pictureB_ must not be 0 for a YUV file. Frames count from 0, pictures from 1.
PictureView ComparePanel::ViewB() {
  if (yuvB_) return yuvB_->Frame(pictureB_ - 1);
  if (streamB_) return EngineGetView(streamB_.get(), kStageFinal, 0);
  return PictureView{};
}

void ComparePanel::Refresh() {
  // A nested call returns at once, because the members below are only partly rebuilt while the
  // outer call runs. The flag is cleared on the last line, so a new early return in between would
  // block all later refreshes.
  if (busy_) return;
  busy_ = true;
  const AnalysisSession* a = window_.controller().session();
  pictureB_ = 0;
  differences_.clear();
  image_ = QImage();
  pair_->clear();
  psnr_->clear();
  // Without a session or a current picture the number is not positive, and the panel is left with
  // the texts and image just cleared.
  const int numberA = a != nullptr ? EngineGetCurrentNumber(a) : -1;
  if (numberA > 0 && (streamB_ || yuvB_)) {
    const PictureView viewA = EngineGetView(a, kStageFinal, window_.state().fieldSel);
    pictureB_ = MatchingB(numberA, PocOf(viewA));
    if (pictureB_ == 0) {
      pair_->setText(QString("A picture %1: B has no picture to go with it").arg(numberA));
    } else {
      // The view must be taken after MatchingB, which moves B's session.
      const PictureView viewB = ViewB();
      QString pair = QString("A picture %1 (POC %2), B picture %3")
                         .arg(numberA)
                         .arg(PocOf(viewA))
                         .arg(pictureB_);
      if (streamB_) pair += QString(" (POC %1)").arg(PocOf(viewB));
      pair_->setText(pair);
      const PicturePsnr psnr = ComparePictureViews(viewA, viewB);
      differences_ = MacroblockDifferences(viewA, viewB);
      const auto differing =
          std::count_if(differences_.begin(), differences_.end(), [](uint64_t d) { return d; });
      if (!psnr.sameSize)
        psnr_->setText("The pictures differ in size");
      else if (psnr.identical)
        psnr_->setText("Identical");
      else
        psnr_->setText(QString("PSNR Y %1 Cb %2 Cr %3 dB; %4 of %5 macroblocks differ")
                           .arg(PsnrValue(psnr.plane[0]))
                           .arg(PsnrValue(psnr.plane[1]))
                           .arg(PsnrValue(psnr.plane[2]))
                           .arg(differing)
                           .arg(differences_.size()));
      Render(viewA, viewB);
    }
  }
  // Scaling comes last, so the frames are drawn in picture pixels. Fast transformation does not
  // blend neighbouring samples. A null image_, left when nothing was drawn, clears the label.
  view_->setPixmap(image_.isNull()
                       ? QPixmap()
                       : QPixmap::fromImage(image_).scaled(view_->size(), Qt::KeepAspectRatio,
                                                           Qt::FastTransformation));
  busy_ = false;
}

// Builds a view over this object's own luma and chroma buffers. The view is valid only while the
// object lives and until the next call, which refills them.
PictureView ComparePanel::DifferencePicture::Of(const PictureView& a, const PictureView& b) {
  PictureView d;
  // Only the area common to both pictures, from the top left corner, is compared.
  d.width = d.stride = std::min(a.width, b.width);
  d.height = std::min(a.height, b.height);
  DifferenceSamples(a.luma, a.stride, b.luma, b.stride, d.width, d.height, luma);
  d.luma = luma.data();
  // The chroma differences where both pictures have chroma of one layout; grey otherwise.
  if (a.chroma[0] != nullptr && b.chroma[0] != nullptr && a.formatCode == b.formatCode) {
    d.chromaWidth = d.chromaStride = std::min(a.chromaWidth, b.chromaWidth);
    d.chromaHeight = std::min(a.chromaHeight, b.chromaHeight);
    for (int c = 0; c < 2; ++c) {
      DifferenceSamples(a.chroma[c], a.chromaStride, b.chroma[c], b.chromaStride, d.chromaWidth,
                        d.chromaHeight, chroma[c]);
      d.chroma[c] = chroma[c].data();
    }
    d.formatCode = a.formatCode;
  }
  return d;
}

// Draws into image_, which stays null if a size or a luma plane is missing. Side by side, two
// pictures 352 wide make an image of 708, with B starting at x = 356.
void ComparePanel::Render(const PictureView& a, const PictureView& b) {
  const bool side = mode_->currentIndex() == kSideBySide;
  const int width = side ? a.width + kGap + b.width : std::min(a.width, b.width);
  const int height = side ? std::max(a.height, b.height) : std::min(a.height, b.height);
  if (width <= 0 || height <= 0 || a.luma == nullptr || b.luma == nullptr) return;
  image_ = QImage(width, height, QImage::Format_RGB32);
  image_.fill(Qt::darkGray);
  if (side) {
    DISP_ConvertView(&a, &image_, 0, 0);
    DISP_ConvertView(&b, &image_, a.width + kGap, 0);
  } else {
    const PictureView difference = differencePicture_.Of(a, b);
    DISP_ConvertView(&difference, &image_, 0, 0);
  }
  // The difference map: every macroblock that differs is framed.
  if (differences_.empty()) return;
  QPainter painter(&image_);
  painter.setPen(kDifferentMb);
  const int widthMbs = (a.width + 15) / 16;
  for (size_t i = 0; i < differences_.size(); ++i) {
    if (differences_[i] == 0) continue;
    // The index runs in raster order: with a width of 1920 there are 120 macroblocks in a row, so
    // index 125 lies at x = 80, y = 16.
    const int x = static_cast<int>(i) % widthMbs * 16, y = static_cast<int>(i) / widthMbs * 16;
    // The one-pixel outline adds to the size, so 15 covers exactly the 16 pixels of a macroblock.
    painter.drawRect(x, y, 15, 15);
    if (side) painter.drawRect(a.width + kGap + x, y, 15, 15);
  }
}

// Compares the whole inputs from the start in sessions of its own, so the pictures now shown for A
// and B keep their place during the search. It then moves the window to the first difference.
void ComparePanel::FindFirstDivergence() {
  if (!streamB_ && !yuvB_) return;
  const StreamController& controller = window_.controller();
  if (controller.session() == nullptr) return;
  // Declared outside the block so that the result outlives the temporary sessions and the
  // WaitCursor, which end before anything is shown.
  std::optional<StreamComparison> comparison;
  {
    WaitCursor wait;
    AnalysisSession a;
    if (!a.Open(controller.path(), controller.kind(), "/dev/null")) return;
    std::optional<AnalysisSession> b;
    if (streamB_) {
      b.emplace();
      if (!b->Open(pathOfB_, kindB_, "/dev/null")) return;
    }
    // Exactly one of the two B arguments is non-null, depending on the kind of B.
    comparison = CompareStreams(a, b ? &*b : nullptr, yuvB_.get(), true);
  }
  const std::optional<StreamDivergence>& d = comparison->divergence;
  if (!d) {
    result_->setText(QString("Identical: %1 pictures").arg(comparison->countA));
    return;
  }
  QString text = QString("First divergence: picture %1").arg(d->picture);
  if (d->macroblock)
    text += QString(", macroblock %1 (%2,%3), stage %4")
                .arg(d->macroblock->address)
                .arg(d->macroblock->mbX)
                .arg(d->macroblock->mbY)
                .arg(StageName(d->macroblock->stage));
  else if (comparison->countA != comparison->countB)
    text += " (one input ends there)";
  result_->setText(text);
  // The divergence is given as one picture number for both inputs, so pairing by POC could show a
  // different picture of B.
  alignment_->setCurrentIndex(kByDisplayNumber);
  window_.GoToPicture(d->picture);
  if (d->macroblock) window_.SelectMacroblock(d->macroblock->mbX, d->macroblock->mbY);
  // Needed because the earlier calls may not refresh: an unchanged index sends no signal, and a
  // hidden panel ignores pictureChanged.
  Refresh();
}

QString ComparePanel::pairText() const {
  return pair_->text();
}

QString ComparePanel::psnrText() const {
  return psnr_->text();
}

QString ComparePanel::resultText() const {
  return result_->text();
}

}  // namespace kelo
