// The four container readers, created for a context whose files are open.
#pragma once

#include <memory>

#include "containers/demux.h"

namespace kelo {

std::unique_ptr<ContainerReader> CreateMp4Reader(DemuxContext& context);
std::unique_ptr<ContainerReader> CreateTsReader(DemuxContext& context);
std::unique_ptr<ContainerReader> CreateFlvReader(DemuxContext& context);
std::unique_ptr<ContainerReader> CreateMkvReader(DemuxContext& context);

}  // namespace kelo
