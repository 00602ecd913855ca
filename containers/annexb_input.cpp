/*
 * Decides what file the decoder will read for a chosen input. Annex B and RTP files keep their own
 * path, with an RTP dump scanned for packet positions; containers go through a demux job that
 * writes an Annex B file and fills the position table as it runs.
 */
#include "containers/annexb_input.h"

#include "containers/demux.h"

namespace kelo {

namespace {
PositionSource PositionSourceOf(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::kTransportStream:
      return PositionSource::kTransportStream;
    case ContainerKind::kFlv:
      return PositionSource::kFlv;
    case ContainerKind::kMatroska:
      return PositionSource::kMatroska;
    default:
      return PositionSource::kMp4;
  }
}
}  // namespace

std::optional<AnnexBInput> PrepareAnnexBInput(const AnnexBRequest& request, std::string* reason) {
  const std::optional<ContainerKind> container = ContainerKindOf(request.kind);
  if (!container) {
    AnnexBInput input{request.path, request.kind == FileKind::kRtp ? 1 : 0, nullptr};
    if (request.kind == FileKind::kRtp) {
      // A failed scan is not an error: positions stays null and the input is still returned.
      if (std::optional<ContainerPositions> rtp = ScanRtpPositions(request.path))
        input.positions = std::make_shared<const ContainerPositions>(std::move(*rtp));
    }
    return input;
  }
  auto positions = std::make_shared<ContainerPositions>(PositionSourceOf(*container));
  DemuxJob job;
  // The job gets a bare pointer, so the shared pointer must keep ownership until DemuxRun is done
  // and is moved out only afterwards.
  job.positions = positions.get();
  job.inputPath = request.path;
  job.outputPath = request.outputPath.empty() ? SafeOutputPath(request.path) : request.outputPath;
  job.containerKind = *container;
  job.infoText = request.infoText;
  if (request.structureFiles) {
    job.structurePath = StructureFilePath();
    if (request.kind == FileKind::kTransportStream) job.pesPath = PesFilePath();
  }
  DemuxCarry ownCarry;
  // The local carry starts fresh, so without a caller's carry nothing passes between conversions.
  if (!DemuxRun(job, request.carry != nullptr ? *request.carry : ownCarry, reason))
    return std::nullopt;
  return AnnexBInput{job.outputPath, 0, std::move(positions)};
}

}  // namespace kelo
