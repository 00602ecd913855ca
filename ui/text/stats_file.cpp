/*
 * Collects statistics picture by picture and formats them as text. AnalyzeFile drives the session:
 * it seeks to the start, steps through the pictures, hands each result of AnalyzedPictureStats to
 * the callback, and seeks back, so the session is moved while it runs. AnalyzeLine turns one such
 * result into a line and touches no session.
 */
#include "ui/text/stats_file.h"

#include <cstdio>

#include "engine/picture_step.h"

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

namespace {

// Both parameters share one N, so arrays of different lengths do not compile.
template <size_t N>
void AddArray(int (&sum)[N], const int (&values)[N]) {
  for (size_t i = 0; i < N; ++i) sum[i] += values[i];
}

}  // namespace

PictureStats AnalyzedPictureStats(const AnalysisSession* s, int fieldSel) {
  const bool combined =
      fieldSel < kFieldSelTop && (EngineGetView(s, kStageFinal, fieldSel).viewFlags & 4) != 0;
  if (!combined) return EngineGetPictureStats(s, fieldSel);
  PictureStats sum = EngineGetPictureStats(s, kFieldSelTop);
  const PictureStats bottom = EngineGetPictureStats(s, kFieldSelBottom);
  AddArray(sum.intraHist, bottom.intraHist);
  AddArray(sum.pHist, bottom.pHist);
  AddArray(sum.bHist, bottom.bHist);
  AddArray(sum.intraBitSums, bottom.intraBitSums);
  AddArray(sum.pBitSums, bottom.pBitSums);
  AddArray(sum.bBitSums, bottom.bBitSums);
  sum.intraCount += bottom.intraCount;
  sum.intraBits += bottom.intraBits;
  sum.pCount += bottom.pCount;
  sum.pBits += bottom.pBits;
  sum.bCount += bottom.bCount;
  sum.bBits += bottom.bBits;
  sum.qpSum += bottom.qpSum;
  // Must run before the bit totals are added, since it asks whether the top field had bits of its
  // own. If it had 0 and the bottom field has some, the bottom address is taken; if both have
  // bits, the lower one wins.
  if (bottom.pictureBits > 0 && (sum.pictureBits == 0 || bottom.address < sum.address))
    sum.address = bottom.address;
  sum.pictureBits += bottom.pictureBits;
  return sum;
}

int AnalyzeFile(AnalysisSession& s, const PositionRecord& start, int fieldSel,
                const AnalyzedPicture& picture, const std::function<bool()>& cancelled) {
  s.Seek(start, 1);
  int pictures = 0;
  while (StepToNextPicture(s)) {
    picture(EngineGetCurrentNumber(&s), AnalyzedPictureStats(&s, fieldSel));
    ++pictures;
    // Asked after the callback, so the current picture is already delivered and counted when a run
    // stops.
    if (cancelled && cancelled()) break;
  }
  s.Seek(start, 1);
  return pictures;
}

}  // namespace kelo
