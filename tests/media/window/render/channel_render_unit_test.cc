// A channel render against a recording render module and an observer that
// answers a fixed viewport: which streams exist, which the flags draw and
// where, the item boxes, the fades on the kit's fake clock, the glow and the
// connect pulse.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "window/render/channel_render.h"
#include "window/render/video_render_module.h"
#include "stream_table_module.h"

namespace webrtc {
namespace {

using FakeModule = StreamTableModule;

class Observer : public ChannelRenderObserver {
 public:
  void onChannelUpdated(const std::string&, unsigned W, unsigned H, unsigned cw, unsigned ch,
                        VideoContent_Type type) override {
    updates.push_back({W, H, cw, ch, static_cast<unsigned>(type)});
  }
  bool onChannelDraw(const std::string&, zhrect& r, bool& scaled, float& pad) override {
    const bool hover = r.hovered && hovered;
    r = answer;
    r.hovered = hover;
    scaled = false;
    pad = 0.0f;
    return true;
  }
  void onChannelHaveFrames(const std::string&, bool have) override { haveFrames.push_back(have); }
  void onUpdateRenderFlags(const std::string&, const RenderFlags& f) override { flags.push_back(f); }

  zhrect answer = [] {
    zhrect r;
    r.rect = rectF{0.25f, 0.75f, 0.25f, 0.75f};
    r.z = 100;
    r.border = r.drawAvatars = r.avatarMain = r.avatarForeground = r.avatarBackground = true;
    return r;
  }();
  bool hovered = false;
  std::vector<std::vector<unsigned>> updates;
  std::vector<bool> haveFrames;
  std::vector<RenderFlags> flags;
};

void Solid(VideoFrame& frame, unsigned w, unsigned h, uint32_t pixel) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, pixel);
  frame.SetType(kVideoARGB);
  frame.SetVideoData(w * h * 4, reinterpret_cast<const uint8_t*>(pixels.data()));
  frame.SetWidth(w);
  frame.SetHeight(h);
}

void I420(VideoFrame& frame, unsigned w, unsigned h) {
  frame.SetType(kVideoI420);
  frame.VerifyAndAllocate(w * h * 3 / 2);
  frame.SetLength(w * h * 3 / 2);
  std::memset(frame.Buffer(), 0x80, frame.Length());
  frame.SetWidth(w);
  frame.SetHeight(h);
}

void ExpectNear(const rectF& a, const rectF& b) {
  EXPECT_NEAR(a.x0, b.x0, 1e-5);
  EXPECT_NEAR(a.x1, b.x1, 1e-5);
  EXPECT_NEAR(a.y0, b.y0, 1e-5);
  EXPECT_NEAR(a.y1, b.y1, 1e-5);
}

uint32_t PixelOf(const VideoFrame& f) {
  uint32_t p = 0;
  if (f.Length() >= 4) std::memcpy(&p, f.Buffer(), 4);
  return p;
}

// Settings with distinct 100 x 20 status images in every slot, a 120 x 120
// avatar box and centred items.
struct Settings {
  Settings() {
    raw = std::make_unique<voip2::WindowSettings>();
    std::memset(raw.get(), 0, sizeof(*raw));
    for (int k = 0; k < voip2::kThemeImageCount; ++k) {
      pixels[k].assign(100 * 20, 0xFF000000u | static_cast<uint32_t>(k + 1));
      bitmaps[k] = voip2::Bitmap{pixels[k].data(), 100, 20, 100 * 20 * 4};
      raw->themes[0].images[k] = &bitmaps[k];
    }
    raw->themes[0].avatarWidth = raw->themes[0].avatarHeight = 120;
    raw->layoutFlags = 0x2 | 0x10;
    raw->glowRadius = 40;
    raw->topStripHoverHeight = 30;
  }
  voip2::WindowSettingsInternal Build() const { return voip2::WindowSettingsInternal(*raw); }
  std::unique_ptr<voip2::WindowSettings> raw;
  std::vector<uint32_t> pixels[voip2::kThemeImageCount];
  voip2::Bitmap bitmaps[voip2::kThemeImageCount];
};

class ChannelRenderTest : public ::testing::Test {
 protected:
  void Make(const std::string& peer = "a") {
    channel = std::make_unique<ChannelRender>(module, peer, settings, observer);
    ASSERT_TRUE(channel->StartVideoRender());
  }
  // The one placement of a stream for a 640 x 480 view and a frame of fw x fh.
  VideoRenderFeedback::renderUpdateOut Place(unsigned id, unsigned fw = 64, unsigned fh = 64, unsigned rot = 0) {
    std::vector<VideoRenderFeedback::renderUpdateOut> out(3);
    channel->OnDrawingFramePositionsUpdate(static_cast<int>(id), {640, 480, fw, fh, rot}, out);
    EXPECT_EQ(out.size(), 1u);
    return out[0];
  }
  unsigned Sub(ChannelRender::SubStream s) { return channel->subStreamId(s); }
  void Avatar(int type, uint32_t pixel = 0xFF0000FFu) {
    VideoFrame image;
    Solid(image, 64, 64, pixel);
    channel->SetImageAvatar(image, type);
  }
  void Frame() {
    VideoFrame frame;
    I420(frame, 64, 48);
    channel->DeliverVideoFrameI420(frame);
  }

  talk_base::ScopedFakeClock clock{1000 * talk_base::kNumNanosecsPerMillisec};
  Settings raw;
  voip2::WindowSettingsInternal settings = raw.Build();
  FakeModule module;
  Observer observer;
  std::unique_ptr<ChannelRender> channel;
};

TEST_F(ChannelRenderTest, StreamIdsNamesAndStop) {
  RenderFactory::ResetGlobalRenderCounter();
  Make();
  EXPECT_EQ(channel->videoStreamId(), 1u);
  for (int s = 0; s < ChannelRender::kSubStreamCount; ++s)
    EXPECT_EQ(channel->subStreamId(static_cast<ChannelRender::SubStream>(s)), 2u + s);
  Avatar(7);  // any other type is the second item's
  channel->SetChannelStatus(ChannelStatus(2), false, false, false);
  const unsigned char white[4] = {255, 255, 255, 255};
  channel->SetStatusGlowEffect(white, 1, 0.5);
  EXPECT_EQ(module.names[1], "a");
  EXPECT_EQ(module.names[Sub(ChannelRender::kAvatar2)], "a Avatar");
  EXPECT_EQ(module.names[Sub(ChannelRender::kStatus)], "a Status");
  EXPECT_EQ(module.names[Sub(ChannelRender::kGlow)], "a GlowRender");
  EXPECT_EQ(module.stream(Sub(ChannelRender::kGlow))->last.Width(), 2u);  // radius 1: 2 x 2
  channel->SetStatusGlowEffect(white, 0, 0.5);
  EXPECT_EQ(module.stream(Sub(ChannelRender::kGlow)), nullptr);
  channel->StopVideoRender();
  EXPECT_TRUE(module.streams.empty());
  // An avatar set after the stop makes its stream again; it must not outlive
  // the render item, whose paint callbacks it would call.
  Avatar(0);
  EXPECT_EQ(module.streams.size(), 1u);
  channel.reset();
  EXPECT_TRUE(module.streams.empty());
}

TEST_F(ChannelRenderTest, RenderFlagTable) {
  struct Case {
    std::string peer;
    bool video, connected, frames;
    uint32_t flags;
  } cases[] = {
      {"a", false, false, false, 0x800001FC}, {"a", false, true, false, 0x1FC},
      {"a", true, false, false, 0x800001FA},  {"a", true, true, false, 0x1FA},
      {"a", true, true, true, 0x91},          {"@preview", false, false, false, 0x4C},
      {"@preview", false, true, false, 0x14C}, {"@preview", true, false, false, 0x4A},
      {"@preview", true, true, false, 0x14A}, {"@preview", true, true, true, 0x11},
      {"@background", false, false, false, 0x1}, {"@background", true, true, true, 0x1},
  };
  for (const Case& c : cases) {
    Make(c.peer);
    channel->SetChannelStatus(ChannelStatus(7), false, c.video, c.connected);
    if (c.frames) Frame();
    EXPECT_EQ(channel->getRenderFlags(0), c.flags) << c.peer << " " << c.video << c.connected << c.frames;
  }
  // Frame reports: never for "@preview", once each way for a peer.
  EXPECT_EQ(observer.haveFrames, (std::vector<bool>{true, true}));  // "a" and "@background"
  observer.haveFrames.clear();
  Make("a");
  channel->SetChannelStatus(ChannelStatus(7), false, true, true);
  Frame();
  Frame();
  channel->SetChannelStatus(ChannelStatus(7), false, false, true);
  channel->SetChannelStatus(ChannelStatus(7), false, false, true);
  EXPECT_EQ(observer.haveFrames, (std::vector<bool>{true, false}));
}

TEST_F(ChannelRenderTest, StatusImageSlots) {
  Make();
  struct Case {
    int status;
    bool video, audio;
    int slot;  // -1: no image, no stream
  } cases[] = {{0, 0, 0, 0},  {3, 0, 0, 3},   {4, 0, 0, -1},  {5, 0, 0, 4},  {6, 0, 0, 5},
               {7, 1, 0, 6},  {7, 0, 1, 8},   {7, 0, 0, 7},   {8, 0, 0, 9},  {9, 0, 0, 10},
               {10, 0, 0, 9}, {11, 0, 0, 12}, {12, 0, 0, 13}, {13, 0, 0, -1}, {-1, 0, 0, -1}};
  for (const Case& c : cases) {
    channel->SetChannelStatus(ChannelStatus(c.status), c.audio, c.video, true);
    FakeModule::Slot* status = module.stream(Sub(ChannelRender::kStatus));
    if (c.slot < 0) {
      EXPECT_EQ(status, nullptr) << c.status;
      continue;
    }
    ASSERT_NE(status, nullptr) << c.status;
    EXPECT_EQ(PixelOf(status->last), 0xFF000000u | static_cast<uint32_t>(c.slot + 1)) << c.status;
  }
}

TEST_F(ChannelRenderTest, WhatEachStateDraws) {
  Make();
  Avatar(0);
  Avatar(2);
  Avatar(3);
  // A connected video peer with frames: video and border, nothing else.
  channel->SetChannelStatus(ChannelStatus(7), true, true, true);
  Frame();
  auto video = Place(channel->videoStreamId(), 640, 480);
  EXPECT_TRUE(video.visible);
  EXPECT_EQ(video.z, 107u);
  ExpectNear(video.rect, rectF{0.25f, 0.75f, 0.25f, 0.75f});
  EXPECT_FALSE(Place(Sub(ChannelRender::kAvatar0)).visible);
  EXPECT_FALSE(Place(Sub(ChannelRender::kStatus), 100, 20).visible);
  EXPECT_FALSE(Place(Sub(ChannelRender::kAvatar3)).visible);  // not hovered
  // Hovered: the top strip shows, the second item does not.
  observer.hovered = true;
  EXPECT_TRUE(Place(Sub(ChannelRender::kAvatar3)).visible);
  EXPECT_FALSE(Place(Sub(ChannelRender::kAvatar2)).visible);
  observer.hovered = false;
  // The call is over while frames still arrive: no video, avatar 0 instead.
  channel->SetChannelStatus(ChannelStatus(9), true, true, true);
  Frame();
  EXPECT_FALSE(Place(channel->videoStreamId(), 640, 480).visible);
  auto avatar = Place(Sub(ChannelRender::kAvatar0));
  EXPECT_TRUE(avatar.visible);
  EXPECT_EQ(avatar.z, 103u);
  // Main avatar box: 120 px centred in the 320 x 240 viewport.
  EXPECT_NEAR(avatar.rect.x0 * 640, 260, 1e-3);
  EXPECT_NEAR(avatar.rect.x1 * 640, 379, 1e-3);
  EXPECT_NEAR(avatar.rect.y0 * 480, 180, 1e-3);
  auto status = Place(Sub(ChannelRender::kStatus), 100, 20);
  EXPECT_TRUE(status.visible);
  EXPECT_NEAR(status.rect.x0 * 640, 270, 1e-3);
  EXPECT_NEAR(status.rect.y0 * 480, 300, 1e-3);
  // Avatar 1 asked for but never set: avatar 0 in its place.
  channel->SetChannelStatus(ChannelStatus(7), true, false, true);
  EXPECT_EQ(channel->getRenderFlags(0) & ChannelRender::kFlagAvatar1, ChannelRender::kFlagAvatar1);
  EXPECT_TRUE(Place(Sub(ChannelRender::kAvatar0)).visible);
  // Zero sizes: invisible, never an error.
  std::vector<VideoRenderFeedback::renderUpdateOut> out;
  channel->OnDrawingFramePositionsUpdate(static_cast<int>(Sub(ChannelRender::kAvatar0)), {0, 480, 64, 64, 0}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].visible);
}

TEST_F(ChannelRenderTest, BackgroundDrawsOnlyItsVideo) {
  Make("@background");
  Avatar(0);
  channel->SetChannelStatus(ChannelStatus(9), false, false, false);
  const unsigned char white[4] = {255, 255, 255, 255};
  channel->SetStatusGlowEffect(white, 10, 0.1);
  Frame();
  EXPECT_TRUE(Place(channel->videoStreamId()).visible);
  EXPECT_FALSE(Place(Sub(ChannelRender::kAvatar0)).visible);
  EXPECT_FALSE(Place(Sub(ChannelRender::kGlow), 20, 20).visible);
  EXPECT_FALSE(Place(Sub(ChannelRender::kStatus), 100, 20).visible);
}

// Boxes against the rules worked by hand: a 400 x 300 area at (100, 100) of a
// 600 x 500 view, margins 10 all round (scaled by the area's share), avatar
// 100 x 50, second item 80 x 20, status 100 x 20.
TEST_F(ChannelRenderTest, ItemBoxes) {
  raw.raw->themes[0].avatarWidth = 100;
  raw.raw->themes[0].avatarHeight = 50;
  raw.raw->themes[0].secondItemWidth = 80;
  raw.raw->themes[0].secondItemHeight = 20;
  for (uint32_t* m : {&raw.raw->themes[0].marginTop, &raw.raw->themes[0].marginBottom,
                      &raw.raw->themes[0].marginLeft, &raw.raw->themes[0].marginRight})
    *m = 10;
  const auto s = raw.Build();
  zhrect r;
  r.rect = rectF{100 / 600.0f, 500 / 600.0f, 100 / 500.0f, 400 / 500.0f};
  r.avatarMain = true;
  rectF items[3];
  auto px = [](const rectF& b) { return std::vector<int>{int(b.x0 * 600 + 0.5f), int(b.x1 * 600 + 0.5f),
                                                           int(b.y0 * 500 + 0.5f), int(b.y1 * 500 + 0.5f)}; };
  // Area: left 100 + trunc(10 * 0.667) = 106, right 494, top 106, bottom 394.
  // Centred: left 106 + 144 = 250; at = 225 - trunc(10) = 215.
  ChannelRender::calculateRenderItemsPosition(items, s, r, 600, 500, 0x12, ChannelStatus(2), false, false, false);
  EXPECT_EQ(px(items[0]), (std::vector<int>{250, 349, 215, 264}));
  EXPECT_EQ(px(items[1]), (std::vector<int>{260, 340, 265, 285}));
  EXPECT_EQ(px(items[2]), (std::vector<int>{250, 350, 285, 305}));
  // Right and bottom: the avatar in the corner, items to its left.
  ChannelRender::calculateRenderItemsPosition(items, s, r, 600, 500, 0x24, ChannelStatus(2), false, false, false);
  EXPECT_EQ(px(items[0]), (std::vector<int>{394, 493, 344, 393}));
  EXPECT_EQ(px(items[1]), (std::vector<int>{314, 394, 354, 374}));
  EXPECT_EQ(px(items[2]), (std::vector<int>{294, 394, 374, 394}));
  // Status 4 has no box; a hovered viewport puts the second item top-left.
  r.hovered = true;
  ChannelRender::calculateRenderItemsPosition(items, s, r, 600, 500, 0x12, ChannelStatus(4), false, false, false);
  EXPECT_EQ(px(items[1]), (std::vector<int>{0, 80, 0, 20}));
  EXPECT_EQ(px(items[2]), (std::vector<int>{0, 0, 0, 0}));
  // No room at all: nothing placed.
  r.rect = rectF{0.5f, 0.5f, 0.1f, 0.9f};
  ChannelRender::calculateRenderItemsPosition(items, s, r, 600, 500, 0x12, ChannelStatus(2), false, false, false);
  for (const rectF& item : items) EXPECT_EQ(px(item), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ChannelRenderTest, FadeOnTheKitClock) {
  Make();
  channel->SetChannelStatus(ChannelStatus(7), false, true, true);
  Frame();
  const unsigned id = Sub(ChannelRender::kAvatar5);
  VideoFrame in, out;
  Solid(in, 4, 2, 0xFF204060u);
  bool useOut = false;
  EXPECT_FALSE(channel->OnDrawingFrameDataUpdate(static_cast<int>(id), in, out, useOut));  // no fade
  channel->FadeIn(5, 300);
  clock.AdvanceTimeMillis(150);
  ASSERT_TRUE(channel->OnDrawingFrameDataUpdate(static_cast<int>(id), in, out, useOut));
  EXPECT_TRUE(useOut);
  EXPECT_EQ(PixelOf(out), (126u << 24) | 0x204060u);  // a = 127, (255 * 127) >> 8
  EXPECT_EQ(channel->getRenderFlags(0) & ChannelRender::kFlagAvatar5, 0u);
  Avatar(5);
  EXPECT_TRUE(Place(id).visible);  // a fade keeps its avatar drawn
  // Done: full alpha, the record goes, the flag stays.
  clock.AdvanceTimeMillis(200);
  ASSERT_TRUE(channel->OnDrawingFrameDataUpdate(static_cast<int>(id), in, out, useOut));
  EXPECT_EQ(PixelOf(out) >> 24, 254u);
  EXPECT_FALSE(channel->OnDrawingFrameDataUpdate(static_cast<int>(id), in, out, useOut));
  EXPECT_TRUE(Place(id).visible);
  // Fading out to 0 ends the flag; the avatar is then drawn only on request.
  channel->FadeOut(5, 100);
  clock.AdvanceTimeMillis(100);
  ASSERT_TRUE(channel->OnDrawingFrameDataUpdate(static_cast<int>(id), in, out, useOut));
  EXPECT_EQ(PixelOf(out) >> 24, 0u);
  EXPECT_FALSE(Place(id).visible);
  // A frame that is not 32-bit is left alone.
  channel->FadeIn(5, 300);
  VideoFrame yuv;
  I420(yuv, 4, 2);
  EXPECT_FALSE(channel->OnDrawingFrameDataUpdate(static_cast<int>(id), yuv, out, useOut));
  // Other streams never fade.
  EXPECT_FALSE(channel->OnDrawingFrameDataUpdate(static_cast<int>(Sub(ChannelRender::kAvatar1)), in, out, useOut));
}

TEST_F(ChannelRenderTest, ConnectPulsePlaysOnceWhenConnectingEnds) {
  raw.raw->connectPulseLength = 100000;  // both tables' lengths are clamped to the tables
  raw.raw->focusAnimationLength = voip2::kMaxScaleTable + 1;
  for (uint32_t k = 0; k < voip2::kMaxScaleTable; ++k) raw.raw->connectPulseScales[k] = k == 1 ? 0.5f : 1.0f;
  settings = raw.Build();
  EXPECT_EQ(settings.settings.connectPulseLength, voip2::kMaxScaleTable);
  EXPECT_EQ(settings.settings.focusAnimationLength, voip2::kMaxScaleTable);
  Make();
  Avatar(0);
  const unsigned id = Sub(ChannelRender::kAvatar0);
  channel->SetChannelStatus(ChannelStatus(7), false, true, false);
  const rectF connecting = Place(id).rect;
  EXPECT_TRUE(observer.flags.back().connecting);
  channel->SetChannelStatus(ChannelStatus(7), false, true, true);
  ExpectNear(Place(id).rect, connecting);  // entry 0: 1.0, the pulse starts here
  EXPECT_FALSE(observer.flags.back().connecting);
  clock.AdvanceTimeMillis(20);
  const rectF half = Place(id).rect;  // entry 1: half size about the centre
  EXPECT_NEAR(half.width(), connecting.width() / 2, 1e-5);
  EXPECT_NEAR(half.x0 + half.x1, connecting.x0 + connecting.x1, 1e-5);
  clock.AdvanceTimeMillis(10000);
  ExpectNear(Place(id).rect, connecting);  // over
  clock.AdvanceTimeMillis(20);
  ExpectNear(Place(id).rect, connecting);  // and not again
}

// Hostile geometry (observer rectangles, view and frame sizes, rotations,
// orientations): never a crash, never a visible placement outside sense.
TEST_F(ChannelRenderTest, ArbitraryGeometryStaysSane) {
  Make();
  for (int t : {0, 1, 2, 3, 4, 5}) Avatar(t);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> f(-2.0f, 3.0f);
  for (int i = 0; i < 3000; ++i) {
    observer.answer.rect = rectF{f(random), f(random), f(random), f(random)};
    observer.hovered = random() % 2;
    channel->SetVideoOrientation(static_cast<int32_t>(random() % 5));
    channel->SetChannelStatus(ChannelStatus(static_cast<int>(random() % 15) - 1), random() % 2, random() % 2,
                              random() % 2);
    if (random() % 2) Frame();
    const unsigned id = random() % 2 ? channel->videoStreamId()
                                     : Sub(static_cast<ChannelRender::SubStream>(random() % 8));
    std::vector<VideoRenderFeedback::renderUpdateOut> out(random() % 4);
    channel->OnDrawingFramePositionsUpdate(static_cast<int>(id),
                                           {static_cast<uint32_t>(random() % 3000), static_cast<uint32_t>(random() % 3000),
                                            static_cast<uint32_t>(random() % 5000), static_cast<uint32_t>(random() % 5000),
                                            static_cast<uint32_t>(random() % 400)},
                                           out);
    ASSERT_EQ(out.size(), 1u);
    if (!out[0].visible) continue;
    EXPECT_LT(out[0].rect.x0, out[0].rect.x1);
    EXPECT_LT(out[0].rect.y0, out[0].rect.y1);
    EXPECT_LT(out[0].crop.x0, out[0].crop.x1);
    EXPECT_TRUE(out[0].rotation >= 0 && out[0].rotation < 360);
  }
}

TEST_F(ChannelRenderTest, RefusedStreamsAreRetriedLater) {
  module.refuse = true;
  channel = std::make_unique<ChannelRender>(module, "a", settings, observer);
  EXPECT_FALSE(channel->StartVideoRender());
  channel->SetChannelStatus(ChannelStatus(2), false, false, false);
  Avatar(0);
  EXPECT_TRUE(module.streams.empty());
  module.refuse = false;
  EXPECT_TRUE(channel->StartVideoRender());
  channel->SetChannelStatus(ChannelStatus(2), false, false, false);
  EXPECT_NE(module.stream(Sub(ChannelRender::kStatus)), nullptr);
}

}  // namespace
}  // namespace webrtc
