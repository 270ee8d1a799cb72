// Prints the motion vectors libavcodec's H.264 decoder finds in a stream
// (exported side data): per picture, the most common vector in quarter
// pixels and the share of the picture's area that carries it. ffprobe prints
// no vector values, so the pan check reads them here.
//
// usage: h264_mvs in.264
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/motion_vector.h>
}

#include <cstdio>
#include <map>
#include <utility>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, argv[1], nullptr, nullptr) < 0) return 3;
  if (avformat_find_stream_info(fmt, nullptr) < 0) return 3;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, fmt->streams[0]->codecpar);
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "flags2", "+export_mvs", 0);
  if (avcodec_open2(dec, codec, &opts) < 0) return 3;
  av_dict_free(&opts);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int n = 0;
  auto drain = [&]() {
    while (avcodec_receive_frame(dec, frame) == 0) {
      std::map<std::pair<int, int>, long> area;
      long total = 0;
      const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_MOTION_VECTORS);
      if (sd) {
        const AVMotionVector* mv = reinterpret_cast<const AVMotionVector*>(sd->data);
        const size_t count = sd->size / sizeof(*mv);
        for (size_t i = 0; i < count; i++) {
          const int scale = mv[i].motion_scale ? mv[i].motion_scale : 1;
          const int qx = mv[i].motion_x * 4 / scale, qy = mv[i].motion_y * 4 / scale;
          area[{qx, qy}] += mv[i].w * mv[i].h;
          total += mv[i].w * mv[i].h;
        }
      }
      std::pair<int, int> best{0, 0};
      long best_area = 0;
      for (const auto& [v, a] : area)
        if (a > best_area) best = v, best_area = a;
      std::printf("frame %d type %c vectors %ld mv %d %d share %.3f\n", n++,
                  av_get_picture_type_char(frame->pict_type), total, best.first, best.second,
                  total ? static_cast<double>(best_area) / (frame->width * frame->height) : 0.0);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    avcodec_send_packet(dec, pkt);
    av_packet_unref(pkt);
    drain();
  }
  avcodec_send_packet(dec, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return 0;
}
