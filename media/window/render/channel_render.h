// The render item of one peer in one call window (also of the pseudo peers
// "@preview", the local camera, and "@background"): the peer's video, six
// avatar images, a status image and a status glow, each a stream of the
// window's render module. On every paint it answers, stream by stream, where
// that stream is drawn, from the peer's call state, the viewport its observer
// (the render window) assigns and the window settings; it also fades three
// of the avatars in and out.
//
// Threads: configuration (start, stop, status, avatars, glow, orientation)
// comes from the engine worker, frames from a decoder or the camera thread,
// each under the state lock; the placement and fade callbacks run on the
// window's draw thread inside the module's streams lock and read the state
// without the state lock (single atomic values); fades take the fade lock.
// Lock order: state lock, then the module's locks, then the observer's.
// Lifetime: made and destroyed by the window's render factory; stopped
// before it is destroyed, and destruction deletes any stream still present.
#ifndef MEDIA_WINDOW_RENDER_CHANNEL_RENDER_H_
#define MEDIA_WINDOW_RENDER_CHANNEL_RENDER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system_wrappers/critical_section_wrapper.h"
#include "window/render/render_types.h"
#include "window/settings/window_settings.h"

namespace webrtc {

class VideoRenderModule;

// What an observer answers for a render item on each paint.
struct zhrect {
  rectF rect;             // the area given to the item
  uint32_t z = 0;         // base z-order; larger is further back
  int32_t radius = 0;     // corner radius, pixels
  bool hovered = false;   // the pointer is over this viewport
  bool border = false;    // the viewport draws its border
  bool drawAvatars = false;
  bool avatarMain = false;
  bool avatarForeground = false;  // avatar type 5
  bool avatarBackground = false;  // avatar type 4
};

struct RenderFlags {
  bool connecting = false;
  bool border = false;
};

class ChannelRenderObserver {
 public:
  // The view size or the size or kind of the drawn content changed.
  virtual void onChannelUpdated(const std::string& peer, unsigned viewWidth, unsigned viewHeight,
                                unsigned contentWidth, unsigned contentHeight, VideoContent_Type type) = 0;
  // Fills r; scaled when the viewport is in a scaling mode; pad is the video's
  // crop mode for set_pad_crop (-1 = none). False: the peer is not drawn now.
  virtual bool onChannelDraw(const std::string& peer, zhrect& r, bool& scaled, float& pad) = 0;
  virtual void onChannelHaveFrames(const std::string& peer, bool have) = 0;
  virtual void onUpdateRenderFlags(const std::string& peer, const RenderFlags& flags) = 0;

 protected:
  virtual ~ChannelRenderObserver() = default;
};

class ChannelRender : public ViEFrameCallback, public VideoRenderFeedback {
 public:
  // Render-flag bits: which streams a paint draws.
  enum : uint32_t {
    kFlagVideo = 0x1,
    kFlagAvatar0 = 0x2,
    kFlagAvatar1 = 0x4,
    kFlagAvatar2 = 0x8,
    kFlagBorder = 0x10,
    kFlagGlow = 0x20,
    kFlagStatus = 0x40,
    kFlagAvatar3 = 0x80,
    kFlagAvatar4 = 0x100,
    kFlagAvatar5 = 0x200,
    kFlagConnecting = 0x80000000u,
  };
  // The sub-streams, in the order their ids are taken.
  enum SubStream { kAvatar0, kAvatar1, kAvatar2, kAvatar3, kStatus, kGlow, kAvatar4, kAvatar5, kSubStreamCount };

  struct AvatarTransparency {
    int32_t currentAlpha = 0;
    int32_t startAlpha = 0;
    int32_t targetAlpha = 0;
    int32_t startTime = 0;  // ms of the tick clock
    int32_t duration = 0;   // ms
  };

  ChannelRender(VideoRenderModule& module, const std::string& peer, const voip2::WindowSettingsInternal& settings,
                ChannelRenderObserver& observer);
  ~ChannelRender() override;
  ChannelRender(const ChannelRender&) = delete;
  ChannelRender& operator=(const ChannelRender&) = delete;

  bool StartVideoRender();
  void StopVideoRender();
  void DeliverVideoFrameI420(VideoFrame& frame) override;
  void SetChannelStatus(ChannelStatus status, bool audio, bool video, bool connected);
  void GetChannelStatus(bool& connected, bool& live) const;
  void SetVideoOrientation(int32_t mode);  // voip::OrientationMode
  void SetImageAvatar(const VideoFrame& frame, int32_t type);  // voip2::AvatarType
  void CleanImageAvatars();
  void SetStatusGlowEffect(const unsigned char color[4], unsigned radius, double softness);
  void FadeIn(int32_t type, unsigned durationMs);
  void FadeOut(int32_t type, unsigned durationMs);
  uint32_t getRenderFlags(int streamId) const;

  // The main avatar box (items[0]), the second item box (items[1]) and the
  // status box (items[2]) in a width x height view; zero rectangles are not
  // placed.
  static void calculateRenderItemsPosition(rectF items[3], const voip2::WindowSettingsInternal& settings,
                                           const zhrect& r, int width, int height, unsigned layoutFlags,
                                           ChannelStatus status, bool video, bool audio, bool scale);
  static void applyBorder(rectF& rect, unsigned bx, unsigned by, unsigned width, unsigned height);
  // The theme image slot a status shows, or -1 for none.
  static int StatusImageSlot(ChannelStatus status, bool video, bool audio);

  void OnDrawingFramePositionsUpdate(int streamId, const renderUpdateIn& in,
                                     std::vector<renderUpdateOut>& out) override;
  bool OnDrawingFrameDataUpdate(int streamId, VideoFrame& in, VideoFrame& out, bool& useOut) override;

  const std::string& peer() const { return peer_; }
  uint32_t videoStreamId() const { return videoStreamId_; }
  uint32_t subStreamId(SubStream s) const { return sub_[s].id; }

 private:
  struct Sub {
    uint32_t id = 0;
    std::atomic<VideoRenderCallback*> stream{nullptr};
  };
  // Under the state lock.
  VideoRenderCallback* EnsureSub(SubStream s, const char* suffix);
  void DeleteSub(SubStream s);
  int SubOf(int streamId) const;  // -1 for the video stream or a stranger
  bool Place(int streamId, const renderUpdateIn& in, renderUpdateOut& out);

  VideoRenderModule& module_;
  const voip2::WindowSettingsInternal& settings_;
  ChannelRenderObserver& observer_;
  const std::string peer_;
  const bool preview_;
  const bool background_;
  const uint32_t videoStreamId_;
  std::unique_ptr<CriticalSectionWrapper> stateLock_;
  std::atomic<bool> started_{false};
  std::atomic<int32_t> orientation_{0};
  std::atomic<bool> audio_{false};
  std::atomic<bool> video_{false};
  std::atomic<bool> connected_{false};
  std::atomic<int32_t> status_{kChannelStatusInitial};
  std::atomic<bool> haveFrames_{false};
  std::atomic<bool> pulsePending_{false};
  VideoRenderCallback* videoStream_ = nullptr;  // state lock
  Sub sub_[kSubStreamCount];

  // Draw thread only.
  unsigned lastViewWidth_ = 0;
  unsigned lastViewHeight_ = 0;
  unsigned lastContentWidth_ = 0;
  unsigned lastContentHeight_ = 0;
  bool connecting_ = false;
  uint32_t pulseStart_ = 0;
  int32_t lastContentType_ = 2;

  std::unique_ptr<CriticalSectionWrapper> fadeLock_;
  std::map<int32_t, std::unique_ptr<AvatarTransparency>> fades_;  // fade lock
  std::atomic<bool> fading5_{false};
  std::atomic<bool> fading0_{false};
  std::atomic<bool> fading2_{false};
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_CHANNEL_RENDER_H_
