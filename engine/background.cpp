#include "engine/background.h"

namespace kelo {

void EngineStartBackground(AnalysisSession* session, ReadyCallback ready) {
  if (session != nullptr) session->StartBackground(std::move(ready));
}

int EngineTryNextPicture(AnalysisSession* session) {
  return session != nullptr ? session->TryNextPicture() : -1;
}

void EngineSeek(AnalysisSession* session, const PositionRecord& record, int target) {
  if (session != nullptr) session->Seek(record, target);
}

int EngineDeliverMessages(AnalysisSession* session) {
  return session != nullptr ? session->DeliverMessages() : 0;
}

}  // namespace kelo
