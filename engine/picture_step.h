// The step every walk over a session's pictures takes: to the next picture in the session's
// order, over pictures that could not be made current.
#pragma once

#include "engine/session.h"

namespace kelo {

// Makes the session's next picture current: true with a current picture, false at the end of
// the stream (or of the stretch it was opened on). A step that reaches no picture while the
// stream goes on (its messages reported) is followed by the next one.
bool StepToNextPicture(AnalysisSession& session);

}  // namespace kelo
