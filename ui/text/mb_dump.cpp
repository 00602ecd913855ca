/*
 * Turns the current picture into dump text, one macroblock at a time. The picture writer measures
 * the view, then pushes the frame line and the macroblock texts into a sink, so the string form
 * and the open file differ just in what their sink does with a piece. The open file keeps the kind
 * given to Open and uses it for the pictures appended later.
 */
#include "ui/text/mb_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/accessors.h"
#include "ui/text/mb_info_text.h"
#include "ui/text/pixel_info_text.h"

namespace kelo {

void ViewSizeInMbs(const AnalysisSession* s, int fieldSel, int* widthMbs, int* heightMbs) {
  // The division drops a partial macroblock at the edge: a view 40 wide counts as 2.
  const PictureView view = EngineGetView(s, kStageFinal, fieldSel);
  *widthMbs = view.width / 16;
  *heightMbs = view.height / 16;
}

void WriteMbDumpPicture(const AnalysisSession* s, int fieldSel, MbDumpKind kind, int currentPicture,
                        const TextSink& sink) {
  sink("\n+++++++++++++++++ Frame=" + std::to_string(currentPicture) + " +++++++++++++++++\r\n");
  int widthMbs = 0;
  int heightMbs = 0;
  ViewSizeInMbs(s, fieldSel, &widthMbs, &heightMbs);
  for (int mbX = 0; mbX < widthMbs; ++mbX) {
    for (int mbY = 0; mbY < heightMbs; ++mbY) {
      const MbSelection mb{fieldSel, mbX, mbY};
      switch (kind) {
        case MbDumpKind::kPredInfo:
          sink(PredInfoText(s, mb));
          break;
        case MbDumpKind::kResidual:
          sink(PixelInfoText(s, mb, kStageResidual, false));
          break;
        case MbDumpKind::kCoef:
          sink(PixelInfoText(s, mb, kStageCoef, false));
          break;
      }
    }
  }
}

std::string MbDumpPictureText(const AnalysisSession* s, int fieldSel, MbDumpKind kind,
                              int currentPicture) {
  std::string text;
  WriteMbDumpPicture(s, fieldSel, kind, currentPicture,
                     [&text](std::string_view piece) { text += piece; });
  return text;
}

bool MbInfoDump::Open(const std::string& path, MbDumpKind kind) {
  Close();
  // The mode counts only when the file is created; an existing file is emptied and keeps its
  // permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "wb");
  // The stream takes over the descriptor only on success, so a failure has to close it here.
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  path_ = path;
  kind_ = kind;
  return true;
}

void MbInfoDump::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  path_.clear();
}

void MbInfoDump::AppendPicture(const AnalysisSession* s, int fieldSel, int currentPicture) {
  if (file_ == nullptr) return;
  WriteMbDumpPicture(s, fieldSel, kind_, currentPicture, [this](std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), file_);
  });
}

}  // namespace kelo
