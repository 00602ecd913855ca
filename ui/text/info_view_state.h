// What the information texts take from the viewer's state: the selection, the field view and
// the files and options the viewer has open.
#pragma once

#include <cstdint>
#include <string>

namespace kelo {

struct InfoViewState {
  int selX = 0, selY = 0;   // click point of the selected macroblock (mbX = selX / 16)
  int fieldSel = 0;         // a FieldSel value (engine/accessors.h)
  int currentPicture = -1;  // output number of the picture shown
  bool referenceOpen = false;
  double psnr = 0;            // of the current picture, while a reference is open
  std::string fileName;       // the opened stream
  std::string referencePath;  // the reference YUV file, while open
  std::string dumpPath;       // the macroblock information dump, while open
  uint32_t streamTools = 0;   // tool flags of every picture reached so far

  int mbX() const { return selX / 16; }
  int mbY() const { return selY / 16; }
};

}  // namespace kelo
