/*
 * Repeats NextPicture until it returns 0, or until 1 or session status 1 ends the walk.
 */
#include "engine/picture_step.h"

namespace kelo {

bool StepToNextPicture(AnalysisSession& session) {
  for (;;) {
    const int result = session.NextPicture();
    if (result == 0) return true;
    if (result == 1 || session.status() == 1) return false;
  }
}

}  // namespace kelo
