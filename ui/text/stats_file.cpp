#include "ui/text/stats_file.h"

#include <cstdio>

namespace kelo {

std::string AnalyzeLine(int pictureNumber, const PictureStats& st) {
  char line[320];
  std::snprintf(line, sizeof line,
                "frame No: %3d, \taddr: 0x%08llX, \tpic_bits: %6lld, \tI MB Num: %3d, \tbits: %5d, "
                "\tP-MB Num: %3d, \tbits: %5d, \tB-MB Num: %3d, \tbits: %5d\n",
                pictureNumber, static_cast<unsigned long long>(st.address),
                static_cast<long long>(st.pictureBits), st.intraCount, st.intraBits, st.pCount,
                st.pBits, st.bCount, st.bBits);
  return line;
}

int AnalyzeFile(AnalysisSession& s, const PositionRecord& start, int fieldSel,
                const AnalyzedPicture& picture) {
  s.Seek(start, 1);
  int pictures = 0;
  for (;;) {
    const int result = s.NextPicture();
    if (result == 1) break;
    if (result == 0) {
      picture(EngineGetCurrentNumber(&s), EngineGetPictureStats(&s, fieldSel));
      ++pictures;
    } else if (s.status() == 1) {
      break;  // the stream ended without the picture
    }
  }
  s.Seek(start, 1);
  return pictures;
}

}  // namespace kelo
