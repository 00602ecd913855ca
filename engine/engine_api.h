// The engine's operations as the user interface calls them: one session at a time, created
// by EngineReset and released by EngineClose. Tests and tools may create AnalysisSession
// objects of their own instead.
#pragma once

#include "engine/session.h"

namespace kelo {

// Releases any previous session and returns a new one with no error callback and no-op NAL
// and header callbacks.
AnalysisSession* EngineReset();
void EngineSetErrorCallback(AnalysisSession* session, ErrorCallback callback);
void EngineSetNalCallback(AnalysisSession* session, NalCallback callback);
void EngineSetHeaderCallback(AnalysisSession* session, HeaderCallback callback);
// Nonzero when a first slice was found.
int EngineOpen(AnalysisSession* session, const char* path, int kind, const char* syntaxPath);
// Releases everything of the session and sets *session to null; nothing for null.
int EngineClose(AnalysisSession** session);

}  // namespace kelo
