// Decoding a stream file to its output frames with a bare Decoder (no analysis session), for
// the tests of generated and damaged streams.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/decoded_picture.h"

namespace kelo::test {

// Every frame the stream outputs, in output order; stream errors propagate as StreamError.
std::vector<std::shared_ptr<DecodedPicture>> DecodeFrames(const std::string& path);

}  // namespace kelo::test
