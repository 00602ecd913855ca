// Picture structure codes shared by every layer.
#pragma once

#include <cstdint>

namespace kelo {

enum PictureStructure : uint8_t { kFrame = 0, kTopField = 1, kBottomField = 2 };

}  // namespace kelo
