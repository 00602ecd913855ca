/*
 * Reads the motion vectors libavcodec exports for a stream, one list per output frame, as a
 * reference for the decoder's own. ExportMotionVectors demuxes the file, feeds the packets of its
 * best video stream to the codec and lets Collect drain the finished frames after each. Built
 * without libav, the same functions report it as unavailable and return nothing.
 */
#include "tests/decoder/oracle_libav_helpers.h"

#if KELO_HAVE_LIBAV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/motion_vector.h>
}
#endif

namespace kelo::test {

#if KELO_HAVE_LIBAV

namespace {

void Collect(AVCodecContext* codec, AVFrame* frame, std::vector<std::vector<ExportedMv>>& out) {
  while (avcodec_receive_frame(codec, frame) == 0) {
    // Added before the side data is looked up, so a frame without vectors still takes its place
    // and indices match output order.
    out.emplace_back();
    const AVFrameSideData* side = av_frame_get_side_data(frame, AV_FRAME_DATA_MOTION_VECTORS);
    if (side) {
      const auto* mvs = reinterpret_cast<const AVMotionVector*>(side->data);
      const size_t count = side->size / sizeof(AVMotionVector);
      for (size_t i = 0; i < count; ++i) {
        const AVMotionVector& m = mvs[i];
        const int scale = m.motion_scale ? m.motion_scale : 1;
        // dst_x and dst_y are the block's centre: a 16 wide block centred at 24 starts at 16.
        // Vectors become quarter samples, so a motion_x of 6 at scale 2 gives 12.
        out.back().push_back({m.source < 0 ? 0 : 1, m.dst_x - m.w / 2, m.dst_y - m.h / 2, m.w, m.h,
                              m.motion_x * 4 / scale, m.motion_y * 4 / scale});
      }
    }
    av_frame_unref(frame);
  }
}

}  // namespace

bool LibavAvailable() {
  return true;
}

std::vector<std::vector<ExportedMv>> ExportMotionVectors(const std::string& path) {
  std::vector<std::vector<ExportedMv>> out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  const AVCodec* decoder = nullptr;
  // A failure gives -1, which leaves `codec` null and skips to the cleanup below.
  const int stream = avformat_find_stream_info(format, nullptr) < 0
                         ? -1
                         : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  AVCodecContext* codec = stream >= 0 ? avcodec_alloc_context3(decoder) : nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "flags2", "+export_mvs", 0);
  av_dict_set(&options, "threads", "1", 0);
  if (codec && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(codec, decoder, &options) >= 0) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
        Collect(codec, frame, out);
      av_packet_unref(packet);
    }
    // A null packet starts draining, which releases the frames the codec still holds for
    // reordering.
    avcodec_send_packet(codec, nullptr);
    Collect(codec, frame, out);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  av_dict_free(&options);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return out;
}

#else

bool LibavAvailable() {
  return false;
}

std::vector<std::vector<ExportedMv>> ExportMotionVectors(const std::string&) {
  return {};
}

#endif

}  // namespace kelo::test
