// Decoding ahead for the window. The window's session can hand its decoder to a worker thread
// that decodes ahead of the current picture into the ring while the window's thread only reads;
// every call below returns without waiting for a picture to be decoded.
//
// The window's side, in this order:
//   EngineReset; the three callbacks; EngineOpen (as before, on the window's thread);
//   EngineStartBackground(session, ready): from here on the worker owns the decoder.
//   A step: EngineTryNextPicture. 0: the next picture is current (read it with the accessors as
//   after NextPicture); kStepPending: the worker is still decoding it, call again after `ready`;
//   1 end of stream; another value: the decoding status with no current picture.
//   A step back: EngineSeek as before (it returns at once), then EngineTryNextPicture until it
//   returns something other than kStepPending.
//   Messages: while the worker runs, the error, NAL and header callbacks are not called on the
//   worker; their calls wait in the session's message queue, in the order the decoder made
//   them and under the same delivery condition, until EngineDeliverMessages makes them on the
//   caller's thread. Call it when `ready` was signalled and after every step.
//   Closing: EngineClose (or EngineReset for the next stream) stops the worker and waits for it
//   (at most the rest of one picture's decoding) before anything is freed.
//
// `ready` runs on the worker thread, without any lock of the engine held: it must only post a
// queued call to the window's thread (a queued signal) and never call into the engine.
#pragma once

#include <functional>

#include "engine/session.h"
#include "records/position_record.h"

namespace kelo {

// EngineTryNextPicture: the worker has not decoded the wanted picture yet.
inline constexpr int kStepPending = 4;

// Called on the worker thread when a picture a step waits for has arrived, when messages are
// waiting or when the worker stopped at the end of the stream.
using ReadyCallback = std::function<void()>;

// Starts the worker (nothing for a null session or one that is not open). Pictures the window
// has not reached are decoded ahead while the ring's budget allows; restore points for steps
// back are made while the window is idle.
void EngineStartBackground(AnalysisSession* session, ReadyCallback ready);
// One step that never waits for decoding (above). Without a worker it is NextPicture.
int EngineTryNextPicture(AnalysisSession* session);
// Goes back to the picture with output number `target` (as AnalysisSession::Seek); with a
// worker, it asks the worker to decode from the nearest restore point and returns at once.
void EngineSeek(AnalysisSession* session, const PositionRecord& record, int target);
// Makes the waiting callback calls on the caller's thread, in order; returns how many.
int EngineDeliverMessages(AnalysisSession* session);

}  // namespace kelo
