// The visual effect of a call window: an animated picture of expanding soft
// discs centred on the main avatar box of every viewport the render window
// names, shown for example while a call is being set up. The picture is a
// function of the time since the last start alone and is made afresh on
// every paint from the effect's context in the window settings
// (voip::VisualEffectContext); nothing is stored but the frame it is made
// in, which is reused.
//
// Threads: start, stop and the status come from the engine worker under the
// item's lock; the picture and its placement are made on the window's draw
// thread inside the module's streams lock and read the start time and the
// status as atomic values. The observer is asked on the draw thread.
// Lifetime: made and destroyed by the window's render factory; destruction
// deletes a stream still in the module.
#ifndef MEDIA_WINDOW_RENDER_VISUAL_EFFECT_RENDER_H_
#define MEDIA_WINDOW_RENDER_VISUAL_EFFECT_RENDER_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/frame_callback.h"
#include "system_wrappers/critical_section_wrapper.h"
#include "window/render/decoration_render.h"
#include "window/settings/window_settings.h"

namespace webrtc {

class VideoRenderModule;

// Reciprocals of the alpha values for the integer compositing: entry 0 is 0,
// entry i is 65536 / i rounded, at most 65535.
constexpr std::array<uint16_t, 255> MakeInverseAlphaTable() {
  std::array<uint16_t, 255> table{};
  for (uint32_t i = 1; i < 255; ++i) {
    const uint32_t v = (65536 + i / 2) / i;
    table[i] = static_cast<uint16_t>(v > 65535 ? 65535 : v);
  }
  return table;
}
inline constexpr std::array<uint16_t, 255> tblInvA = MakeInverseAlphaTable();

class VisualEffectRender : public ViEFrameCallback, public VideoRenderFeedback {
 public:
  VisualEffectRender(VideoRenderModule& module, voip::VisualEffectTypes type,
                     const voip2::WindowSettingsInternal& settings, VisualEffectRenderObserver& observer);
  ~VisualEffectRender() override;
  VisualEffectRender(const VisualEffectRender&) = delete;
  VisualEffectRender& operator=(const VisualEffectRender&) = delete;

  void SetChannelStatus(ChannelStatus status);
  // True while started; false for type none, a context without samples or
  // period, or a stream the module refuses. A start restarts the clock.
  bool StartVideoRender();
  void StopVideoRender();
  bool Started();

  // The picture of `context` elapsedMs after the start, W x H 32-bit pixels
  // in frame (alpha in the top byte of each little-endian word). False when
  // the frame cannot hold it, or the context has no period or no size.
  static bool calculateAnimationFrame(const voip::VisualEffectContext& context, unsigned elapsedMs,
                                      VideoFrame& frame);

  // Frames come from the picture, not from outside.
  void DeliverVideoFrameI420(VideoFrame&) override {}
  bool OnDrawingFrameDataUpdate(int streamId, VideoFrame& in, VideoFrame& out, bool& useOut) override;
  void OnDrawingFramePositionsUpdate(int streamId, const renderUpdateIn& in,
                                     std::vector<renderUpdateOut>& out) override;

 private:
  // The current theme's context for this type, or null for none.
  const voip::VisualEffectContext* Context() const;

  VideoRenderModule& module_;
  const voip2::WindowSettingsInternal& settings_;
  VisualEffectRenderObserver& observer_;
  const voip::VisualEffectTypes type_;
  const uint32_t streamId_;
  std::unique_ptr<CriticalSectionWrapper> lock_;
  bool started_ = false;  // lock
  std::atomic<int32_t> status_{kChannelStatusInitial};
  std::atomic<uint32_t> startTime_{0};  // ms of the tick clock
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_VISUAL_EFFECT_RENDER_H_
