/*
 * Paints an animation of discs in software and tells the render module where to show it. Starting
 * registers this object as a stream's feedback and notes the time; from then on the paint calls
 * back, once for the picture and once for its placements. The picture is built from the elapsed
 * time by compositing one quadrant of every live disc and mirroring it. Start and stop hold lock_
 * while calling the module, whereas the paint callbacks take no lock_ and read the status and
 * start time as atomics.
 */
#include "window/render/visual_effect_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "system_wrappers/tick_util.h"
#include "window/layout/viewport_ctrl.h"
#include "window/render/channel_render.h"
#include "window/render/video_render_module.h"

namespace webrtc {

namespace {

// Each table entry holds for this long.
constexpr uint32_t kEffectEntryMs = 20;
// A picture larger than this is refused rather than allocated on every
// paint (the sizes come from the application's settings).
constexpr uint64_t kMaxEffectPictureBytes = 4096ull * 4096ull * 4ull;
// Discs wider than this cover any picture that can be made.
constexpr double kMaxDiscSize = 1 << 24;

// The cut to 32 bits wraps after about 49.7 days; callers must only use differences, taken in
// unsigned arithmetic.
uint32_t EffectNowMs() { return static_cast<uint32_t>(TickTime::GetTimeInMS()); }

// The largest x with x * x <= v.
int64_t FloorSqrt(int64_t v) {
  // The floating-point root may be off by rounding, so the loops settle it exactly. v must not be
  // negative.
  int64_t x = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (x * x > v) --x;
  while ((x + 1) * (x + 1) <= v) ++x;
  return x;
}

// Source colour (channels cs, alpha a) over the pixel, in integers.
inline void Composite(uint32_t& pixel, uint32_t colour, uint32_t a) {
  const uint32_t A = pixel >> 24;
  // Half-transparent colour on an empty pixel: A = 0 and a = 128 give outA 127, wd 0 and inv 516,
  // so a channel of 200 comes out as 200 * 128 * 516 >> 16 = 201. The result is not premultiplied,
  // as the stream's blend function expects.
  const uint32_t outA = (((255 - A) * a) >> 8) + A;
  // With A = 0 this happens for a of 0 or 1, and the pixel stays as it was.
  if (outA == 0) return;
  // The table ends at 254, so an outA of 255 borrows that entry.
  const uint32_t inv = tblInvA[std::min<uint32_t>(outA, 254)];
  const uint32_t wd = (((255 - a) * A + 128) >> 8) & 0xFF;
  uint32_t result = std::min<uint32_t>(outA, 255) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t cd = (pixel >> shift) & 0xFF, cs = (colour >> shift) & 0xFF;
    const uint32_t c = (((cd * wd + cs * a) & 0xFFFF) * inv) >> 16;
    // The clamp matters at low alpha: a = 2 on an empty pixel gives outA 1, and a channel of 255
    // would become 509 and spill into its neighbour.
    result |= std::min<uint32_t>(c, 255) << shift;
  }
  pixel = result;
}

// One disc of dw x dh pixels into the top-left quadrant of the picture.
void DrawDiscQuadrant(uint32_t* pixels, uint32_t W, uint32_t H, int64_t dw, int64_t dh, uint32_t colour) {
  const int64_t R = std::min(dw / 2, dh / 2);
  const int64_t outer = R * R;
  const int64_t inner = R > 3 ? (R - 3) * (R - 3) : 0;
  double slope = 0.0, base = 1.0;
  if (outer != inner) {
    // Opacity falls linearly in squared distance, from 1 at inner to 0 at outer. For R = 10, outer
    // is 100 and inner 49, so d = 75 gives (100 - 75) / 51 = 0.49. With R = 0 both are 0, and the
    // test above avoids the division.
    slope = -1.0 / static_cast<double>(outer - inner);
    base = 1.0 / (1.0 - static_cast<double>(inner) / static_cast<double>(outer));
  }
  const uint32_t alpha = colour >> 24;
  const int64_t hh = static_cast<int64_t>(static_cast<double>(dh) * 0.5);
  const int64_t hw = static_cast<int64_t>(static_cast<double>(dw) * 0.5);
  const int64_t top = static_cast<int64_t>(static_cast<double>(H) * 0.5 - static_cast<double>(hh));
  const int64_t left = static_cast<int64_t>(static_cast<double>(W) * 0.5 - static_cast<double>(hw));
  // Rows and columns outside the picture (a disc larger than it) are cut.
  for (int64_t r = std::max<int64_t>(0, -top); r < hh && top + r < H; ++r) {
    const int64_t dy = hh - r;
    const int64_t room = outer - dy * dy;
    if (room < 0) continue;
    // Columns nearer the centre than the edge of the disc.
    const int64_t first = std::max({hw - FloorSqrt(room), int64_t{0}, -left});
    uint32_t* row = pixels + static_cast<size_t>(top + r) * W;
    // With hw = 10, R = 10 and dy = 6, room is 64 and the row starts at column 2, where dx is 8.
    // dx and dy end at 1, not 0: the centre lies between pixels, which suits the mirroring.
    for (int64_t c = first; c < hw && left + c < W; ++c) {
      const int64_t dx = hw - c;
      const int64_t d = dx * dx + dy * dy;
      uint32_t a = alpha;
      if (d > inner) a = static_cast<uint32_t>(static_cast<int64_t>(alpha * (static_cast<double>(d) * slope + base))) & 255;
      Composite(row[left + c], colour, a);
    }
  }
}

}  // namespace

bool VisualEffectRender::calculateAnimationFrame(const voip::VisualEffectContext& context, unsigned elapsedMs,
                                                 VideoFrame& frame) {
  const uint32_t W = context.imageWidth, H = context.imageHeight, P = context.period;
  // Keeps entry below kMaxEffectSamples, since a disc is skipped once its age reaches S *
  // kEffectEntryMs.
  const uint32_t S = std::min(context.samples, voip::kMaxEffectSamples);
  const uint64_t bytes = uint64_t{W} * H * 4;
  // Without a period there is no disc count (t / P).
  if (P == 0 || bytes == 0 || bytes > kMaxEffectPictureBytes) return false;
  if (frame.VerifyAndAllocate(static_cast<uint32_t>(bytes)) != 0) return false;
  frame.SetLength(static_cast<uint32_t>(bytes));
  frame.SetType(kVideoARGB);
  frame.SetWidth(W);
  frame.SetHeight(H);
  frame.SetRotation(0);
  uint8_t* buffer = frame.Buffer();
  // The frame is reused between paints, and compositing needs to begin on fully transparent
  // pixels.
  std::memset(buffer, 0, bytes);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(buffer);

  const uint64_t lifetime = uint64_t{S} * kEffectEntryMs;
  // Disc k is born at k * P, and older discs are painted first, under newer ones. With P = 500 and
  // S = 60 a disc lives 1200 ms: at 1300 ms disc 0 is gone, disc 1 is 800 ms old and uses entry
  // 40, and disc 2 uses entry 15.
  for (uint64_t k = 0; k <= elapsedMs / P; ++k) {
    const int64_t since = static_cast<int64_t>(elapsedMs) - static_cast<int64_t>(k * P);
    const uint64_t age = since > 0 ? static_cast<uint64_t>(since) : 0;
    if (age >= lifetime) continue;
    const size_t entry = static_cast<size_t>(age / kEffectEntryMs);
    const double scale = context.scales[entry];
    const double fw = static_cast<double>(W) * scale, fh = static_cast<double>(H) * scale;
    // Also a negative or not-a-number scale: no disc.
    if (!(fw >= 1.0) || !(fh >= 1.0)) continue;
    // Limited before the cast, because converting a double beyond the int64_t range is undefined.
    const int64_t dw = static_cast<int64_t>(std::min(fw, kMaxDiscSize));
    const int64_t dh = static_cast<int64_t>(std::min(fh, kMaxDiscSize));
    DrawDiscQuadrant(pixels, W, H, dw, dh, context.colours[entry]);
  }

  // The other three quadrants are mirror copies.
  const uint32_t halfW = W / 2, halfH = H / 2;
  // Rows are completed first, as the vertical copy below takes whole rows. An odd size leaves the
  // last column or row transparent: at W = 5, columns 2 and 3 copy 1 and 0.
  for (uint32_t y = 0; y < halfH; ++y) {
    uint32_t* row = pixels + static_cast<size_t>(y) * W;
    for (uint32_t j = 0; j < halfW; ++j) row[halfW + j] = row[halfW - 1 - j];
  }
  for (uint32_t j = 0; halfH + j < H && j < halfH; ++j)
    std::memcpy(pixels + static_cast<size_t>(halfH + j) * W, pixels + static_cast<size_t>(halfH - 1 - j) * W,
                static_cast<size_t>(W) * 4);
  return true;
}

VisualEffectRender::VisualEffectRender(VideoRenderModule& module, voip::VisualEffectTypes type,
                                       const voip2::WindowSettingsInternal& settings,
                                       VisualEffectRenderObserver& observer)
    : module_(module),
      settings_(settings),
      observer_(observer),
      type_(type),
      streamId_(static_cast<uint32_t>(RenderFactory::IncreaseGlobalRenderCounter())),
      lock_(CriticalSectionWrapper::CreateCriticalSection()) {}

// The module holds this object as the stream's feedback, so the stream has to go before the
// members do.
VisualEffectRender::~VisualEffectRender() { StopVideoRender(); }

const voip::VisualEffectContext* VisualEffectRender::Context() const {
  // The type indexes visualEffects, so other values must be turned away first. Callers ask again
  // on each use instead of keeping the pointer from the start.
  if (type_ != voip::VisualEffect_0 && type_ != voip::VisualEffect_1) return nullptr;
  const voip::VisualEffectContext& context = settings_.Theme().visualEffects[type_];
  // A period of 0 has no disc count: such a context runs no effect.
  if (context.samples == 0 || context.period == 0) return nullptr;
  return &context;
}

void VisualEffectRender::SetChannelStatus(ChannelStatus status) {
  CriticalSectionScoped guard(lock_.get());
  status_ = status;
}

bool VisualEffectRender::StartVideoRender() {
  CriticalSectionScoped guard(lock_.get());
  // Starting again while running keeps the stream and the current clock; the animation restarts
  // only after a stop.
  if (started_) return true;
  if (!Context()) return false;
  if (!module_.AddIncomingRenderStream(streamId_, this, "VisualEffectRender")) return false;
  startTime_ = EffectNowMs();
  started_ = true;
  return true;
}

void VisualEffectRender::StopVideoRender() {
  CriticalSectionScoped guard(lock_.get());
  if (!started_) return;
  module_.DeleteIncomingRenderStream(streamId_);
  started_ = false;
}

bool VisualEffectRender::Started() {
  CriticalSectionScoped guard(lock_.get());
  return started_;
}

bool VisualEffectRender::OnDrawingFrameDataUpdate(int, VideoFrame& in, VideoFrame&, bool&) {
  const voip::VisualEffectContext* context = Context();
  if (!context) return false;
  // The unsigned difference stays right across a clock wrap: start 0xFFFFFFF0 and now 0x10 give 32
  // ms.
  return calculateAnimationFrame(*context, EffectNowMs() - startTime_.load(), in);
}

void VisualEffectRender::OnDrawingFramePositionsUpdate(int, const renderUpdateIn& in,
                                                       std::vector<renderUpdateOut>& out) {
  // Cleared before the checks, so an early return means nothing is placed.
  out.clear();
  const voip::VisualEffectContext* context = Context();
  if (!context) return;
  const int32_t angle = static_cast<int32_t>(in.rotation % 360u);
  // A quarter turn exchanges the sides, so the aspect ratio used below is that of the picture as
  // shown.
  const bool swap = angle == 90 || angle == 270;
  const unsigned fw = swap ? in.frameHeight : in.frameWidth, fh = swap ? in.frameWidth : in.frameHeight;
  const unsigned W = in.viewWidth, H = in.viewHeight;
  if (W == 0 || H == 0 || fw == 0 || fh == 0 || context->drawnWidth == 0 || context->drawnHeight == 0) return;
  std::vector<zhrect> rects;
  if (!observer_.onAnimationDraw(type_, rects)) return;
  const float w = static_cast<float>(W), h = static_cast<float>(H);
  // Pixel sizes become fractions of the view: 200 pixels in a view 800 wide is 0.25.
  const float D = static_cast<float>(context->drawnWidth) / w, C = static_cast<float>(context->drawnHeight) / h;
  const ChannelStatus status = ChannelStatus(status_.load());
  for (const zhrect& r : rects) {
    rectF items[3];
    ChannelRender::calculateRenderItemsPosition(items, settings_, r, static_cast<int>(W), static_cast<int>(H),
                                                settings_.settings.layoutFlags, status, false, false, false);
    renderUpdateOut p;
    // Centres the picture on the box, then shifts it by the offset. A box from 0.4 to 0.6 with D =
    // 0.25 and no offset gives 0.375 to 0.625.
    p.rect.x0 = (items[0].x0 + items[0].x1 - D) * 0.5f + static_cast<float>(context->xOffset) / w;
    p.rect.x1 = p.rect.x0 + D;
    p.rect.y0 = (items[0].y0 + items[0].y1 - C) * 0.5f + static_cast<float>(context->yOffset) / h;
    p.rect.y1 = p.rect.y0 + C;
    if (p.rect.x0 == p.rect.x1 || p.rect.y0 == p.rect.y1) break;
    p.crop = rectF{};
    set_pad_crop(p.rect, p.crop, W, H, static_cast<float>(fw) / static_cast<float>(fh), 1.0f);
    p.rotation = angle;
    p.z = r.z;
    // Zero selects the plain strip in GL2_Render::DrawImage; the discs' soft edges are already in
    // the alpha.
    p.cornerRadius = 0;
    p.visible = true;
    out.push_back(p);
  }
}

}  // namespace webrtc
