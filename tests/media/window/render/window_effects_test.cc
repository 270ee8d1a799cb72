// The post-render filter's effect string and blur program text, and the
// visual effect: its reciprocal table, its picture at the edges of its
// settings (no period, odd sizes, discs larger than the picture, scales
// that are not numbers), its start rules and placement against a
// stream-table module, and a render window that runs it while a peer is
// being called. Pictures and GL are judged on Mesa by the scripts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stream_table_module.h"
#include "window/render/video_render_device_opengl_postfilter.h"
#include "window/render/visual_effect_render.h"
#include "window/render/window_render.h"

namespace webrtc {
namespace {

// ---- the effect string

struct ParseCase {
  const char* text;
  PostFilterParams want;
};

PostFilterParams With(int32_t effect, int32_t saturation, int32_t level, int32_t alpha, int32_t radius,
                      int32_t downsample) {
  PostFilterParams p;
  p.effect = effect;
  p.saturation = saturation;
  p.gs_level = level;
  p.gs_alpha = alpha;
  p.blur_radius = radius;
  p.blur_downsample = downsample;
  return p;
}

TEST(PostFilterParamsTest, ItemsBoundsAndLastWins) {
  const ParseCase cases[] = {
      {"", With(0, 8160, 178, 102, 12, 4)},
      {"effect=200; blur_radius=30;blur_downsample=3", With(200, 8160, 178, 102, 20, 4)},
      {"effect=-5", With(0, 8160, 178, 102, 12, 4)},
      {"effect=300", With(255, 8160, 178, 102, 12, 4)},
      {"blur_radius=0;blur_downsample=16", With(0, 8160, 178, 102, 1, 16)},
      {"blur_downsample=32", With(0, 8160, 178, 102, 12, 4)},
      {"blur_downsample=8;blur_downsample=2", With(0, 8160, 178, 102, 12, 2)},
      {"  saturation = 7 ;gs_level=\t 9x;gs_alpha=1;", With(0, 7, 9, 1, 12, 4)},
      {";;effect=3;;", With(3, 8160, 178, 102, 12, 4)},
      // Case counts; an item without a number leaves its key alone.
      {"Effect=5;effect;effect=;effect=x;gs_alpha= ", With(0, 8160, 178, 102, 12, 4)},
      {"effect=99999999999999999999999;saturation=-99999999999", With(255, INT32_MIN, 178, 102, 12, 4)},
      {"effect=+9;blur_radius=-3", With(9, 8160, 178, 102, 1, 4)},
  };
  for (const ParseCase& c : cases) {
    PostFilterParams p;
    ParsePostFilterParams(c.text, p);
    EXPECT_TRUE(p == c.want) << c.text << ": " << p.effect << " " << p.saturation << " " << p.gs_level << " "
                             << p.gs_alpha << " " << p.blur_radius << " " << p.blur_downsample;
  }
  // An update starts from what was there.
  PostFilterParams p;
  ParsePostFilterParams("effect=10;gs_level=1", p);
  ParsePostFilterParams("gs_alpha=2", p);
  EXPECT_TRUE(p == With(10, 8160, 1, 2, 12, 4));
}

TEST(PostFilterParamsTest, CorruptedStringsStayInBounds) {
  const std::string seed = "effect=255; saturation=255;gs_level=3;gs_alpha=0;blur_radius=7;blur_downsample=16";
  std::mt19937 random(11);
  const char alphabet[] = "=; -+0123456789effectblur_radiusdownsample\t\n\xff";
  for (int i = 0; i < 4000; ++i) {
    std::string text = seed.substr(0, random() % (seed.size() + 1));
    for (int k = static_cast<int>(random() % 6); k > 0 && !text.empty(); --k)
      text[random() % text.size()] = alphabet[random() % (sizeof(alphabet) - 1)];
    PostFilterParams p;
    ParsePostFilterParams(text, p);
    ASSERT_GE(p.effect, 0) << text;
    ASSERT_LE(p.effect, 255) << text;
    ASSERT_GE(p.blur_radius, 1) << text;
    ASSERT_LE(p.blur_radius, 20) << text;
    ASSERT_TRUE(p.blur_downsample == 1 || p.blur_downsample == 2 || p.blur_downsample == 4 ||
                p.blur_downsample == 8 || p.blur_downsample == 16)
        << text;
  }
}

TEST(PostFilterParamsTest, TrimOnlyBlanks) {
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("   "), "   ");
  EXPECT_EQ(trim("\tx "), "\tx");
  EXPECT_EQ(trim(""), "");
}

// The reach of the blur and how its pairs split between the stages.
TEST(BlurShaderSourceTest, PairsAndStages) {
  const struct {
    int sigma, varyings, pairs, perVertex;
  } cases[] = {{12, 8, 12, 7}, {12, 31, 12, 12}, {1, 8, 2, 2}, {0, 8, 2, 2}, {20, 31, 18, 18}, {99, 8, 18, 7}};
  for (const auto& c : cases) {
    const BlurShaderSource s = MakeBlurShaderSource(c.sigma, c.varyings);
    EXPECT_EQ(s.pairs, c.pairs) << c.sigma;
    EXPECT_EQ(s.perVertex, c.perVertex) << c.sigma << "/" << c.varyings;
    const std::string array = "blurCoordinates[" + std::to_string(c.perVertex + 1) + "]";
    EXPECT_NE(s.vertex.find(array), std::string::npos);
    EXPECT_NE(s.fragment.find(array), std::string::npos);
  }
}

TEST(BlurShaderSourceTest, MaxVaryingVectorsRule) {
  const struct {
    int reported, want;
  } cases[] = {{1, 8}, {8, 8}, {9, 8}, {32, 31}};
  for (const auto& c : cases) {
    OverrideMaxVaryingVectors(c.reported);
    EXPECT_EQ(GetMaxVaryingVectors(), c.want) << c.reported;
  }
  OverrideMaxVaryingVectors(0);
}

// ---- the visual effect's picture

TEST(VisualEffectTest, InverseAlphaTable) {
  EXPECT_EQ(tblInvA[0], 0);
  EXPECT_EQ(tblInvA[1], 65535);
  EXPECT_EQ(tblInvA[2], 32768);
  EXPECT_EQ(tblInvA[3], 21845);
  EXPECT_EQ(tblInvA[254], 258);
  for (int i = 1; i < 255; ++i) EXPECT_EQ(tblInvA[i], std::min(65535L, std::lround(65536.0 / i))) << i;
}

std::unique_ptr<voip::VisualEffectContext> Context(uint32_t period, uint32_t w, uint32_t h, uint32_t samples,
                                                   float scale, uint32_t colour) {
  auto c = std::make_unique<voip::VisualEffectContext>();
  std::memset(c.get(), 0, sizeof(*c));
  c->period = period;
  c->imageWidth = w;
  c->imageHeight = h;
  c->drawnWidth = w;
  c->drawnHeight = h;
  c->samples = samples;
  for (uint32_t i = 0; i < voip::kMaxEffectSamples; ++i) {
    c->scales[i] = scale;
    c->colours[i] = colour;
  }
  return c;
}

uint32_t Pixel(const VideoFrame& f, uint32_t x, uint32_t y) {
  uint32_t px;
  std::memcpy(&px, f.Buffer() + (static_cast<size_t>(y) * f.Width() + x) * 4, 4);
  return px;
}

bool Symmetric(const VideoFrame& f) {
  const uint32_t W = f.Width(), H = f.Height();
  for (uint32_t y = 0; y < H / 2 * 2; ++y)
    for (uint32_t x = 0; x < W / 2 * 2; ++x)
      if (Pixel(f, x, y) != Pixel(f, W / 2 * 2 - 1 - x, y) || Pixel(f, x, y) != Pixel(f, x, H / 2 * 2 - 1 - y))
        return false;
  return true;
}

TEST(VisualEffectTest, PictureRefusedWithoutPeriodOrSize) {
  VideoFrame frame;
  EXPECT_FALSE(VisualEffectRender::calculateAnimationFrame(*Context(0, 16, 16, 10, 1.0f, 0xFF0000FFu), 100, frame));
  EXPECT_FALSE(VisualEffectRender::calculateAnimationFrame(*Context(100, 0, 16, 10, 1.0f, 0xFF0000FFu), 0, frame));
  EXPECT_FALSE(
      VisualEffectRender::calculateAnimationFrame(*Context(100, 100000, 100000, 10, 1.0f, 0xFF0000FFu), 0, frame));
}

// A solid disc: its centre has the colour (alpha 254 over nothing), the
// corners are clear, and the four quadrants mirror each other.
TEST(VisualEffectTest, OneDiscAtStart) {
  VideoFrame frame;
  ASSERT_TRUE(VisualEffectRender::calculateAnimationFrame(*Context(100, 40, 20, 10, 1.0f, 0xFF2040F0u), 0, frame));
  EXPECT_EQ(frame.Width(), 40u);
  EXPECT_EQ(frame.Height(), 20u);
  EXPECT_EQ(frame.Type(), kVideoARGB);
  EXPECT_EQ(Pixel(frame, 0, 0), 0u);
  EXPECT_EQ(Pixel(frame, 19, 9) >> 24, 254u);
  EXPECT_EQ(Pixel(frame, 19, 9) & 0xFFFFFF, 0x2040F0u);
  EXPECT_TRUE(Symmetric(frame));
}

// Odd sizes, discs many times the picture, and scales that are negative or
// not numbers make a picture without touching memory outside it.
TEST(VisualEffectTest, HostileContexts) {
  const float scales[] = {1e9f, 3.0f, -2.0f, NAN, INFINITY, 0.01f};
  for (float scale : scales) {
    for (uint32_t w : {1u, 7u, 33u}) {
      VideoFrame frame;
      ASSERT_TRUE(VisualEffectRender::calculateAnimationFrame(*Context(1, w, 5, 500, scale, 0x80FFFFFFu), 9999,
                                                              frame))
          << scale << " " << w;
      EXPECT_EQ(frame.Length(), w * 5 * 4);
    }
  }
  // Samples past the tables' end read no further than the last entry.
  VideoFrame frame;
  EXPECT_TRUE(
      VisualEffectRender::calculateAnimationFrame(*Context(20, 16, 16, 100000, 0.5f, 0xFF0000FFu), 60000, frame));
}

// A disc lives samples x 20 ms; one starts every period.
TEST(VisualEffectTest, DiscsComeAndGo) {
  auto c = Context(300, 64, 64, 10, 1.0f, 0xFF0000FFu);
  VideoFrame frame;
  ASSERT_TRUE(VisualEffectRender::calculateAnimationFrame(*c, 150, frame));
  EXPECT_EQ(Pixel(frame, 32, 32) >> 24, 254u);
  ASSERT_TRUE(VisualEffectRender::calculateAnimationFrame(*c, 250, frame));  // the first is gone, the next not due
  EXPECT_EQ(Pixel(frame, 32, 32), 0u);
  ASSERT_TRUE(VisualEffectRender::calculateAnimationFrame(*c, 350, frame));
  EXPECT_EQ(Pixel(frame, 32, 32) >> 24, 254u);
  // Later entries are smaller: the first disc's size decides the edge.
  c->scales[0] = 0.25f;
  for (uint32_t i = 1; i < voip::kMaxEffectSamples; ++i) c->scales[i] = 0.0f;
  ASSERT_TRUE(VisualEffectRender::calculateAnimationFrame(*c, 0, frame));
  EXPECT_EQ(Pixel(frame, 4, 32), 0u);
  EXPECT_NE(Pixel(frame, 31, 31), 0u);
  ASSERT_TRUE(VisualEffectRender::calculateAnimationFrame(*c, 20, frame));
  EXPECT_EQ(Pixel(frame, 31, 31), 0u) << "entry 1 has no disc";
}

// ---- the render item

class Rects : public VisualEffectRenderObserver {
 public:
  bool onAnimationDraw(int32_t, std::vector<zhrect>& r) override {
    ++asked;
    r = rects;
    return answer;
  }
  std::vector<zhrect> rects;
  bool answer = true;
  int asked = 0;
};

std::unique_ptr<voip2::WindowSettingsInternal> EffectSettings(uint32_t period, uint32_t samples) {
  auto raw = std::make_unique<voip2::WindowSettings>();
  std::memset(raw.get(), 0, sizeof(*raw));
  raw->themes[0].visualEffectEnabled = 1;
  raw->themes[0].avatarWidth = 80;
  raw->themes[0].avatarHeight = 80;
  voip::VisualEffectContext& c = raw->themes[0].visualEffects[0];
  c = *Context(period, 121, 61, samples, 0.5f, 0xFF00FF00u);
  c.drawnWidth = 101;
  c.drawnHeight = 41;
  c.xOffset = 4;
  return std::make_unique<voip2::WindowSettingsInternal>(*raw);
}

TEST(VisualEffectRenderTest, SettingsCopyEvensSizesAndBoundsSamples) {
  const auto s = EffectSettings(100, 9000);
  const voip::VisualEffectContext& c = s->settings.themes[0].visualEffects[0];
  EXPECT_EQ(c.imageWidth, 120u);
  EXPECT_EQ(c.imageHeight, 60u);
  EXPECT_EQ(c.drawnWidth, 100u);
  EXPECT_EQ(c.drawnHeight, 40u);
  EXPECT_EQ(c.samples, voip::kMaxEffectSamples);
}

TEST(VisualEffectRenderTest, StartRules) {
  StreamTableModule module;
  Rects rects;
  // No period or no samples: never started (a period of 0 has no disc count).
  for (const auto& made : {std::make_pair(0u, 10u), std::make_pair(100u, 0u)}) {
    const auto settings = EffectSettings(made.first, made.second);
    VisualEffectRender render(module, voip::VisualEffect_0, *settings, rects);
    EXPECT_FALSE(render.StartVideoRender());
    EXPECT_TRUE(module.streams.empty());
  }
  const auto settings = EffectSettings(100, 10);
  VisualEffectRender none(module, voip::VisualEffect_None, *settings, rects);
  EXPECT_FALSE(none.StartVideoRender());
  module.refuse = true;
  VisualEffectRender render(module, voip::VisualEffect_0, *settings, rects);
  EXPECT_FALSE(render.StartVideoRender());
  module.refuse = false;
  EXPECT_TRUE(render.StartVideoRender());
  EXPECT_TRUE(render.StartVideoRender());
  ASSERT_EQ(module.streams.size(), 1u);
  EXPECT_EQ(module.names.begin()->second, "VisualEffectRender");
  render.StopVideoRender();
  EXPECT_TRUE(module.streams.empty());
  EXPECT_TRUE(render.StartVideoRender());
}

// The drawn box is centred on the main avatar box of each rect and shifted
// by the offsets; the picture comes from the item itself.
TEST(VisualEffectRenderTest, PlacementOnTheAvatarBox) {
  StreamTableModule module;
  Rects rects;
  const auto settings = EffectSettings(100, 10);
  VisualEffectRender render(module, voip::VisualEffect_0, *settings, rects);
  ASSERT_TRUE(render.StartVideoRender());
  VideoFrame a, b;
  bool useB = false;
  ASSERT_TRUE(render.OnDrawingFrameDataUpdate(1, a, b, useB));
  EXPECT_FALSE(useB);
  EXPECT_EQ(a.Width(), 120u);
  zhrect r;
  r.rect = rectF{0.0f, 0.5f, 0.0f, 1.0f};
  r.z = 117;
  rects.rects = {r, r};
  std::vector<VideoRenderFeedback::renderUpdateOut> out;
  VideoRenderFeedback::renderUpdateIn in{400, 200, 120, 60, 0};
  render.OnDrawingFramePositionsUpdate(1, in, out);
  ASSERT_EQ(out.size(), 2u);
  rectF items[3];
  ChannelRender::calculateRenderItemsPosition(items, *settings, r, 400, 200, 0, kChannelStatusInitial, false, false,
                                              false);
  EXPECT_NEAR((out[0].rect.x0 + out[0].rect.x1) / 2, (items[0].x0 + items[0].x1) / 2 + 4.0f / 400, 1e-5);
  EXPECT_NEAR((out[0].rect.y0 + out[0].rect.y1) / 2, (items[0].y0 + items[0].y1) / 2, 1e-5);
  EXPECT_NEAR(out[0].rect.x1 - out[0].rect.x0, 100.0f / 400, 1e-5);
  EXPECT_NEAR(out[0].rect.y1 - out[0].rect.y0, 40.0f / 200, 1e-5);
  EXPECT_EQ(out[0].z, 117u);
  EXPECT_TRUE(out[0].visible);
  rects.answer = false;
  render.OnDrawingFramePositionsUpdate(1, in, out);
  EXPECT_TRUE(out.empty());
  in.viewWidth = 0;
  rects.answer = true;
  render.OnDrawingFramePositionsUpdate(1, in, out);
  EXPECT_TRUE(out.empty());
}

// ---- in a render window

class NoObserver : public RenderWindowObserver {
 public:
  void RegisterRenderFrameCallback(const std::string&, ViEFrameCallback*) override {}
  void DeregisterRenderFrameCallback(const std::string&, ViEFrameCallback*) override {}
};

// The effect runs while every peer's call is live and one is still being
// set up; it stops once all are connected or a call is over.
TEST(VisualEffectRenderTest, WindowRunsItWhileCalling) {
  NoObserver observer;
  const auto settings = EffectSettings(100, 10);
  std::unique_ptr<RenderWindow> window(RenderWindow::CreateRenderWindow(
      std::make_unique<RenderFactory>(*new StreamTableModule()), &observer, observer, *settings));
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->AnimationRunning());
  window->AddPeer("@preview", false);
  window->SetChannelStatus("@preview", ChannelStatus(2), false, true, false);
  EXPECT_FALSE(window->AnimationRunning()) << "the preview alone is no call";
  window->AddPeer("a", false);
  window->SetChannelStatus("a", kChannelStatusConnected, false, true, true);
  EXPECT_FALSE(window->AnimationRunning());
  window->AddPeer("b", false);
  window->SetChannelStatus("b", ChannelStatus(2), false, true, false);
  EXPECT_TRUE(window->AnimationRunning());
  window->SetChannelStatus("b", kChannelStatusConnected, false, true, true);
  EXPECT_FALSE(window->AnimationRunning());
  window->SetChannelStatus("b", ChannelStatus(2), false, true, false);
  EXPECT_TRUE(window->AnimationRunning());
  window->SetChannelStatus("a", ChannelStatus(9), false, true, false);
  EXPECT_FALSE(window->AnimationRunning()) << "a call that is over";
  window->RemovePeer("a", false);
  EXPECT_TRUE(window->AnimationRunning());
  window->RemovePeer("b", false);
  EXPECT_FALSE(window->AnimationRunning());

  // Without a theme that shows it, a window has no effect render.
  auto plain = std::make_unique<voip2::WindowSettings>();
  std::memset(plain.get(), 0, sizeof(*plain));
  const voip2::WindowSettingsInternal none(*plain);
  std::unique_ptr<RenderWindow> other(RenderWindow::CreateRenderWindow(
      std::make_unique<RenderFactory>(*new StreamTableModule()), &observer, observer, none));
  other->AddPeer("b", false);
  other->SetChannelStatus("b", ChannelStatus(2), false, true, false);
  EXPECT_FALSE(other->AnimationRunning());
}

}  // namespace
}  // namespace webrtc
