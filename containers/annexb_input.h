// The input the engine opens: Annex B and RTP streams as they are, containers converted to
// an Annex B file first.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "containers/container_positions.h"
#include "containers/demux.h"
#include "containers/file_kind.h"

namespace kelo {

struct AnnexBRequest {
  std::string path;                   // the file chosen
  FileKind kind = FileKind::kAnnexB;  // its kind
  std::string outputPath;             // a container's Annex B file; empty: SafeOutputPath
  bool structureFiles = false;        // write "filestruct.txt" (and "pes.txt" for TS)
  std::FILE* infoText = stdout;       // the readers' diagnostics and media information
  // What carries over between the conversions of one program run (the FLV tag numbers); a
  // conversion of its own when null.
  DemuxCarry* carry = nullptr;
};

struct AnnexBInput {
  std::string path;    // the file the engine opens
  int streamKind = 0;  // 0 Annex B, 1 RTP
  // Where the units of `path` lie in the container (or the RTP dump); null for Annex B files
  // and when the RTP dump cannot be read.
  std::shared_ptr<const ContainerPositions> positions;
};

// Annex B and RTP files pass through unchanged (an RTP dump's packets are listed as its
// positions); a container is converted into the output path (which may be empty afterwards
// when the container held no H.264 video), recording the positions. nullopt when
// the conversion failed; `reason` (when given) then says why.
std::optional<AnnexBInput> PrepareAnnexBInput(const AnnexBRequest& request, std::string* reason);

}  // namespace kelo
