// The decorations of a call window besides its peers' channel renders:
// buttons, the logo, the focus marker, the highlight rectangles and the
// visual effect. Each is a render item of the window's render module whose
// observer, the render window, tells it on every paint where it may draw.
//
// Threads: configuration (start, stop, images, states, enabling) comes from
// the engine worker under the item's lock; placement and the logo's fade run
// on the window's draw thread inside the module's streams lock and read the
// few values they need as single atomic values (the button's parameters
// under its parameter lock, which is taken last and held briefly). The
// observer calls come on the draw thread.
// Lifetime: made and destroyed by the window's render factory; destruction
// deletes a stream still in the module.
#ifndef MEDIA_WINDOW_RENDER_DECORATION_RENDER_H_
#define MEDIA_WINDOW_RENDER_DECORATION_RENDER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system_wrappers/critical_section_wrapper.h"
#include "window/render/channel_render.h"
#include "window/settings/window_settings.h"

namespace webrtc {

class VideoRenderModule;

// Button kinds: 0 and 1 choose an image set, 2 is no button.
constexpr int32_t kButtonTypeNone = 2;
// Button states: 0 to 3 choose an image (0 pointer outside, 1 inside); 4
// and 5 are hidden.
constexpr int32_t kButtonStateHidden = 4;
// Button positions: 0 top right, 1 bottom right.
constexpr int32_t kButtonTopRight = 0;
constexpr int32_t kButtonBottomRight = 1;
// How long the logo takes to fade in or out.
constexpr uint32_t kLogoFadeMs = 150;

class ButtonRenderObserver {
 public:
  virtual bool onButtonDraw(int32_t type, int32_t state, unsigned imageWidth, unsigned imageHeight, int32_t position,
                            int xOffset, int yOffset, std::vector<zhrect>& rects) = 0;

 protected:
  virtual ~ButtonRenderObserver() = default;
};

class VisualEffectRenderObserver {
 public:
  virtual bool onAnimationDraw(int32_t effect, std::vector<zhrect>& rects) = 0;

 protected:
  virtual ~VisualEffectRenderObserver() = default;
};

class HighliteRenderObserver {
 public:
  virtual bool onHighliteDraw(const std::string& name, std::vector<zhrect>& rects) = 0;

 protected:
  virtual ~HighliteRenderObserver() = default;
};

class LogoRenderObserver {
 public:
  // videoRect: the detached video viewport the logo keeps away from (zero
  // when there is none).
  virtual bool onLogoDraw(const std::string& name, std::vector<zhrect>& rects, rectF& videoRect) = 0;

 protected:
  virtual ~LogoRenderObserver() = default;
};

class FocusRenderObserver {
 public:
  virtual bool onFocusDraw(unsigned& z, pointF& point) = 0;

 protected:
  virtual ~FocusRenderObserver() = default;
};

// What every decoration shares: one stream of the module, started and
// stopped by the window, holding the item's image.
class DecorationRender : public VideoRenderFeedback {
 public:
  ~DecorationRender() override;
  DecorationRender(const DecorationRender&) = delete;
  DecorationRender& operator=(const DecorationRender&) = delete;

  // True once the module took the stream; its image is put in then.
  bool StartVideoRender();
  void StopVideoRender();
  // voip::OrientationMode: 2 turns by 90 degrees, 3 by 180, 1 by 270.
  void SetVideoOrientation(int32_t mode);
  uint32_t streamId() const { return streamId_; }

 protected:
  DecorationRender(VideoRenderModule& module, const voip2::WindowSettingsInternal& settings, std::string name);
  // Lock held, stream present: put the item's image into it.
  virtual void PutImage(VideoRenderCallback& stream) = 0;
  // Lock held: a copy of image into the stream, when there is one.
  void RenderCopy(const VideoFrame& image);
  // The angle a placement is drawn at and the frame's size as displayed;
  // false when nothing can be placed.
  bool Displayed(const renderUpdateIn& in, int32_t& angle, unsigned& fw, unsigned& fh) const;
  // Crops the placement to the frame's aspect; false when the result is
  // empty or inverted (which ends an item's placement loop).
  static bool CropValid(renderUpdateOut& out, unsigned W, unsigned H, float aspect, float pad);

  VideoRenderModule& module_;
  const voip2::WindowSettingsInternal& settings_;
  const std::string name_;
  const uint32_t streamId_;
  std::unique_ptr<CriticalSectionWrapper> lock_;
  VideoRenderCallback* stream_ = nullptr;  // lock
  bool started_ = false;                   // lock
  std::atomic<int32_t> orientation_{0};
};

class ButtonRender : public DecorationRender {
 public:
  ButtonRender(VideoRenderModule& module, ButtonRenderObserver& observer,
               const voip2::WindowSettingsInternal& settings);

  // Stores the parameters and takes the image of (type, state), or of
  // (type, 0) when that state has none; keeps the current image when
  // neither has pixels.
  void Update(int32_t type, int32_t position, int xOffset, int yOffset, int32_t state,
              const voip2::WindowSettingsInternal& settings);
  // Hidden buttons are not drawn; shown again they take the state they were
  // last updated with.
  void Show(bool show);
  void GetFrameSizeAndPosition(int& width, int& height, int32_t& position, int& xOffset, int& yOffset);
  // Not hidden (states 4 and 5 are).
  bool Shown();
  // The box of an imageWidth x imageHeight button in area (fractions of a
  // W x H view), inset by the avatar border width and shifted by the
  // offsets; false for an empty area or an unknown position.
  static bool CalcButtonPosition(const rectF& area, unsigned imageWidth, unsigned imageHeight, unsigned W, unsigned H,
                                 int32_t position, int xOffset, int yOffset, rectF& out,
                                 const voip2::WindowSettings& settings, bool);

  void OnDrawingFramePositionsUpdate(int streamId, const renderUpdateIn& in,
                                     std::vector<renderUpdateOut>& out) override;

 private:
  void PutImage(VideoRenderCallback& stream) override;

  ButtonRenderObserver& observer_;
  std::unique_ptr<CriticalSectionWrapper> paramLock_;
  // Parameter lock.
  int32_t type_ = kButtonTypeNone;
  int32_t state_ = kButtonStateHidden;
  int32_t updatedState_ = 0;
  int32_t position_ = 0;
  int xOffset_ = 0;
  int yOffset_ = 0;
  unsigned imageWidth_ = 0;
  unsigned imageHeight_ = 0;
  VideoFrame image_;  // lock
};

class LogoRender : public DecorationRender {
 public:
  LogoRender(VideoRenderModule& module, LogoRenderObserver& observer, const voip2::WindowSettingsInternal& settings);

  // The current theme's logo, alignment and margins; only while started.
  void UpdateLogoTheme();
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  void OnDrawingFramePositionsUpdate(int streamId, const renderUpdateIn& in,
                                     std::vector<renderUpdateOut>& out) override;
  // Scales the logo's alpha while it fades.
  bool OnDrawingFrameDataUpdate(int streamId, VideoFrame& in, VideoFrame& out, bool& useOut) override;

 private:
  void PutImage(VideoRenderCallback& stream) override;
  void LoadAlignment();

  LogoRenderObserver& observer_;
  std::atomic<bool> enabled_{true};
  std::atomic<int32_t> alignment_{0};
  std::atomic<int32_t> margins_[4] = {};  // left, top, right, bottom
  // Draw thread.
  std::atomic<bool> shown_{false};
  std::atomic<bool> fading_{false};
  std::atomic<int64_t> fadeStart_{0};  // ms of the tick clock
};

class FocusRender : public DecorationRender {
 public:
  FocusRender(VideoRenderModule& module, FocusRenderObserver& observer,
              const voip2::WindowSettingsInternal& settings);

  // x, y: the point of interest in the preview's stream fractions.
  void SetEnabled(bool enabled, float x, float y);

  void OnDrawingFramePositionsUpdate(int streamId, const renderUpdateIn& in,
                                     std::vector<renderUpdateOut>& out) override;

 private:
  void PutImage(VideoRenderCallback& stream) override;

  FocusRenderObserver& observer_;
  std::atomic<bool> enabled_{false};
  std::atomic<float> x_{0.5f};
  std::atomic<float> y_{0.5f};
  std::atomic<int64_t> animationStart_{0};  // ms; 0 = not begun
};

class HighliteRender : public DecorationRender {
 public:
  // name: "@highlite_over", "@highlite_detached" or "@highlite_normal",
  // which chooses the colour.
  HighliteRender(VideoRenderModule& module, HighliteRenderObserver& observer,
                 const voip2::WindowSettingsInternal& settings, const std::string& name);

  void SetHighlite(const VideoFrame& frame);
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  void OnDrawingFramePositionsUpdate(int streamId, const renderUpdateIn& in,
                                     std::vector<renderUpdateOut>& out) override;

 private:
  void PutImage(VideoRenderCallback& stream) override;

  HighliteRenderObserver& observer_;
  std::atomic<bool> enabled_{true};
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_DECORATION_RENDER_H_
