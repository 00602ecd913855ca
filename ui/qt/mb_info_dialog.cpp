/*
 * Builds the text of whichever tab is asked for, fetching the session and the macroblock selection
 * from the shared dialog set on each call, so no picture state is kept between calls.
 */
#include "ui/qt/mb_info_dialog.h"

#include "ui/qt/info_dialogs.h"
#include "ui/text/mb_info_text.h"

namespace kelo {

MbInfoDialog::MbInfoDialog(const InfoDialogSet& set, QWidget* parent)
    : InfoTextDialog("MB Info", {"MB Info", "Pred Info", "RefList Info", "Bs Info"}, parent),
      set_(set) {}

void MbInfoDialog::OpenStreamBytes(const std::string& path) {
  // Assigning releases the previous reader; without a path the pointer stays null and is passed on
  // as such.
  bytes_ = path.empty() ? nullptr : std::make_unique<StreamBytes>(path);
}

std::string MbInfoDialog::TabText(int tab) {
  const AnalysisSession* s = set_.stream();
  if (s == nullptr) return std::string();
  const MbSelection mb = set_.Selection();
  switch (tab) {
    case 0:
      return MbInfoText(s, mb, bytes_.get());
    case 1:
      return PredInfoText(s, mb);
    case 2:
      return RefListText(s, mb);
    case 3:
      return BsInfoText(s, mb);
    default:
      return std::string();
  }
}

}  // namespace kelo
