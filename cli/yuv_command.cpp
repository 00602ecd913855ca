// yuv INPUT -o OUT.yuv [--decoding-order] [--kind K]: every picture of the stream as raw YUV,
// in output order or in decoding order.
#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/stream_input.h"
#include "decoder/decoder.h"
#include "engine/yuv_output.h"

namespace kelo::cli {

namespace {

// Decoding numbers of the pictures a frame was made of (one, or the two fields).
struct FrameNumbers {
  int first = 0;
  int last = 0;
};

FrameNumbers NumbersOf(const OutputFrame& f) {
  if (f.frame->decodingNumber != 0) return {f.frame->decodingNumber, f.frame->decodingNumber};
  int first = 0;
  int last = 0;
  for (const DecodedPicture* field : {f.topField.get(), f.bottomField.get()}) {
    if (!field || field->decodingNumber == 0) continue;
    if (first == 0 || field->decodingNumber < first) first = field->decodingNumber;
    if (field->decodingNumber > last) last = field->decodingNumber;
  }
  return {first, last};
}

// Writes the frames the decoder outputs, in output order or rearranged into decoding order.
class YuvWriter final : public DecoderListener {
 public:
  YuvWriter(YuvOutput& out, bool decodingOrder) : out_(out), decodingOrder_(decodingOrder) {}

  void OnPictureOutput(const OutputFrame& f) override {
    if (!decodingOrder_) {
      out_.Write(*f.frame);
      return;
    }
    const FrameNumbers n = NumbersOf(f);
    pending_[n.first] = {f.frame, n.last};
    while (!pending_.empty() && pending_.begin()->first <= next_) {
      out_.Write(*pending_.begin()->second.frame);
      next_ = pending_.begin()->second.last + 1;
      pending_.erase(pending_.begin());
    }
  }

  // Writes what waits for a picture that never came (dropped pictures).
  void Finish() {
    for (auto& [first, p] : pending_) out_.Write(*p.frame);
    pending_.clear();
  }

  void OnDirectMessage(int code, std::string_view text) override {
    std::fprintf(stderr, "warning %d: %.*s\n", code, static_cast<int>(text.size()), text.data());
  }

 private:
  struct Pending {
    std::shared_ptr<DecodedPicture> frame;
    int last;
  };
  YuvOutput& out_;
  bool decodingOrder_;
  std::map<int, Pending> pending_;
  int next_ = 1;
};

// Runs `step`; after a stream error reports it and resynchronises until a step succeeds.
template <typename Step>
int Recovering(Decoder& decoder, Step step) {
  try {
    return step();
  } catch (const StreamError& e) {
    ReportStreamError(e);
  }
  for (;;) {
    try {
      return decoder.resynchronise();
    } catch (const StreamError& e) {
      ReportStreamError(e);
    }
  }
}

}  // namespace

int RunYuv(int argc, char** argv) {
  // Every picture allocates its planes and analysis buffers: keep freed ones in the heap
  // instead of returning them to the system and faulting them in again.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const auto args = Args::Parse(argc, argv, {"-o", "--kind"}, {"--decoding-order"});
  if (!args || args->positional().size() != 1 || !args->Has("-o")) {
    std::fputs("usage: h264kelo-cli yuv INPUT -o OUT.yuv [--decoding-order] [--kind K]\n", stderr);
    return kExitUsage;
  }
  const std::optional<ResolvedInput> input = ResolveInput(args->positional()[0], args->Value("--kind"));
  if (!input) return kExitInputFailed;
  const std::string outPath = args->Value("-o") == "-" ? "/dev/stdout" : args->Value("-o");
  YuvOutput out;
  if (!out.Open(outPath)) {
    std::fprintf(stderr, "h264kelo-cli: Failed to open yuv output file '%s'\n", outPath.c_str());
    return kExitInputFailed;
  }
  StderrReporter reporter;
  YuvWriter writer(out, args->Has("--decoding-order"));
  Decoder decoder(writer, reporter);
  int status = kEndOfStream;
  try {
    decoder.Open(input->annexbPath, input->kind, nullptr);
    status = decoder.readNextSlice();
  } catch (const StreamError& e) {
    ReportStreamError(e);
    return kExitInputFailed;
  }
  if (status == kEndOfStream) {
    std::fputs("h264kelo-cli: Open failed, please check whether it is a valid H.264/AVC file\n",
               stderr);
    return kExitInputFailed;
  }
  while (status != kEndOfStream)
    status = Recovering(decoder, [&] { return decoder.decodeNextPicture(); });
  Recovering(decoder, [&] {
    decoder.flush();
    return kEndOfStream;
  });
  writer.Finish();
  return kExitDone;
}

}  // namespace kelo::cli
