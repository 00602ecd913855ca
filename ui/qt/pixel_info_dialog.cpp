/*
 * Fills each tab of the Pixel Info dialog with text made on request from the current stream and
 * the selected macroblock, passing the tab's index on as the stage to print.
 */
#include "ui/qt/pixel_info_dialog.h"

#include "ui/qt/info_dialogs.h"
#include "ui/text/pixel_info_text.h"

namespace kelo {

namespace {
constexpr int kInitialFontHeight = 11;
}  // namespace

PixelInfoDialog::PixelInfoDialog(const InfoDialogSet& set, QWidget* parent)
    : InfoTextDialog(
          "Pixel Info",
          {"Final", "Pre-LoopFilter", "Predicted", "Residual", "Coef", "Orig YUV", "Final-Orig"},
          parent),
      set_(set) {
  EnableFontSizes(kInitialFontHeight);
  resize(760, 480);
}

std::string PixelInfoDialog::TabText(int tab) {
  const AnalysisSession* s = set_.stream();
  // Without a stream or a valid tab the text is empty.
  if (s == nullptr || tab < 0) return std::string();
  return PixelInfoText(s, set_.Selection(), tab, set_.window().state().referenceOpen);
}

}  // namespace kelo
