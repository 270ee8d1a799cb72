// A render module without a window: a table of streams that keeps the last
// frame pushed into each. Render items run against it in tests and
// benchmarks, which call their paint callbacks themselves.
#ifndef TESTS_MEDIA_WINDOW_RENDER_STREAM_TABLE_MODULE_H_
#define TESTS_MEDIA_WINDOW_RENDER_STREAM_TABLE_MODULE_H_

#include <map>
#include <memory>
#include <string>

#include "window/render/video_render_module.h"

namespace webrtc {

class StreamTableModule : public VideoRenderModule {
 public:
  class Slot : public VideoRenderCallback {
   public:
    explicit Slot(VideoRenderFeedback* f) : feedback(f) {}
    int RenderFrame(VideoFrame& frame) override {
      last.CopyFrame(frame);
      ++frames;
      return 0;
    }
    VideoRenderFeedback* feedback;
    VideoFrame last;
    int frames = 0;
  };

  bool StartRender() override { return true; }
  void StopRender() override {}
  VideoRenderCallback* AddIncomingRenderStream(unsigned id, VideoRenderFeedback* feedback,
                                               const std::string& name) override {
    if (refuse || streams.count(id)) return nullptr;
    names[id] = name;
    return (streams[id] = std::make_unique<Slot>(feedback)).get();
  }
  void DeleteIncomingRenderStream(unsigned id) override {
    streams.erase(id);
    names.erase(id);
  }
  int GetOutputWindowResolution(unsigned&, unsigned&) const override { return 0; }
  void SetPostRenderEffectParams(const std::string&) override {}
  bool Init() override { return true; }

  Slot* stream(unsigned id) {
    auto it = streams.find(id);
    return it == streams.end() ? nullptr : it->second.get();
  }

  std::map<unsigned, std::unique_ptr<Slot>> streams;
  std::map<unsigned, std::string> names;
  bool refuse = false;
};

}  // namespace webrtc

#endif  // TESTS_MEDIA_WINDOW_RENDER_STREAM_TABLE_MODULE_H_
