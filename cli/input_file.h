// The input of a command: its kind, and containers converted to Annex B first.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "containers/container_positions.h"
#include "containers/file_kind.h"

namespace kelo::cli {

// The kind named by a --kind value: "annexb", "rtp", "mp4", "ts", "flv" or "mkv".
std::optional<FileKind> FileKindFromOption(const std::string& option);

struct ResolvedInput {
  std::string annexbPath;  // the file the engine opens
  int kind = 0;            // 0 Annex B, 1 RTP
  // Where the units lie in the container or RTP dump; null for Annex B input.
  std::shared_ptr<const ContainerPositions> positions;
};

// The kind comes from --kind (kindOption: "annexb", "rtp", "mp4", "ts", "flv" or "mkv") or,
// when that is empty, from the extension as the file type dialog preselects it. A container
// is converted into "<name>.264" in the private temporary directory (removed when the
// process ends), so the input's directory is never written. Prints the reason to standard
// error and returns nullopt when the kind is unknown or the conversion fails.
std::optional<ResolvedInput> ResolveInput(const std::string& path, const std::string& kindOption);

}  // namespace kelo::cli
