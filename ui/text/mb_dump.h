// The macroblock information dump: for every picture shown, a frame line and one text per
// macroblock (column by column from the left, each column from the top).
#pragma once

#include <cstdio>
#include <string>

#include "engine/session.h"
#include "ui/text/text_sink.h"

namespace kelo {

// The kinds of the dump dialog's list.
enum class MbDumpKind : int { kPredInfo = 0, kResidual = 1, kCoef = 2 };

// Macroblocks of the selected record's view (0 without a view).
void ViewSizeInMbs(const AnalysisSession* s, int fieldSel, int* widthMbs, int* heightMbs);

// The dump text of the current picture, handed to `sink` as the frame line and then one text
// per macroblock; currentPicture is the number in its frame line.
void WriteMbDumpPicture(const AnalysisSession* s, int fieldSel, MbDumpKind kind, int currentPicture,
                        const TextSink& sink);
// The same text as one string (for the views and tests of small pictures).
std::string MbDumpPictureText(const AnalysisSession* s, int fieldSel, MbDumpKind kind,
                              int currentPicture);

// An open dump file, written macroblock by macroblock. Write errors lose the texts silently.
class MbInfoDump {
 public:
  MbInfoDump() = default;
  ~MbInfoDump() { Close(); }
  MbInfoDump(const MbInfoDump&) = delete;
  MbInfoDump& operator=(const MbInfoDump&) = delete;

  // Closes an open dump, then creates or truncates `path` (read and write for the owner).
  // False, the dump staying closed, when it cannot be created.
  bool Open(const std::string& path, MbDumpKind kind);
  void Close();
  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  void AppendPicture(const AnalysisSession* s, int fieldSel, int currentPicture);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  MbDumpKind kind_ = MbDumpKind::kPredInfo;
};

}  // namespace kelo
