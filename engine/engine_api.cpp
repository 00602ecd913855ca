/*
 * Keeps one session in a function-local static and passes the interface's calls on to it or to a
 * caller's own session, ignoring null ones.
 */
#include "engine/engine_api.h"

#include <memory>

namespace kelo {

namespace {
// The one session of the user interface.
std::unique_ptr<AnalysisSession>& TheSession() {
  static std::unique_ptr<AnalysisSession> session;
  return session;
}
}  // namespace

AnalysisSession* EngineReset() {
  // The new session is built before the old one is destroyed; pointers from an earlier reset are
  // invalid afterwards.
  TheSession() = std::make_unique<AnalysisSession>();
  return TheSession().get();
}

void EngineSetErrorCallback(AnalysisSession* session, ErrorCallback callback) {
  if (session != nullptr) session->SetErrorCallback(std::move(callback));
}

void EngineSetNalCallback(AnalysisSession* session, NalCallback callback) {
  if (session != nullptr) session->SetNalCallback(std::move(callback));
}

void EngineSetHeaderCallback(AnalysisSession* session, HeaderCallback callback) {
  if (session != nullptr) session->SetHeaderCallback(std::move(callback));
}

int EngineOpen(AnalysisSession* session, const char* path, int kind, const char* syntaxPath) {
  if (session == nullptr || path == nullptr) return 0;
  return session->Open(path, kind, syntaxPath);
}

int EngineClose(AnalysisSession** session) {
  if (session == nullptr || *session == nullptr) return 0;
  // A session the caller made itself is not destroyed here; only the caller's pointer is cleared.
  if (TheSession().get() == *session) TheSession().reset();
  *session = nullptr;
  return 0;
}

}  // namespace kelo
