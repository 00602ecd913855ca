// Receives a text piece by piece (a line, a macroblock's dump), so that long texts are written
// as they are made instead of being held whole.
#pragma once

#include <functional>
#include <string_view>

namespace kelo {

using TextSink = std::function<void(std::string_view)>;

}  // namespace kelo
