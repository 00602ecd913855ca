/*
 * Collects a decoder's output frames through a listener that shares their ownership, so they
 * outlive the decoder.
 */
#include "tests/support/decode_frames.h"

#include "base/errors.h"
#include "decoder/decoder.h"

namespace kelo::test {

namespace {
struct Capture final : DecoderListener {
  std::vector<std::shared_ptr<DecodedPicture>> frames;
  void OnPictureOutput(const OutputFrame& f) override { frames.push_back(f.frame); }
};
}  // namespace

std::vector<std::shared_ptr<DecodedPicture>> DecodeFrames(const std::string& path) {
  Capture capture;
  SilentReporter reporter;
  Decoder decoder(capture, reporter);
  decoder.Open(path, 0, nullptr);
  // If this already reports the end of the stream, the loop decodes nothing.
  int status = decoder.ReadNextSlice();
  while (status != kEndOfStream) status = decoder.DecodeNextPicture();
  // Flushing comes before the return so late output is included.
  decoder.Flush();
  return capture.frames;
}

}  // namespace kelo::test
