#include "ui/text/mb_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/accessors.h"
#include "ui/text/mb_info_text.h"
#include "ui/text/pixel_info_text.h"

namespace kelo {

void ViewSizeInMbs(const AnalysisSession* s, int fieldSel, int* widthMbs, int* heightMbs) {
  const PictureView view = EngineGetView(s, kStageFinal, fieldSel);
  *widthMbs = view.width / 16;
  *heightMbs = view.height / 16;
}

std::string MbDumpPictureText(const AnalysisSession* s, int fieldSel, MbDumpKind kind,
                              int currentPicture) {
  std::string text =
      "\n+++++++++++++++++ Frame=" + std::to_string(currentPicture) + " +++++++++++++++++\r\n";
  int widthMbs = 0;
  int heightMbs = 0;
  ViewSizeInMbs(s, fieldSel, &widthMbs, &heightMbs);
  for (int mbX = 0; mbX < widthMbs; ++mbX) {
    for (int mbY = 0; mbY < heightMbs; ++mbY) {
      const MbSelection mb{fieldSel, mbX, mbY};
      switch (kind) {
        case MbDumpKind::kPredInfo:
          text += PredInfoText(s, mb);
          break;
        case MbDumpKind::kResidual:
          text += PixelInfoText(s, mb, kStageResidual, false);
          break;
        case MbDumpKind::kCoef:
          text += PixelInfoText(s, mb, kStageCoef, false);
          break;
      }
    }
  }
  return text;
}

bool MbInfoDump::Open(const std::string& path, MbDumpKind kind) {
  Close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "wb");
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
  const std::string text = MbDumpPictureText(s, fieldSel, kind_, currentPicture);
  std::fwrite(text.data(), 1, text.size(), file_);
}

}  // namespace kelo
