// The decoration renders against a stream-table module, their placement
// callbacks called as the draw thread calls them, with a scripted observer:
// button images by state and boxes, the logo's fade (reversed mid-way) and
// alignment, the focus marker's scale table, the highlight colours and
// their placement rules; then a render window whose buttons take clicks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "stream_table_module.h"
#include "window/render/decoration_render.h"
#include "window/render/window_render.h"

namespace webrtc {
namespace {

using Out = std::vector<VideoRenderFeedback::renderUpdateOut>;

// A solid w x h picture of one 32-bit value, as the settings hold images.
std::vector<uint32_t> Solid(int w, int h, uint32_t px) { return std::vector<uint32_t>(size_t(w) * h, px); }

voip2::Bitmap BitmapOf(const std::vector<uint32_t>& pixels, int w, int h) {
  return voip2::Bitmap{pixels.data(), w, h, pixels.size() * 4u};
}

uint32_t FirstPixel(const VideoFrame& f) {
  uint32_t px = 0;
  if (f.Length() >= 4) std::memcpy(&px, f.Buffer(), 4);
  return px;
}

class Answers : public ButtonRenderObserver, public LogoRenderObserver, public FocusRenderObserver,
                public HighliteRenderObserver {
 public:
  bool onButtonDraw(int32_t, int32_t state, unsigned, unsigned, int32_t, int, int, std::vector<zhrect>& r) override {
    states.push_back(state);
    r = rects;
    return answer;
  }
  bool onLogoDraw(const std::string&, std::vector<zhrect>& r, rectF& video) override {
    r = rects;
    video = videoRect;
    return answer;
  }
  bool onFocusDraw(unsigned& z, pointF& point) override {
    z = 60;
    focusAsked = point;
    return answer;
  }
  bool onHighliteDraw(const std::string& name, std::vector<zhrect>& r) override {
    names.push_back(name);
    r = rects;
    return answer;
  }
  std::vector<zhrect> rects;
  rectF videoRect;
  bool answer = true;
  std::vector<int32_t> states;
  std::vector<std::string> names;
  pointF focusAsked;
};

zhrect Area(rectF r, unsigned z = 100) {
  zhrect out;
  out.rect = r;
  out.z = z;
  return out;
}

class DecorationTest : public ::testing::Test {
 protected:
  DecorationTest() {
    std::memset(&raw, 0, sizeof(raw));
    raw.avatarBorderWidth = 4;
  }
  void Build() { settings = std::make_unique<voip2::WindowSettingsInternal>(raw); }
  VideoRenderFeedback::renderUpdateIn In(unsigned fw, unsigned fh, unsigned W = 400, unsigned H = 200) {
    VideoRenderFeedback::renderUpdateIn in;
    in.viewWidth = W;
    in.viewHeight = H;
    in.frameWidth = fw;
    in.frameHeight = fh;
    return in;
  }

  talk_base::ScopedFakeClock clock{1000 * talk_base::kNumNanosecsPerMillisec};
  voip2::WindowSettings raw;
  std::unique_ptr<voip2::WindowSettingsInternal> settings;
  StreamTableModule module;
  Answers answers;
};

// Images by state, the box in the area the observer gives, hiding.
TEST_F(DecorationTest, ButtonImagesBoxesAndStates) {
  const auto red = Solid(40, 20, 0xFF0000FFu), green = Solid(40, 20, 0xFF00FF00u), blue = Solid(30, 10, 0xFFFF0000u);
  const voip2::Bitmap b0 = BitmapOf(red, 40, 20), b1 = BitmapOf(green, 40, 20), c0 = BitmapOf(blue, 30, 10);
  raw.imageGroups[0][0] = &b0;
  raw.imageGroups[0][1] = &b1;
  raw.imageGroups[1][0] = &c0;
  Build();
  ButtonRender button(module, answers, *settings);
  ASSERT_TRUE(button.StartVideoRender());
  auto* slot = module.stream(button.streamId());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(module.names[button.streamId()], "ButtonRender");
  EXPECT_EQ(slot->frames, 0);  // nothing to show before an update
  Out out;
  button.OnDrawingFramePositionsUpdate(0, In(40, 20), out);
  EXPECT_TRUE(out.empty()) << "a new button is hidden with no type";

  // State 1 has its own image; state 2 of type 1 falls back to state 0's;
  // a type without images keeps the picture it had.
  struct Case {
    int32_t type, state;
    uint32_t pixel;
    unsigned w;
  } cases[] = {{0, 1, 0xFF00FF00u, 40}, {1, 2, 0xFFFF0000u, 30}, {0, 3, 0xFF0000FFu, 40}, {2, 0, 0xFF0000FFu, 40}};
  for (const Case& c : cases) {
    button.Update(c.type, 0, 0, 0, c.state, *settings);
    EXPECT_EQ(FirstPixel(slot->last), c.pixel) << c.type << "/" << c.state;
    int w, h, pos, x, y;
    button.GetFrameSizeAndPosition(w, h, pos, x, y);
    EXPECT_EQ(static_cast<unsigned>(w), c.w);
  }

  // At position 0 in the whole 400 x 200 view with border 4.
  button.Update(0, kButtonTopRight, 0, 0, 1, *settings);
  answers.rects = {Area({0, 1, 0, 1}, 77), Area({0.5f, 0.5f, 0, 1})};
  button.OnDrawingFramePositionsUpdate(0, In(40, 20), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].visible);
  EXPECT_EQ(out[0].z, 77u);
  EXPECT_NEAR(out[0].rect.x0, 0.9f - 0.01f, 1e-5);
  EXPECT_NEAR(out[0].rect.x1, 1.0f - 0.01f, 1e-5);
  EXPECT_NEAR(out[0].rect.y0, 0.02f, 1e-5);
  EXPECT_NEAR(out[0].rect.y1, 0.12f, 1e-5);
  EXPECT_FALSE(out[1].visible) << "an empty area places nothing";
  EXPECT_EQ(answers.states.back(), 1);

  // Unknown positions are never visible; hidden buttons ask nothing; shown
  // again the button keeps the state it was updated with.
  button.Update(0, 7, 0, 0, 1, *settings);
  button.OnDrawingFramePositionsUpdate(0, In(40, 20), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[0].visible);
  button.Update(0, kButtonBottomRight, 0, 0, 1, *settings);
  button.Show(false);
  const size_t asked = answers.states.size();
  button.OnDrawingFramePositionsUpdate(0, In(40, 20), out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(answers.states.size(), asked);
  button.Show(true);
  button.OnDrawingFramePositionsUpdate(0, In(40, 20), out);
  EXPECT_EQ(answers.states.back(), 1);
  EXPECT_TRUE(out[0].visible);
  EXPECT_NEAR(out[0].rect.y1, 1.0f - 0.02f, 1e-5);

  // Turned by 90 degrees the displayed frame is 20 x 40.
  button.SetVideoOrientation(2);
  button.OnDrawingFramePositionsUpdate(0, In(40, 20), out);
  EXPECT_EQ(out[0].rotation, 90);
  EXPECT_NEAR(out[0].rect.x1 - out[0].rect.x0, 20.0f / 400, 1e-5);
  button.StopVideoRender();
  EXPECT_EQ(module.stream(button.streamId()), nullptr);
}

// The logo's alpha at a moment of its fade, as the draw thread gets it.
class LogoTest : public DecorationTest {
 protected:
  void SetUp() override {
    raw.themes[0].logoImage = &bitmap;
    raw.themes[0].logoValue = 0x4 | 0x20;
    Build();
    logo = std::make_unique<LogoRender>(module, answers, *settings);
    ASSERT_TRUE(logo->StartVideoRender());
    image.CopyFrame(module.stream(logo->streamId())->last);
    answers.rects = {Area({0, 1, 0, 1})};
  }
  // Visible flag and alpha of one paint; alpha 255 when no fade applies.
  std::pair<bool, int> Paint() {
    Out out;
    logo->OnDrawingFramePositionsUpdate(0, In(40, 20), out);
    VideoFrame faded;
    bool useOut = false;
    int alpha = 255;
    if (logo->OnDrawingFrameDataUpdate(0, image, faded, useOut) && useOut) alpha = FirstPixel(faded) >> 24;
    return {!out.empty() && out[0].visible, alpha};
  }
  const std::vector<uint32_t> pixels = Solid(40, 20, 0xFF123456u);
  const voip2::Bitmap bitmap = BitmapOf(pixels, 40, 20);
  std::unique_ptr<LogoRender> logo;
  VideoFrame image;
};

TEST_F(LogoTest, FadesInOutAndReversesMidway) {
  EXPECT_EQ(FirstPixel(image), 0xFF123456u);
  // Fading in: hidden on the first paint, then alpha by elapsed / 150 ms.
  const std::vector<std::pair<int, std::pair<bool, int>>> fadeIn = {
      {0, {false, 0}}, {75, {true, 127}}, {75, {true, 255}}, {100, {true, 255}}};
  for (const auto& step : fadeIn) {
    clock.AdvanceTimeMillis(step.first);
    EXPECT_EQ(Paint(), step.second) << "after " << step.first << " ms";
  }
  // Off: a 150 ms fade-out. Turned off again 50 ms into the next fade-in,
  // the fade-out starts from the level reached and ends 50 ms later.
  answers.answer = false;
  EXPECT_EQ(Paint(), std::make_pair(true, 255));
  clock.AdvanceTimeMillis(150);
  EXPECT_EQ(Paint(), std::make_pair(false, 255));
  answers.answer = true;
  EXPECT_EQ(Paint(), std::make_pair(false, 0));
  clock.AdvanceTimeMillis(50);
  EXPECT_EQ(Paint(), std::make_pair(true, 255 * 33 / 100));
  answers.answer = false;
  EXPECT_EQ(Paint(), std::make_pair(true, 255 * 34 / 100));
  clock.AdvanceTimeMillis(25);
  EXPECT_EQ(Paint(), std::make_pair(true, 255 * 17 / 100));
  clock.AdvanceTimeMillis(25);
  EXPECT_EQ(Paint(), std::make_pair(false, 255)) << "gone 50 ms after the reversal";
  // Disabled by the window (controls shown) it fades out the same way.
  answers.answer = true;
  logo->SetEnabled(false);
  EXPECT_FALSE(Paint().first);
  // No rects: the fade state resets, and the next appearance fades in anew.
  logo->SetEnabled(true);
  answers.rects.clear();
  Paint();
  answers.rects = {Area({0, 1, 0, 1})};
  EXPECT_EQ(Paint(), std::make_pair(false, 0));
}

TEST_F(LogoTest, AlignmentMarginsAndTheDetachedVideo) {
  raw.themes[0].logoPosition[0] = 10;  // left, top, right, bottom
  raw.themes[0].logoPosition[1] = 6;
  raw.themes[0].logoPosition[2] = 8;
  raw.themes[0].logoPosition[3] = 4;
  SetUp();
  struct Case {
    rectF video;
    float x0, y0;  // of the 40 x 20 logo in the 400 x 200 view
  } cases[] = {
      {{}, 352, 176},                          // the theme's flags: right and bottom
      {{0.0f, 0.2f, 0.0f, 0.2f}, 352, 176},    // video top-left: right and bottom
      {{0.8f, 1.0f, 0.8f, 1.0f}, 10, 6},       // bottom-right: left and top
      {{0.0f, 0.2f, 0.8f, 1.0f}, 352, 6},      // bottom-left: right and top
      {{0.8f, 1.0f, 0.0f, 0.2f}, 10, 176},     // top-right: left and bottom
  };
  for (const Case& c : cases) {
    answers.videoRect = c.video;
    Out out;
    logo->OnDrawingFramePositionsUpdate(0, In(40, 20), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].rect.x0 * 400, c.x0, 1e-3) << c.video.x0 << "," << c.video.y0;
    EXPECT_NEAR(out[0].rect.y0 * 200, c.y0, 1e-3) << c.video.x0 << "," << c.video.y0;
    EXPECT_NEAR((out[0].rect.x1 - out[0].rect.x0) * 400, 40, 1e-3);
    EXPECT_NEAR((out[0].rect.y1 - out[0].rect.y0) * 200, 20, 1e-3);
  }
  // An area smaller than the margins places nothing visible.
  answers.rects = {Area({0, 0.04f, 0, 1})};
  Out out;
  logo->OnDrawingFramePositionsUpdate(0, In(40, 20), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].visible);
}

// The marker's size follows its table, one entry per 20 ms; without a table
// it keeps its size; disabled it is not placed and restarts when enabled.
TEST_F(DecorationTest, FocusMarkerScaleTable) {
  for (uint32_t length : {0u, 3u}) {
    raw.focusAnimationLength = length;
    raw.focusScales[0] = 1.0f;
    raw.focusScales[1] = 2.0f;
    raw.focusScales[2] = 0.5f;
    Build();
    FocusRender focus(module, answers, *settings);
    ASSERT_TRUE(focus.StartVideoRender());
    Out out;
    focus.OnDrawingFramePositionsUpdate(0, In(40, 20), out);
    EXPECT_TRUE(out.empty()) << "disabled";
    focus.SetEnabled(true, 0.25f, 0.75f);
    const float expect[] = {1.0f, 2.0f, 0.5f, 1.0f};
    for (int step = 0; step < 4; ++step) {
      focus.OnDrawingFramePositionsUpdate(0, In(40, 20), out);
      ASSERT_EQ(out.size(), 1u);
      const float s = length ? expect[step] : 1.0f;
      EXPECT_NEAR(out[0].rect.x1 - out[0].rect.x0, 0.1f * s, 1e-5) << "length " << length << " step " << step;
      EXPECT_NEAR((out[0].rect.x0 + out[0].rect.x1) / 2, 0.25f, 1e-5);
      EXPECT_EQ(out[0].z, 60u);
      clock.AdvanceTimeMillis(20);
    }
    EXPECT_NEAR(answers.focusAsked.y, 0.75f, 1e-6);
    focus.SetEnabled(false, -1, -1);
    focus.OnDrawingFramePositionsUpdate(0, In(40, 20), out);
    EXPECT_TRUE(out.empty());
    module.streams.clear();
  }
}

TEST_F(DecorationTest, HighlightColoursAndPlacements) {
  const uint8_t over[4] = {1, 2, 3, 4}, detached[4] = {5, 6, 7, 8}, normal[4] = {9, 10, 11, 12};
  std::memcpy(raw.highlightOver, over, 4);
  std::memcpy(raw.highlightDetached, detached, 4);
  std::memcpy(raw.highlightNormal, normal, 4);
  Build();
  const std::pair<const char*, const uint8_t*> names[] = {
      {"@highlite_over", over}, {"@highlite_detached", detached}, {"@highlite_normal", normal}, {"other", normal}};
  for (const auto& n : names) {
    HighliteRender h(module, answers, *settings, n.first);
    ASSERT_TRUE(h.StartVideoRender());
    const VideoFrame& f = module.stream(h.streamId())->last;
    EXPECT_EQ(module.names[h.streamId()], n.first);
    ASSERT_EQ(f.Width() * f.Height(), 1u);
    EXPECT_EQ(std::memcmp(f.Buffer(), n.second, 4), 0) << n.first;
    module.streams.clear();
  }
  HighliteRender h(module, answers, *settings, "@highlite_over");
  ASSERT_TRUE(h.StartVideoRender());
  zhrect rounded = Area({0.1f, 0.4f, 0.2f, 0.6f}, 42);
  rounded.radius = 6;
  answers.rects = {Area({0, 1, 0.5f, 0.5f}), rounded};
  Out out;
  h.OnDrawingFramePositionsUpdate(0, In(1, 1), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[0].visible) << "an empty rectangle is skipped";
  EXPECT_TRUE(out[1].visible) << "and the loop goes on";
  EXPECT_EQ(out[1].cornerRadius, 6);
  EXPECT_EQ(out[1].z, 42u);
  EXPECT_EQ(answers.names.back(), "@highlite_over");
  h.SetEnabled(false);
  h.OnDrawingFramePositionsUpdate(0, In(1, 1), out);
  EXPECT_TRUE(out.empty());
  // A module that refuses the stream leaves the item stopped; it tries again.
  HighliteRender later(module, answers, *settings, "@highlite_normal");
  module.refuse = true;
  EXPECT_FALSE(later.StartVideoRender());
  module.refuse = false;
  EXPECT_TRUE(later.StartVideoRender());
}

// ---- a window's buttons under the pointer

class Presses : public RenderWindowObserver {
 public:
  void RegisterRenderFrameCallback(const std::string&, ViEFrameCallback*) override {}
  void DeregisterRenderFrameCallback(const std::string&, ViEFrameCallback*) override {}
  void NotifyMouseTap(void*, const std::string& peer, int32_t tap, int32_t area) override {
    log.push_back("tap " + peer + "/" + std::to_string(tap) + "/" + std::to_string(area));
  }
  void NotifyButtonPressed(void* view, const std::string& peer, int32_t type) override {
    log.push_back("button " + peer + "/" + std::to_string(type) + (view == this ? "" : " wrong view"));
  }
  std::vector<std::string> log;
};

TEST_F(DecorationTest, WindowButtonsTakeClicks) {
  const auto red = Solid(40, 20, 0xFF0000FFu);
  const voip2::Bitmap b0 = BitmapOf(red, 40, 20);
  raw.imageGroups[0][0] = &b0;
  raw.imageGroups[1][0] = &b0;
  raw.themeTable[0].layoutType = kLayoutGrid;
  raw.themeTable[0].hoverHighlight = 1;
  Build();
  Presses presses;
  auto* table = new StreamTableModule();
  std::unique_ptr<RenderWindow> window(
      RenderWindow::CreateRenderWindow(std::make_unique<RenderFactory>(*table), &presses, presses, *settings));
  ASSERT_NE(window, nullptr);
  // Background, three highlights, logo and focus marker.
  EXPECT_EQ(table->streams.size(), 6u);
  window->AddPeer("a", false);
  window->AddPeer("b", false);
  for (const char* p : {"a", "b"}) window->onChannelUpdated(p, 400, 200, 320, 180, kVideoContentVideo);
  zhrect r;
  bool scaled;
  float pad;
  ASSERT_TRUE(window->onChannelDraw("a", r, scaled, pad));
  const rectF a = r.rect;
  const size_t streams = table->streams.size();
  window->AddButton(0, kButtonTopRight, 0, 0);
  EXPECT_EQ(table->streams.size(), streams + 2) << "two renders per button type";
  // The pointer over "a": the button's box in a's viewport.
  const int ax = static_cast<int>((a.x0 + a.x1) / 2 * 400), ay = static_cast<int>((a.y0 + a.y1) / 2 * 200);
  window->HandleMouseEvent(&presses, kMouseOver, ax, ay, ax, ay, 0);
  rectF box;
  ASSERT_TRUE(ButtonRender::CalcButtonPosition(a, 40, 20, 400, 200, 0, 0, 0, box, settings->settings, false));
  const int bx = static_cast<int>((box.x0 + box.x1) / 2 * 400), by = static_cast<int>((box.y0 + box.y1) / 2 * 200);
  window->ExternalMouseEventClick(bx, by);
  window->ExternalMouseEventClick(ax, ay);
  // A hidden button takes no clicks; empty space is a tap with no peer.
  window->ShowButton(0, false);
  window->ExternalMouseEventClick(bx, by);
  window->ShowButton(0, true);
  window->ExternalMouseEventClick(2, 2);
  window->RemovePeer("b", false);
  ASSERT_TRUE(window->onChannelDraw("a", r, scaled, pad));
  EXPECT_EQ(presses.log, (std::vector<std::string>{"tap a/3/3", "button a/0", "tap a/0/3", "tap a/0/3", "tap /0/4"}));
  presses.log.clear();
  // With one peer the button is not drawn but still hit.
  std::vector<zhrect> rects;
  EXPECT_FALSE(window->onButtonDraw(0, 0, 40, 20, 0, 0, 0, rects));
  ASSERT_TRUE(ButtonRender::CalcButtonPosition(r.rect, 40, 20, 400, 200, 0, 0, 0, box, settings->settings, false));
  const int cx = static_cast<int>((box.x0 + box.x1) / 2 * 400), cy = static_cast<int>((box.y0 + box.y1) / 2 * 200);
  window->ExternalMouseEventClick(cx, cy);
  EXPECT_EQ(presses.log, (std::vector<std::string>{"button a/0"}));
  // A window with only a button of type 2 (no button) takes plain clicks.
  window.reset(RenderWindow::CreateRenderWindow(std::make_unique<RenderFactory>(*new StreamTableModule()), &presses,
                                                presses, *settings));
  window->AddPeer("a", false);
  window->onChannelUpdated("a", 400, 200, 320, 180, kVideoContentVideo);
  ASSERT_TRUE(window->onChannelDraw("a", r, scaled, pad));
  window->AddButton(kButtonTypeNone, kButtonTopRight, 0, 0);
  window->ExternalMouseEventClick(cx, cy);
  EXPECT_EQ(presses.log.back(), "tap a/0/3");
}

}  // namespace
}  // namespace webrtc

namespace webrtc {
namespace {

// A stream table that, like the real module, holds its streams lock while a
// paint asks the items where to draw and while streams come and go.
class LockingTableModule : public StreamTableModule {
 public:
  VideoRenderCallback* AddIncomingRenderStream(unsigned id, VideoRenderFeedback* feedback,
                                               const std::string& name) override {
    CriticalSectionScoped guard(lock_.get());
    return StreamTableModule::AddIncomingRenderStream(id, feedback, name);
  }
  void DeleteIncomingRenderStream(unsigned id) override {
    CriticalSectionScoped guard(lock_.get());
    StreamTableModule::DeleteIncomingRenderStream(id);
  }
  void Paint(unsigned W, unsigned H) {
    CriticalSectionScoped guard(lock_.get());
    for (auto& s : streams) {
      const VideoRenderFeedback::renderUpdateIn in{W, H, s.second->last.Width(), s.second->last.Height(), 0};
      Out out;
      s.second->feedback->OnDrawingFramePositionsUpdate(static_cast<int>(s.first), in, out);
    }
  }

 private:
  std::unique_ptr<CriticalSectionWrapper> lock_{CriticalSectionWrapper::CreateCriticalSection()};
};

class SilentObserver : public RenderWindowObserver {
 public:
  void RegisterRenderFrameCallback(const std::string&, ViEFrameCallback*) override {}
  void DeregisterRenderFrameCallback(const std::string&, ViEFrameCallback*) override {}
};

// A paint takes the streams lock and then, through a button, the window's
// draw lock; a window going away must not take them the other way round
// (ThreadSanitizer reports the inversion as a potential deadlock).
TEST(WindowLockOrderTest, ButtonsGoWithoutTheDrawLockHeld) {
  const auto pixels = Solid(40, 20, 0xFF00FFFFu);
  const voip2::Bitmap image = BitmapOf(pixels, 40, 20);
  auto raw = std::make_unique<voip2::WindowSettings>();
  std::memset(raw.get(), 0, sizeof(*raw));
  raw->imageGroups[0][0] = &image;
  const voip2::WindowSettingsInternal settings(*raw);
  SilentObserver observer;
  auto* module = new LockingTableModule();
  std::unique_ptr<RenderWindow> window(
      RenderWindow::CreateRenderWindow(std::make_unique<RenderFactory>(*module), &observer, observer, settings));
  ASSERT_TRUE(window);
  window->AddPeer("a", false);
  window->AddPeer("b", false);
  window->onChannelUpdated("a", 400, 200, 320, 180, kVideoContentVideo);
  window->AddButton(0, kButtonTopRight, 0, 0);
  module->Paint(400, 200);
  window.reset();
}

}  // namespace
}  // namespace webrtc
