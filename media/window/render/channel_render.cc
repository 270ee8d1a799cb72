#include "window/render/channel_render.h"

#include <algorithm>
#include <cstring>

#include "system_wrappers/tick_util.h"
#include "window/bitmap/bitmap_utils.h"
#include "window/layout/viewport_ctrl.h"
#include "window/render/video_render_module.h"

namespace webrtc {

namespace {

constexpr int32_t kAvatarType0 = 0;
constexpr int32_t kAvatarType2 = 2;
constexpr int32_t kAvatarType5 = 5;

// Per sub-stream: its render-flag bit and the z added to the viewport's.
struct SubStreamInfo {
  uint32_t bit;
  uint32_t z;
};
constexpr SubStreamInfo kSubStreams[ChannelRender::kSubStreamCount] = {
    {ChannelRender::kFlagAvatar0, 3}, {ChannelRender::kFlagAvatar1, 3}, {ChannelRender::kFlagAvatar2, 1},
    {ChannelRender::kFlagAvatar3, 4}, {ChannelRender::kFlagStatus, 2},  {ChannelRender::kFlagGlow, 9},
    {ChannelRender::kFlagAvatar4, 11}, {ChannelRender::kFlagAvatar5, 4},
};
constexpr uint32_t kVideoZ = 7;

// The avatar sub-stream of each avatar type; any other type is the second item's.
ChannelRender::SubStream AvatarSub(int32_t type) {
  switch (type) {
    case 0: return ChannelRender::kAvatar0;
    case 1: return ChannelRender::kAvatar1;
    case 3: return ChannelRender::kAvatar3;
    case 4: return ChannelRender::kAvatar4;
    case 5: return ChannelRender::kAvatar5;
    default: return ChannelRender::kAvatar2;
  }
}

uint32_t NowMs() { return static_cast<uint32_t>(TickTime::GetTimeInMS()); }

int Trunc(double v) { return static_cast<int>(v); }

// The zhrect's rectangle turned by the orientation, and back.
rectF RotateForward(const rectF& r, int32_t angle) {
  switch (angle) {
    case 90: return rectF{r.y0, r.y1, 1.0f - r.x1, 1.0f - r.x0};
    case 180: return rectF{1.0f - r.x1, 1.0f - r.x0, 1.0f - r.y1, 1.0f - r.y0};
    case 270: return rectF{1.0f - r.y1, 1.0f - r.y0, r.x0, r.x1};
    default: return r;
  }
}

rectF RotateBack(const rectF& r, int32_t angle) {
  switch (angle) {
    case 90: return rectF{1.0f - r.y1, 1.0f - r.y0, r.x0, r.x1};
    case 180: return rectF{1.0f - r.x1, 1.0f - r.x0, 1.0f - r.y1, 1.0f - r.y0};
    case 270: return rectF{r.y0, r.y1, 1.0f - r.x1, 1.0f - r.x0};
    default: return r;
  }
}

// Scales each pixel's alpha (the top byte) by a / 256, the colour bytes
// unchanged. Built for AVX2 too, chosen at run time: this runs over whole
// frames on every paint of a fade.
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer is not ready when run-time choices are resolved at load.
#define FADE_TARGETS
#else
#define FADE_TARGETS __attribute__((target_clones("avx2", "default")))
#endif
FADE_TARGETS __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic"))) void ScaleAlpha(const uint32_t* __restrict src, uint32_t* __restrict dst, size_t n, uint32_t a) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = src[i];
    dst[i] = ((((p >> 24) * a) >> 8) << 24) | (p & 0x00FFFFFFu);
  }
}

bool IsZero(const rectF& r) { return r.x0 == 0.0f && r.x1 == 0.0f && r.y0 == 0.0f && r.y1 == 0.0f; }

void ScaleAboutCentre(rectF& r, float s) {
  const float cx = (r.x0 + r.x1) / 2.0f, cy = (r.y0 + r.y1) / 2.0f;
  const float hw = (r.x1 - r.x0) / 2.0f * s, hh = (r.y1 - r.y0) / 2.0f * s;
  r = rectF{cx - hw, cx + hw, cy - hh, cy + hh};
}

}  // namespace

ChannelRender::ChannelRender(VideoRenderModule& module, const std::string& peer,
                             const voip2::WindowSettingsInternal& settings, ChannelRenderObserver& observer)
    : module_(module),
      settings_(settings),
      observer_(observer),
      peer_(peer),
      preview_(peer == kPeerPreview),
      background_(peer == kPeerBackground),
      videoStreamId_(static_cast<uint32_t>(RenderFactory::IncreaseGlobalRenderCounter())),
      stateLock_(CriticalSectionWrapper::CreateCriticalSection()),
      fadeLock_(CriticalSectionWrapper::CreateCriticalSection()) {
  for (Sub& sub : sub_) sub.id = static_cast<uint32_t>(RenderFactory::IncreaseGlobalRenderCounter());
}

ChannelRender::~ChannelRender() {
  // A stream left in the module would be painted with this item as its
  // feedback after it is gone: sub-streams made after a stop go here.
  CriticalSectionScoped guard(stateLock_.get());
  if (started_) module_.DeleteIncomingRenderStream(videoStreamId_);
  for (Sub& sub : sub_)
    if (sub.stream) module_.DeleteIncomingRenderStream(sub.id);
}

bool ChannelRender::StartVideoRender() {
  CriticalSectionScoped guard(stateLock_.get());
  if (started_) return true;
  videoStream_ = module_.AddIncomingRenderStream(videoStreamId_, this, peer_);
  started_ = videoStream_ != nullptr;
  return started_;
}

void ChannelRender::StopVideoRender() {
  CriticalSectionScoped guard(stateLock_.get());
  if (!started_) return;
  for (Sub& sub : sub_) {
    module_.DeleteIncomingRenderStream(sub.id);
    sub.stream = nullptr;
  }
  module_.DeleteIncomingRenderStream(videoStreamId_);
  videoStream_ = nullptr;
  started_ = false;
}

void ChannelRender::DeliverVideoFrameI420(VideoFrame& frame) {
  CriticalSectionScoped guard(stateLock_.get());
  if (started_ && videoStream_) videoStream_->RenderFrame(frame);
  if (!haveFrames_ && status_ <= kChannelStatusConnected && video_) {
    haveFrames_ = true;
    if (!preview_) observer_.onChannelHaveFrames(peer_, true);
  }
}

int ChannelRender::StatusImageSlot(ChannelStatus status, bool video, bool audio) {
  static constexpr int kSlots[13] = {0, 1, 2, 3, -1, 4, 5, -2, 9, 10, 9, 12, 13};
  if (status < 0 || status > 12) return -1;
  const int slot = kSlots[status];
  if (slot != -2) return slot;
  return video ? 6 : audio ? 8 : 7;
}

void ChannelRender::SetChannelStatus(ChannelStatus status, bool audio, bool video, bool connected) {
  CriticalSectionScoped guard(stateLock_.get());
  if (status != kChannelStatusConnected) pulsePending_ = false;
  audio_ = audio;
  video_ = video;
  connected_ = connected;
  status_ = status;
  if ((!video || !connected || status > kChannelStatusConnected) && haveFrames_) {
    haveFrames_ = false;
    if (!preview_) observer_.onChannelHaveFrames(peer_, false);
  }
  VideoFrame copy;
  const int slot = StatusImageSlot(status, video, audio);
  if (slot >= 0) {
    const VideoFrame& image = settings_.ThemeImages()[static_cast<size_t>(slot)];
    if (image.Length() > 0) copy.CopyFrame(image);
  }
  if (copy.Length() > 0 || copy.PlatformBuffer()) {
    VideoRenderCallback* stream = EnsureSub(kStatus, " Status");
    if (stream) stream->RenderFrame(copy);
    return;
  }
  DeleteSub(kStatus);
}

void ChannelRender::GetChannelStatus(bool& connected, bool& live) const {
  connected = connected_;
  live = status_ < kChannelStatusInitial;
}

void ChannelRender::SetVideoOrientation(int32_t mode) {
  CriticalSectionScoped guard(stateLock_.get());
  orientation_ = mode == 2 ? 90 : mode == 3 ? 180 : mode == 1 ? 270 : 0;
}

void ChannelRender::SetImageAvatar(const VideoFrame& frame, int32_t type) {
  CriticalSectionScoped guard(stateLock_.get());
  VideoRenderCallback* stream = EnsureSub(AvatarSub(type), " Avatar");
  if (!stream) return;
  VideoFrame copy;
  if (frame.Length() > 0 && copy.CopyFrame(frame) != 0) return;
  if (frame.Length() == 0) {
    copy.CopyFramePrms(frame, false);
    copy.SetPlatformBuffer(frame.PlatformBuffer());
  }
  stream->RenderFrame(copy);
}

void ChannelRender::CleanImageAvatars() {
  CriticalSectionScoped guard(stateLock_.get());
  if (status_ > kChannelStatusConnected) return;
  for (SubStream s : {kAvatar0, kAvatar1, kAvatar2, kAvatar3, kAvatar4, kAvatar5})
    if (sub_[s].stream) DeleteSub(s);
}

void ChannelRender::SetStatusGlowEffect(const unsigned char color[4], unsigned radius, double softness) {
  CriticalSectionScoped guard(stateLock_.get());
  if (radius == 0) {
    DeleteSub(kGlow);
    return;
  }
  const uint64_t side = 2ull * radius;
  const uint64_t bytes = side * side * 4u;
  if (bytes > kMaxFrameBytes) return;
  VideoFrame frame(kVideoARGB);
  if (frame.VerifyAndAllocate(static_cast<uint32_t>(bytes)) != 0) return;
  frame.SetLength(static_cast<uint32_t>(bytes));
  frame.SetWidth(static_cast<uint32_t>(side));
  frame.SetHeight(static_cast<uint32_t>(side));
  uint8_t* p = frame.Buffer();
  for (uint64_t i = 0; i < side * side; ++i) std::memcpy(p + i * 4, color, 4);
  if (!round_corner(reinterpret_cast<unsigned*>(p), static_cast<int>(side), static_cast<int>(side),
                    static_cast<int>(radius), static_cast<int>(radius) - 1, softness))
    return;
  VideoRenderCallback* stream = EnsureSub(kGlow, " GlowRender");
  if (stream) stream->RenderFrame(frame);
}

void ChannelRender::FadeIn(int32_t type, unsigned durationMs) {
  CriticalSectionScoped guard(fadeLock_.get());
  auto& record = fades_[type];
  if (!record) {
    record.reset(new (std::nothrow) AvatarTransparency());
    if (!record) return;
    record->currentAlpha = 0;
  }
  record->startAlpha = record->currentAlpha;
  record->targetAlpha = 255;
  record->startTime = static_cast<int32_t>(NowMs());
  record->duration = static_cast<int32_t>(durationMs);
  if (type == kAvatarType5) fading5_ = true;
  if (type == kAvatarType0) fading0_ = true;
  if (type == kAvatarType2) fading2_ = true;
}

void ChannelRender::FadeOut(int32_t type, unsigned durationMs) {
  CriticalSectionScoped guard(fadeLock_.get());
  auto& record = fades_[type];
  if (!record) {
    record.reset(new (std::nothrow) AvatarTransparency());
    if (!record) return;
    record->currentAlpha = 255;
  }
  record->startAlpha = record->currentAlpha;
  record->targetAlpha = 0;
  record->startTime = static_cast<int32_t>(NowMs());
  record->duration = static_cast<int32_t>(durationMs);
}

uint32_t ChannelRender::getRenderFlags(int) const {
  if (background_) return kFlagVideo;
  const bool frames = haveFrames_;
  switch ((video_ ? 2 : 0) + (connected_ ? 1 : 0)) {
    case 0: return preview_ ? 0x4C : 0x800001FC;
    case 1: return preview_ ? (frames ? 0x4C : 0x14C) : 0x1FC;
    case 2: return preview_ ? 0x4A : 0x800001FA;
    default: return preview_ ? (frames ? 0x11 : 0x14A) : (frames ? 0x91 : 0x1FA);
  }
}

void ChannelRender::applyBorder(rectF& rect, unsigned bx, unsigned by, unsigned width, unsigned height) {
  if (bx == 0 && by == 0) return;
  const float dx = width ? static_cast<float>(bx) / static_cast<float>(width) : 0.0f;
  const float dy = height ? static_cast<float>(by) / static_cast<float>(height) : 0.0f;
  rect.x0 += dx;
  rect.x1 -= dx;
  rect.y0 += dy;
  rect.y1 -= dy;
  if (rect.x0 > rect.x1) rect.x0 = rect.x1 = (rect.x0 + rect.x1) / 2.0f;
  if (rect.y0 > rect.y1) rect.y0 = rect.y1 = (rect.y0 + rect.y1) / 2.0f;
}

void ChannelRender::calculateRenderItemsPosition(rectF items[3], const voip2::WindowSettingsInternal& settings,
                                                 const zhrect& r, int width, int height, unsigned layoutFlags,
                                                 ChannelStatus status, bool video, bool audio, bool scale) {
  items[0] = items[1] = items[2] = rectF{};
  if (width < 1 || height < 1) return;
  const voip2::WindowThemeSettings& T = settings.Theme();
  const rectF& rr = r.rect;
  const float rw = rr.x1 - rr.x0, rh = rr.y1 - rr.y0;
  int left = Trunc(rr.x0 * static_cast<float>(width) + 0.5f) + Trunc(static_cast<float>(T.marginLeft) * rw);
  const int right = Trunc(rr.x1 * static_cast<float>(width) + 0.5f) - Trunc(static_cast<float>(T.marginRight) * rw);
  const int top = Trunc(rr.y0 * static_cast<float>(height) + 0.5f) + Trunc(static_cast<float>(T.marginTop) * rh);
  const int bottom =
      Trunc(rr.y1 * static_cast<float>(height) + 0.5f) - Trunc(static_cast<float>(T.marginBottom) * rh);
  const int aw = right - left, ah = bottom - top;
  if (aw < 1 || ah < 1) return;

  // Avatar size.
  int w = 0, h = 0;
  if (r.avatarMain && T.avatarWidth && T.avatarHeight) {
    const float ratio = static_cast<float>(T.avatarWidth) / static_cast<float>(T.avatarHeight);
    if (static_cast<float>(ah) / static_cast<float>(T.avatarHeight) <
        static_cast<float>(aw) / static_cast<float>(T.avatarWidth)) {
      h = std::min<int64_t>(ah, T.avatarHeight);
      w = Trunc(static_cast<float>(h) * ratio + 0.5f);
    } else {
      w = std::min<int64_t>(aw, T.avatarWidth);
      h = Trunc(static_cast<float>(w) / ratio + 0.5f);
    }
  }
  // Second item and status box sizes.
  const int iw = static_cast<int>(std::min<uint32_t>(T.secondItemWidth, 1u << 20));
  const int ih = static_cast<int>(std::min<uint32_t>(T.secondItemHeight, 1u << 20));
  int sw = 0, sh = 0;
  if (settings.settings.statusBoxWidth && settings.settings.statusBoxHeight) {
    sw = static_cast<int>(std::min<uint32_t>(settings.settings.statusBoxWidth, 1u << 20));
    sh = static_cast<int>(std::min<uint32_t>(settings.settings.statusBoxHeight, 1u << 20));
  } else {
    const int slot = StatusImageSlot(status, video, audio);
    if (slot >= 0) {
      const VideoFrame& image = settings.ThemeImages()[static_cast<size_t>(slot)];
      sw = static_cast<int>(image.Width());
      sh = static_cast<int>(image.Height());
    }
  }

  const bool across = layoutFlags & 0x2, right4 = layoutFlags & 0x4, down = layoutFlags & 0x10,
             bottom20 = layoutFlags & 0x20;
  const bool centred = across && down;
  // Horizontal.
  const int rem = aw - w;
  if (across) {
    if (down) {
      left += Trunc(rem / 2.0 + 0.5);
    } else if (rem - std::max(iw, sw) >= 0) {
      left += Trunc((rem - std::max(iw, sw)) / 2.0 + 0.5);
    }
  }
  if (right4) left = right - w;
  // Vertical.
  int at = top;
  if (down) {
    at = Trunc((top + bottom - h) / 2.0 + 0.5);
    if (T.avatarVerticalShift != 0) {
      at += Trunc(static_cast<double>(T.avatarVerticalShift) * ah / 100.0 + 0.5);
      at = std::min(std::max(at, top), bottom - h);
    }
  }
  if (bottom20) at = bottom - h;
  if (centred && h + ih <= ah && ih != 0 && iw != 0) {
    at -= Trunc(ih * 0.5);
    at = std::min(std::max(at, top), bottom - h);
  }

  // Second item.
  const bool statusBox = sw != 0 && sh != 0;
  int x2 = 0, y2 = 0, iw2 = 0;
  bool placed2 = false, dropped2 = false;
  if (r.hovered) {
    iw2 = iw;
    placed2 = iw != 0 && ih != 0;
  } else {
    if (centred) {
      iw2 = std::min(iw, aw);
      x2 = Trunc(left + (w - iw2) / 2.0 + 0.5);
      y2 = at + h;
    } else {
      iw2 = std::min(iw, rem);
      x2 = right4 ? left - iw2 : left + w;
      y2 = bottom20 ? at + h - ih - (statusBox ? sh : 0) : at;
    }
    dropped2 = y2 < top || y2 + ih > bottom;
    placed2 = !dropped2 && iw2 != 0 && ih != 0;
  }
  // Status.
  int xs = 0, ys = 0, sw2 = 0;
  bool placedS = false;
  if (statusBox) {
    const int ih2 = dropped2 ? 0 : ih;
    if (centred) {
      sw2 = std::min(sw, aw);
      xs = Trunc(left + (w - sw2) / 2.0 + 0.5);
      ys = at + h + ih2;
    } else {
      sw2 = std::min(sw, rem);
      xs = right4 ? left - sw2 : left + w;
      ys = bottom20 ? at + h - sh : at + ih2;
    }
    placedS = top <= ys && ys + sh <= bottom;
  }

  const float W = static_cast<float>(width), H = static_cast<float>(height);
  if (w != 0 && h != 0) {
    float sx = static_cast<float>(w - 1), sy = static_cast<float>(h - 1);
    const float s = T.connectingAvatarScale;
    if (scale && s != 0.0f) {
      sx = static_cast<float>(w - 1) * s;
      sy = static_cast<float>(h - 1) * s;
      left = Trunc(left + (w - 1) / 2.0 * (1.0 - s));
      at = Trunc(at + (h - 1) / 2.0 * (1.0 - s));
    }
    items[0] = rectF{left / W, left / W + sx / W, at / H, at / H + sy / H};
  }
  if (placed2) items[1] = rectF{x2 / W, (x2 + iw2) / W, y2 / H, (y2 + ih) / H};
  if (placedS) items[2] = rectF{xs / W, (xs + sw2) / W, ys / H, (ys + sh) / H};
}

int ChannelRender::SubOf(int streamId) const {
  for (int s = 0; s < kSubStreamCount; ++s)
    if (sub_[s].id == static_cast<uint32_t>(streamId)) return s;
  return -1;
}

void ChannelRender::OnDrawingFramePositionsUpdate(int streamId, const renderUpdateIn& in,
                                                  std::vector<renderUpdateOut>& out) {
  out.resize(1);
  out[0] = renderUpdateOut();
  out[0].visible = false;
  out[0].z = 0;
  if (!Place(streamId, in, out[0])) out[0].visible = false;
}

bool ChannelRender::Place(int streamId, const renderUpdateIn& in, renderUpdateOut& out) {
  const bool isVideo = static_cast<uint32_t>(streamId) == videoStreamId_;
  const int sub = SubOf(streamId);
  if (!isVideo && sub < 0) return false;
  const int32_t orientation = orientation_;
  const bool turned = (isVideo && !preview_) || (sub >= 0 && sub != kGlow);
  const int angle = static_cast<int>((in.rotation % 360u + (turned ? static_cast<uint32_t>(orientation) : 0u)) % 360u);
  out.rotation = angle;
  const bool swap = angle == 90 || angle == 270;
  const unsigned fw = swap ? in.frameHeight : in.frameWidth;
  const unsigned fh = swap ? in.frameWidth : in.frameHeight;
  const unsigned W = in.viewWidth, H = in.viewHeight;
  if (W == 0 || H == 0 || fw == 0 || fh == 0) return false;

  const bool video = video_, audio = audio_;
  const bool frames = haveFrames_;
  const ChannelStatus status = static_cast<ChannelStatus>(status_.load());
  uint32_t flags = getRenderFlags(streamId);
  if (fading0_) flags |= video ? kFlagAvatar0 : kFlagAvatar1;
  if (fading2_) flags |= 0x48;
  if (fading5_ && frames && video) flags |= kFlagAvatar5;
  if (!background_) {
    if (status > kChannelStatusConnected) flags = (flags & 0x7FFFFFDA) | kFlagAvatar0;
    if ((flags & kFlagAvatar1) && !sub_[kAvatar1].stream) flags = (flags ^ kFlagAvatar1) | kFlagAvatar0;
  }
  const uint32_t bit = isVideo ? kFlagVideo : kSubStreams[sub].bit;
  if (!(flags & bit)) return false;

  // Content report.
  const int32_t contentType = static_cast<int32_t>(flags & 1);
  bool changed = contentType != lastContentType_;
  lastContentType_ = contentType;
  if ((isVideo && contentType == 1) || ((sub == kAvatar0 || sub == kAvatar1) && contentType == 0)) {
    if (fw != lastContentWidth_ || fh != lastContentHeight_) changed = true;
    lastContentWidth_ = fw;
    lastContentHeight_ = fh;
  }
  if (W != lastViewWidth_ || H != lastViewHeight_) {
    lastViewWidth_ = W;
    lastViewHeight_ = H;
    changed = true;
  }
  if (changed)
    observer_.onChannelUpdated(peer_, W, H, lastContentWidth_, lastContentHeight_,
                               static_cast<VideoContent_Type>(contentType));

  zhrect r;
  r.border = r.hovered = r.drawAvatars = r.avatarMain = r.avatarForeground = r.avatarBackground = true;
  out.crop = rectF{0.0f, 1.0f, 0.0f, 1.0f};
  bool scaled = false;
  float pad = -1.0f;
  if (!observer_.onChannelDraw(peer_, r, scaled, pad)) return false;

  const bool topStrip = r.hovered && frames && !preview_;
  if (!r.border) flags &= ~kFlagBorder;
  if (!r.avatarMain) {
    if (sub == kAvatar0) return false;
    flags &= ~kFlagAvatar0;
  }
  if (!r.avatarForeground) {
    if (sub == kAvatar5) return false;
    flags &= ~kFlagAvatar5;
  }
  if (!r.avatarBackground) {
    if (sub == kAvatar4) return false;
    flags &= ~kFlagAvatar4;
  }
  if (!r.drawAvatars &&
      (sub == kAvatar0 || sub == kAvatar1 || sub == kAvatar2 || sub == kAvatar4 || sub == kStatus))
    return false;
  const voip2::WindowSettings& s = settings_.settings;
  if (topStrip && sub == kAvatar3)
    r.rect.y1 = std::max(r.rect.y0, r.rect.y0 + static_cast<float>(s.topStripHoverHeight) / static_cast<float>(H));
  if (scaled && (sub == kAvatar2 || sub == kStatus || sub == kAvatar3)) return false;

  const uint32_t z = r.z + (isVideo ? kVideoZ : kSubStreams[sub].z);
  const bool connecting = flags & kFlagConnecting;
  if (connecting_ && !connecting) {
    pulsePending_ = true;
    pulseStart_ = 0;
  }
  connecting_ = connecting;
  const float aspect = static_cast<float>(fw) / static_cast<float>(fh);
  rectF& rect = r.rect;
  rectF& crop = out.crop;

  if (isVideo) {
    if ((flags & kFlagBorder) && s.videoBorderWidth) applyBorder(rect, s.videoBorderWidth, s.videoBorderWidth, W, H);
    if (pad != -1.0f) set_pad_crop(rect, crop, W, H, aspect, pad);
  } else if (sub == kGlow) {
    const float g = static_cast<float>(s.glowRadius);
    const float half = 0.5f * std::min({2.0f * g / static_cast<float>(H), rect.height(), 2.0f * g / static_cast<float>(W),
                                        rect.width()});
    const float cx = (rect.x0 + rect.x1) / 2.0f, cy = (rect.y0 + rect.y1) / 2.0f;
    rect = rectF{cx - half, cx + half, cy - half, cy + half};
    set_pad_crop(rect, crop, W, H, aspect, 0.0f);
  } else if (sub == kAvatar3) {
    if (!topStrip) return false;
    const float C = (s.topStripWidth && s.topStripHeight) ? static_cast<float>(s.topStripWidth) / static_cast<float>(W)
                                                          : static_cast<float>(fw) / static_cast<float>(W);
    const float Cm = std::min(C, rect.width());
    if (flags & kFlagBorder) {
      const unsigned b = s.videoBorderWidth;
      if (b) applyBorder(rect, b, 0, W, H);
      rect.y0 += static_cast<float>(b) / static_cast<float>(H);
      rect.y1 += static_cast<float>(b) / static_cast<float>(H);
    }
    set_pad_crop(rect, crop, W, H, aspect, 1.0f);
    if (C > Cm) {
      crop.x1 -= crop.x0;
      crop.x0 = 0.0f;
    }
  } else {
    if ((flags & kFlagBorder) && s.avatarBorderWidth)
      applyBorder(rect, s.avatarBorderWidth, s.avatarBorderWidth, W, H);
    const int32_t o = orientation;
    zhrect turnedRect = r;
    turnedRect.rect = RotateForward(r.rect, o);
    turnedRect.hovered = topStrip;
    const bool quarter = o == 90 || o == 270;
    rectF items[3];
    calculateRenderItemsPosition(items, settings_, turnedRect, static_cast<int>(quarter ? H : W),
                                 static_cast<int>(quarter ? W : H), s.layoutFlags, status, video, audio, connecting);
    for (rectF& item : items)
      if (!IsZero(item)) item = RotateBack(item, o);
    float itemPad = 1.0f;
    switch (sub) {
      case kAvatar0:
      case kAvatar1:
        rect = items[0];
        itemPad = 0.0f;
        break;
      case kAvatar2:
        if (topStrip) return false;
        rect = items[1];
        break;
      case kStatus:
        rect = items[2];
        break;
      default:  // avatars 4 and 5 keep the viewport
        break;
    }
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) return false;
    if (sub != kAvatar5) set_pad_crop(rect, crop, W, H, aspect, itemPad);
    if ((sub == kAvatar2 || sub == kStatus) &&
        !(crop.x0 <= 1e-5f && crop.x1 >= 0.99999f && crop.y0 <= 1e-5f && crop.y1 >= 0.99999f))
      return false;
  }

  if (rect.x0 == rect.x1 || rect.y0 == rect.y1 || rect.x0 > rect.x1 || rect.y0 > rect.y1 || crop.x0 >= crop.x1 ||
      crop.y0 >= crop.y1)
    return false;

  // The connect pulse plays once on the main avatar when connecting ends.
  const uint32_t N = std::min(s.connectPulseLength, voip2::kMaxScaleTable);
  if (N != 0 && pulsePending_ && !connecting && (sub == kAvatar0 || sub == kAvatar1)) {
    const uint32_t now = NowMs();
    uint32_t elapsed = 0;
    if (pulseStart_ == 0)
      pulseStart_ = now;
    else
      elapsed = now - pulseStart_;
    if (elapsed >= N * 1000u / 50u) {
      pulsePending_ = false;
      pulseStart_ = 0;
    } else {
      ScaleAboutCentre(rect, s.connectPulseScales[(elapsed * 50u / 1000u) % N]);
    }
  }

  out.rect = rect;
  out.z = z;
  out.cornerRadius = r.radius;
  observer_.onUpdateRenderFlags(peer_, RenderFlags{connecting, (flags & kFlagBorder) != 0});
  out.visible = true;
  return true;
}

bool ChannelRender::OnDrawingFrameDataUpdate(int streamId, VideoFrame& in, VideoFrame& out, bool& useOut) {
  const int sub = SubOf(streamId);
  int32_t type;
  uint32_t bit;
  std::atomic<bool>* fading;
  switch (sub) {
    case kAvatar5: type = kAvatarType5, bit = kFlagAvatar5, fading = &fading5_; break;
    case kAvatar2: type = kAvatarType2, bit = kFlagAvatar2, fading = &fading2_; break;
    case kAvatar0: type = kAvatarType0, bit = kFlagAvatar0, fading = &fading0_; break;
    default: return false;
  }
  if (getRenderFlags(streamId) & bit) return false;
  if (in.Type() != kVideoARGB || in.Length() == 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(in.Width()) * in.Height() * 4u;
  if (bytes == 0 || bytes > in.Length()) return false;

  CriticalSectionScoped guard(fadeLock_.get());
  const auto it = fades_.find(type);
  if (it == fades_.end() || !it->second) return false;
  AvatarTransparency& fade = *it->second;
  if (fade.currentAlpha == fade.targetAlpha && out.Length() > 0) {
    useOut = true;
    return true;
  }
  const uint32_t elapsed = NowMs() - static_cast<uint32_t>(fade.startTime);
  int64_t a;
  bool done = false;
  if (fade.duration > 0 && elapsed < static_cast<uint32_t>(fade.duration)) {
    a = fade.startAlpha + static_cast<int64_t>(elapsed) * (fade.targetAlpha - fade.startAlpha) / fade.duration;
  } else {
    a = fade.targetAlpha;
    if (fade.targetAlpha == 0) *fading = false;
    done = true;
  }
  a = std::min<int64_t>(std::max<int64_t>(a, 0), 255);
  if (out.VerifyAndAllocate(static_cast<uint32_t>(bytes)) != 0) return false;
  out.SetLength(static_cast<uint32_t>(bytes));
  out.CopyFramePrms(in, false);
  ScaleAlpha(reinterpret_cast<const uint32_t*>(in.Buffer()), reinterpret_cast<uint32_t*>(out.Buffer()),
             static_cast<size_t>(bytes / 4), static_cast<uint32_t>(a));
  fade.currentAlpha = static_cast<int32_t>(a);
  if (done) fades_.erase(it);
  useOut = true;
  return true;
}

VideoRenderCallback* ChannelRender::EnsureSub(SubStream s, const char* suffix) {
  if (sub_[s].stream) return sub_[s].stream;
  sub_[s].stream = module_.AddIncomingRenderStream(sub_[s].id, this, peer_ + suffix);
  return sub_[s].stream;
}

void ChannelRender::DeleteSub(SubStream s) {
  module_.DeleteIncomingRenderStream(sub_[s].id);
  sub_[s].stream = nullptr;
}

}  // namespace webrtc
