#include "containers/annexb_input.h"

#include "containers/demux.h"

namespace kelo {

std::optional<AnnexBInput> PrepareAnnexBInput(const AnnexBRequest& request, std::string* reason) {
  const std::optional<ContainerKind> container = ContainerKindOf(request.kind);
  if (!container) return AnnexBInput{request.path, request.kind == FileKind::kRtp ? 1 : 0};
  DemuxJob job;
  job.inputPath = request.path;
  job.outputPath = request.outputPath.empty() ? SafeOutputPath(request.path) : request.outputPath;
  job.containerKind = *container;
  job.infoText = request.infoText;
  if (request.structureFiles) {
    job.structurePath = StructureFilePath();
    if (request.kind == FileKind::kTransportStream) job.pesPath = PesFilePath();
  }
  DemuxCarry ownCarry;
  if (!DemuxRun(job, request.carry != nullptr ? *request.carry : ownCarry, reason))
    return std::nullopt;
  return AnnexBInput{job.outputPath, 0};
}

}  // namespace kelo
