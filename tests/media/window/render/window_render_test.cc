// A render window against a stream-table module, its drawing callbacks
// called as the draw thread calls them: where each layout type puts the
// viewports, the detached preview and its exchanges, themes and their
// fall-backs, z-orders, the aspect report, the decoration answers, pointer
// taps, drags and zooms, and peers and themes changing on one thread while
// another draws.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "stream_table_module.h"
#include "window/render/window_render.h"

namespace webrtc {
namespace {

class Recorder : public RenderWindowObserver {
 public:
  void RegisterRenderFrameCallback(const std::string& peer, ViEFrameCallback*) override { registered.push_back(peer); }
  void DeregisterRenderFrameCallback(const std::string& peer, ViEFrameCallback*) override {
    deregistered.push_back(peer);
  }
  void NotifyFrameSizeChanged(void*, float aspect) override { aspects.push_back(aspect); }
  void NotifyVideoStreamChanged(void*, const std::string& peer, bool have) override {
    streams.push_back(peer + (have ? "+" : "-"));
  }
  void NotifyPreviewCornerChanged(void*, unsigned corner) override { corners.push_back(corner); }
  std::vector<std::string> registered, deregistered, streams;
  std::vector<float> aspects;
  std::vector<unsigned> corners;
};

struct Theme {
  int32_t layout = 0;
  uint32_t grid = 0;
  uint32_t stripSize = 0;
  float stripFraction = 0.0f;
  float aspectRatio = 0.0f;
  int32_t aspectMode = 0;
};

class WindowTest : public ::testing::Test {
 protected:
  void Make(std::vector<Theme> themes = {Theme{}}, bool previewOnly = false, bool hidePreview = false) {
    auto raw = std::make_unique<voip2::WindowSettings>();
    std::memset(raw.get(), 0, sizeof(*raw));
    for (size_t t = 0; t < themes.size(); ++t) {
      voip2::WindowThemeTableEntry& e = raw->themeTable[t];
      e.layoutType = themes[t].layout;
      e.gridType = themes[t].grid;
      e.stripSize = themes[t].stripSize;
      e.stripFraction = themes[t].stripFraction;
      e.aspectRatio = themes[t].aspectRatio;
      e.aspectMode = themes[t].aspectMode;
    }
    raw->previewOnly = previewOnly;
    raw->hidePreview = hidePreview;
    raw->borderWidth = 2;
    raw->cornerRadius = 8;
    const voip2::WindowSettingsInternal settings(*raw);
    module = new StreamTableModule();
    window.reset(RenderWindow::CreateRenderWindow(std::make_unique<RenderFactory>(*module), this, recorder,
                                                  settings));
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { window.reset(); }

  // What the draw thread does for a peer whose frames are w x h: report the
  // sizes, then ask where to draw.
  bool Draw(const std::string& peer, unsigned w = 1280, unsigned h = 720, zhrect* out = nullptr) {
    window->onChannelUpdated(peer, W, H, w, h, kVideoContentVideo);
    zhrect r;
    bool scaled = false;
    float pad = 0.0f;
    const bool drawn = window->onChannelDraw(peer, r, scaled, pad);
    if (out) *out = r;
    return drawn;
  }
  // Every peer's frames are reported before any is drawn, so that the
  // layout pass sees all their shapes.
  void ReportAll(const std::vector<std::string>& peers, unsigned w = 1280, unsigned h = 720) {
    for (const auto& p : peers) window->onChannelUpdated(p, W, H, w, h, kVideoContentVideo);
  }
  rectF Rect(const std::string& peer, unsigned w = 1280, unsigned h = 720) {
    zhrect r;
    EXPECT_TRUE(Draw(peer, w, h, &r)) << peer;
    return r.rect;
  }

  talk_base::ScopedFakeClock clock{1000 * talk_base::kNumNanosecsPerMillisec};
  unsigned W = 1280, H = 720;
  Recorder recorder;
  StreamTableModule* module = nullptr;  // owned by the window's factory
  std::unique_ptr<RenderWindow> window;
};

void ExpectRect(const rectF& r, float x0, float x1, float y0, float y1, float eps = 1e-4f) {
  EXPECT_NEAR(r.x0, x0, eps);
  EXPECT_NEAR(r.x1, x1, eps);
  EXPECT_NEAR(r.y0, y0, eps);
  EXPECT_NEAR(r.y1, y1, eps);
}

float PixelArea(const rectF& r, unsigned W, unsigned H) { return r.width() * r.height() * W * H; }

// Layout 0: the preview added first floats detached in corner 8; the first
// peer takes index 0 and the whole window.
TEST_F(WindowTest, DetachedPreviewOverTheGrid) {
  Make();
  ASSERT_TRUE(window->AddPeer(kPeerPreview, false));
  ASSERT_TRUE(window->AddPeer("a", false));
  EXPECT_FALSE(window->AddPeer("a", false));
  EXPECT_EQ(recorder.registered, (std::vector<std::string>{kPeerPreview, "a"}));
  EXPECT_EQ(window->DetachedPeer(), kPeerPreview);
  auto v = window->Viewports();
  EXPECT_EQ(v["a"].index, 0u);
  EXPECT_EQ(v[kPeerPreview].index, 1u);
  ExpectRect(Rect("a"), 0, 1, 0, 1);
  const rectF p = Rect(kPeerPreview);
  EXPECT_NEAR(p.x1, 1.0f, 1e-4);
  EXPECT_NEAR(p.y1, 1.0f, 1e-4);
  EXPECT_GE(PixelArea(p, W, H), 0.0625f * W * H - 1);
  EXPECT_LE(PixelArea(p, W, H), 0.12f * W * H + 1);
  EXPECT_NEAR(p.width() * W / (p.height() * H), 16.0f / 9.0f, 0.01);
  // Z-orders: detached 108 in front of the index-0 viewport's 182.
  EXPECT_EQ(window->getZorder(kPeerPreview), 108u);
  EXPECT_EQ(window->getZorder("a"), 182u);
  EXPECT_EQ(window->getZorder(kPeerBackground), 206u);
  EXPECT_EQ(window->getZorder("@highlite_over"), 60u);
  // The preview leaves: no detached peer; the peer keeps the window.
  window->RemovePeer(kPeerPreview, false);
  EXPECT_EQ(window->DetachedPeer(), "");
  EXPECT_EQ(recorder.deregistered, (std::vector<std::string>{kPeerPreview}));
  ExpectRect(Rect("a"), 0, 1, 0, 1);
}

// Layout 2: main view on top, a strip of a quarter of the height below.
TEST_F(WindowTest, MainViewAndStrip) {
  Theme t;
  t.layout = kLayoutDetachedMain;
  t.stripFraction = 0.25f;
  Make({t});
  window->AddPeer("a", false);
  window->AddPeer("b", false);
  ReportAll({"a", "b"});
  ExpectRect(Rect("a"), 0, 1, 0, 0.75f);
  const rectF b = Rect("b");
  EXPECT_GE(b.y0, 0.75f - 1e-4f);
  EXPECT_LE(b.y1, 1.0f + 1e-4f);
  EXPECT_NEAR(b.height() * H, 180.0f, 0.5f);
  EXPECT_EQ(window->getZorder("a"), 182u);
  EXPECT_EQ(window->getZorder("b"), 156u);
  // SetPrimary exchanges the main view and the strip tile.
  window->SetPrimary("b", false);
  EXPECT_EQ(window->Viewports()["b"].index, 0u);
  ExpectRect(Rect("b"), 0, 1, 0, 0.75f);
}

// Layout 1: four 16:9 peers make four quadrants; a preview added later goes
// last, and a peer added after it goes before it.
TEST_F(WindowTest, GridQuadrantsAndIndexRules) {
  Theme t;
  t.layout = kLayoutGrid;
  Make({t});
  for (const char* p : {"a", "b", "c", "d"}) window->AddPeer(p, false);
  ReportAll({"a", "b", "c", "d"});
  ExpectRect(Rect("a"), 0, 0.5f, 0, 0.5f);
  ExpectRect(Rect("b"), 0.5f, 1, 0, 0.5f);
  ExpectRect(Rect("c"), 0, 0.5f, 0.5f, 1);
  ExpectRect(Rect("d"), 0.5f, 1, 0.5f, 1);
  window->RemovePeer("c", false);
  window->RemovePeer("d", false);
  window->AddPeer(kPeerPreview, false);
  EXPECT_EQ(window->Viewports()[kPeerPreview].index, 2u);
  window->AddPeer("e", false);
  auto v = window->Viewports();
  EXPECT_EQ(v["e"].index, 2u);
  EXPECT_EQ(v[kPeerPreview].index, 3u);
  EXPECT_EQ(window->DetachedPeer(), "");
}

// A theme of layout 1 takes the detached preview back into the grid: it
// stays put until the next pass puts it into the last slot.
TEST_F(WindowTest, ThemeChangeReturnsThePreviewToTheGrid) {
  Theme grid;
  grid.layout = kLayoutGrid;
  Make({Theme{}, grid});
  window->AddPeer(kPeerPreview, false);
  window->AddPeer("a", false);
  ReportAll({"a", kPeerPreview});
  Rect("a");
  const rectF before = Rect(kPeerPreview);
  window->SetTheme(1, false, false);
  EXPECT_EQ(window->DetachedPeer(), "");
  EXPECT_EQ(window->LayoutType(), kLayoutGrid);
  zhrect r;
  bool scaled;
  float pad;
  ASSERT_TRUE(window->onChannelDraw("a", r, scaled, pad));  // the pass runs here
  // Two 16:9 tiles fill the 16:9 window best one above the other.
  ExpectRect(Rect("a"), 0.25f, 0.75f, 0, 0.5f);
  const rectF after = Rect(kPeerPreview);
  EXPECT_NE(after.x0, before.x0);
  ExpectRect(after, 0.25f, 0.75f, 0.5f, 1);
}

TEST_F(WindowTest, ThemesFallBacksAndBadIndexes) {
  Theme lineOnDetached, packedOnMain, negative;
  lineOnDetached.layout = kLayoutDetached;
  lineOnDetached.grid = kGridLine;
  packedOnMain.layout = kLayoutMain;
  packedOnMain.grid = kGridPacked;
  negative.layout = kLayoutGrid;
  negative.grid = kGridSquare;
  negative.aspectRatio = -2.0f;
  Make({Theme{}, lineOnDetached, packedOnMain, negative});
  window->SetTheme(1, false, false);
  EXPECT_EQ(window->GridType(), kGridUniform);
  window->SetTheme(2, false, false);
  EXPECT_EQ(window->GridType(), kGridUniform);
  EXPECT_EQ(window->LayoutType(), kLayoutMain);
  window->SetTheme(3, false, false);
  EXPECT_EQ(window->GridType(), kGridSquare);
  // Beyond the seven themes: ignored, the theme stays.
  window->SetTheme(7, false, true);
  window->SetTheme(-1, false, true);
  EXPECT_EQ(window->LayoutType(), kLayoutGrid);
}

TEST_F(WindowTest, PreviewOnlyAndHiddenPreviewWindows) {
  Make({Theme{}}, true, false);
  EXPECT_TRUE(window->AddPeer("a", false));
  EXPECT_TRUE(window->Viewports().empty());
  EXPECT_TRUE(window->AddPeer(kPeerPreview, false));
  EXPECT_EQ(window->Viewports().size(), 1u);
  Make({Theme{}}, false, true);
  EXPECT_TRUE(window->AddPeer(kPeerPreview, false));
  EXPECT_TRUE(window->Viewports().empty());
}

// The detached role moves by exchange: the preview made primary hands it to
// the peer; removing that peer hands it back, and the preview's corner is
// reported each time it moves to one.
TEST_F(WindowTest, DetachedRoleMovesByExchange) {
  Make();
  window->SetPreviewCorner(kCornerTopLeft, false);
  window->AddPeer(kPeerPreview, false);
  window->AddPeer("a", false);
  EXPECT_EQ(window->Viewports()[kPeerPreview].corner, kCornerTopLeft);
  ReportAll({"a", kPeerPreview});
  Rect("a");
  window->SetPrimary(kPeerPreview, false);
  EXPECT_EQ(window->DetachedPeer(), "a");
  auto v = window->Viewports();
  EXPECT_EQ(v[kPeerPreview].index, 0u);
  EXPECT_EQ(v["a"].index, 1u);
  EXPECT_EQ(v["a"].scaling, kViewportScalingStreamSize);
  ExpectRect(Rect(kPeerPreview), 0, 1, 0, 1);
  window->RemovePeer("a", false);
  EXPECT_EQ(window->DetachedPeer(), kPeerPreview);
  EXPECT_EQ(window->Viewports()[kPeerPreview].index, 0u);
  ASSERT_FALSE(recorder.corners.empty());
  EXPECT_EQ(recorder.corners.back(), kCornerTopLeft);
}

// Two peers: the window reports 4:3 once; one peer: its own video's aspect.
TEST_F(WindowTest, FrameSizeReports) {
  Make();
  window->AddPeer("a", false);
  Rect("a", 640, 360);
  EXPECT_EQ(recorder.aspects, (std::vector<float>{640.0f / 360.0f}));
  window->AddPeer("b", false);
  Rect("a");
  Rect("b");
  Rect("a");
  ASSERT_EQ(recorder.aspects.size(), 2u);
  EXPECT_FLOAT_EQ(recorder.aspects[1], 1.3333334f);
  window->onChannelHaveFrames("a", true);
  EXPECT_EQ(recorder.streams, (std::vector<std::string>{"a+"}));
}

// Every decoration answers false before the first view size; afterwards a
// single peer gets no "over" highlight but a true answer.
TEST_F(WindowTest, DecorationAnswers) {
  Make();
  window->AddPeer("a", false);
  std::vector<zhrect> out;
  rectF video;
  unsigned z = 0;
  pointF point;
  zhrect r;
  bool scaled;
  float pad;
  EXPECT_FALSE(window->onHighliteDraw("@highlite_over", out));
  EXPECT_FALSE(window->onAnimationDraw(0, out));
  EXPECT_FALSE(window->onLogoDraw("@highlite_over", out, video));
  EXPECT_FALSE(window->onButtonDraw(0, 0, 40, 20, 0, 0, 0, out));
  EXPECT_FALSE(window->onFocusDraw(z, point));
  EXPECT_FALSE(window->onChannelDraw("a", r, scaled, pad));
  Rect("a");
  out.clear();
  EXPECT_TRUE(window->onHighliteDraw("@highlite_over", out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(window->onLogoDraw("@highlite_over", out, video));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].z, 60u);
  // The effect draws over connecting peers, its border inset when bordered.
  window->onUpdateRenderFlags("a", RenderFlags{true, false});
  out.clear();
  EXPECT_TRUE(window->onAnimationDraw(0, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].z, 182u + 8u);
  window->onUpdateRenderFlags("a", RenderFlags{false, false});
  out.clear();
  EXPECT_TRUE(window->onAnimationDraw(0, out));
  EXPECT_TRUE(out.empty());
  // The focus point belongs to preview-only windows.
  EXPECT_FALSE(window->onFocusDraw(z, point));
  // A button of a single peer's window is not drawn.
  EXPECT_FALSE(window->onButtonDraw(0, 0, 40, 20, 0, 0, 0, out));
  // The detached preview's decoration: border and corner radius.
  window->AddPeer(kPeerPreview, false);
  ASSERT_TRUE(Draw(kPeerPreview, 1280, 720, &r));
  EXPECT_TRUE(r.border);
  EXPECT_EQ(r.radius, 8);
  out.clear();
  EXPECT_TRUE(window->onHighliteDraw("@highlite_detached", out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].z, 118u);
}

TEST(ButtonBox, TopRightAndBottomRight) {
  auto raw = std::make_unique<voip2::WindowSettings>();
  std::memset(raw.get(), 0, sizeof(*raw));
  raw->avatarBorderWidth = 4;
  rectF out;
  ASSERT_TRUE(ButtonRender::CalcButtonPosition(rectF{0, 1, 0, 1}, 40, 20, 400, 200, 0, 0, 0, out, *raw, false));
  ExpectRect(out, 0.9f - 0.01f, 1.0f - 0.01f, 0.02f, 0.12f);
  ASSERT_TRUE(ButtonRender::CalcButtonPosition(rectF{0, 1, 0, 1}, 40, 20, 400, 200, 1, 4, -2, out, *raw, false));
  ExpectRect(out, 0.9f, 1.0f, 0.87f, 0.97f);
  EXPECT_FALSE(ButtonRender::CalcButtonPosition(rectF{0, 1, 0, 1}, 40, 20, 400, 200, 2, 0, 0, out, *raw, false));
  EXPECT_FALSE(ButtonRender::CalcButtonPosition(rectF{0.5f, 0.5f, 0, 1}, 40, 20, 400, 200, 0, 0, 0, out, *raw, false));
}

// Peers and themes change on the engine thread while another thread draws:
// ThreadSanitizer sees both, and neither waits for the other forever.
TEST_F(WindowTest, EngineAndDrawThreadsTogether) {
  Theme main, grid;
  main.layout = kLayoutDetachedMain;
  main.stripFraction = 0.25f;
  grid.layout = kLayoutGrid;
  Make({Theme{}, main, grid});
  std::atomic<bool> running{true};
  std::thread draw([&] {
    const char* peers[] = {kPeerPreview, "a", "b", "c", kPeerBackground};
    std::vector<zhrect> out;
    rectF video;
    while (running) {
      for (const char* p : peers) {
        window->onChannelUpdated(p, W, H, 640, 360, kVideoContentVideo);
        zhrect r;
        bool scaled;
        float pad;
        window->onChannelDraw(p, r, scaled, pad);
        window->onUpdateRenderFlags(p, RenderFlags{true, true});
      }
      out.clear();
      window->onHighliteDraw("@highlite_normal", out);
      window->onAnimationDraw(0, out);
      window->onLogoDraw("@highlite_over", out, video);
    }
  });
  for (int i = 0; i < 300; ++i) {
    const std::string peer = i % 3 == 0 ? kPeerPreview : std::string(1, static_cast<char>('a' + i % 3));
    if (i % 2)
      window->AddPeer(peer, true);
    else
      window->RemovePeer(peer, true);
    window->SetChannelStatus("a", ChannelStatus(i % 10), true, i % 2, i % 3);
    if (i % 7 == 0) window->SetTheme(i % 3, true, false);
    if (i % 11 == 0) window->SetControlsStatus(i % 2, 0, 0, 0, 40, true, false);
    if (i % 13 == 0) window->ChangeOrientation(i % 4);
    clock.AdvanceTimeMillis(7);
  }
  running = false;
  draw.join();
}

// ---- pointer handling

class Taps : public Recorder {
 public:
  void NotifyMouseTap(void*, const std::string& peer, int32_t tap, int32_t area) override {
    taps.push_back(peer + "/" + std::to_string(tap) + "/" + std::to_string(area));
  }
  void NotifyPointOfInterestTap(void*, float x, float y) override { points.push_back({x, y}); }
  void NotifyCameraZoomChanged(void*, float zoom) override { zooms.push_back(zoom); }
  std::vector<std::string> taps;
  std::vector<pointF> points;
  std::vector<float> zooms;
};

class MouseTest : public WindowTest {
 protected:
  void MakeWith(std::vector<Theme> themes) {
    Make(themes);
    // The window reports to the tap recorder from here on.
    window.reset();
    auto raw = std::make_unique<voip2::WindowSettings>();
    std::memset(raw.get(), 0, sizeof(*raw));
    for (size_t t = 0; t < themes.size(); ++t) raw->themeTable[t].layoutType = themes[t].layout;
    raw->themeTable[0].noClicksDetachedAndStrip = noClicks;
    const voip2::WindowSettingsInternal settings(*raw);
    window.reset(RenderWindow::CreateRenderWindow(std::make_unique<RenderFactory>(*new StreamTableModule()), this,
                                                  taps, settings));
    ASSERT_NE(window, nullptr);
  }
  bool Event(int32_t event, int x, int y, int x2 = 0, int y2 = 0, float scale = 0.0f) {
    return window->HandleMouseEvent(this, event, x, y, x2, y2, scale);
  }
  Taps taps;
  bool noClicks = false;
};

TEST_F(MouseTest, TapsAreasAndPointsOfInterest) {
  MakeWith({Theme{}});
  window->AddPeer(kPeerPreview, false);
  window->AddPeer("a", false);
  ReportAll({"a", kPeerPreview});
  Rect("a");
  const rectF p = Rect(kPeerPreview);
  // A click on the grid viewport, on the detached preview, nowhere.
  EXPECT_TRUE(Event(kMouseClick, 100, 100));
  EXPECT_TRUE(Event(kMouseClick, static_cast<int>((p.x0 + p.x1) / 2 * W), static_cast<int>((p.y0 + p.y1) / 2 * H)));
  window->EnablePointOfInterest(true);
  // The detached preview takes no point of interest: still a tap, area 1.
  Event(kMouseClick, static_cast<int>((p.x0 + p.x1) / 2 * W), static_cast<int>((p.y0 + p.y1) / 2 * H));
  window->RemovePeer("a", false);
  Event(kMouseClick, 100, 100);  // the preview now in the grid? no: alone and detached, so nowhere
  EXPECT_EQ(taps.taps, (std::vector<std::string>{"a/0/3", "@preview/0/1", "@preview/0/1", "/0/4"}));
  // Pointer over: once within a second on the same viewport, again after.
  window->AddPeer("a", false);
  Rect("a");
  taps.taps.clear();
  Event(kMouseOver, 100, 100, 100, 100);
  clock.AdvanceTimeMillis(500);
  Event(kMouseOver, 100, 100, 100, 100);
  clock.AdvanceTimeMillis(1000);
  Event(kMouseOver, 100, 100, 100, 100);
  EXPECT_EQ(taps.taps, (std::vector<std::string>{"a/3/3", "a/3/3"}));
}

TEST_F(MouseTest, DragTheDetachedPreviewToACorner) {
  MakeWith({Theme{}});
  window->AddPeer(kPeerPreview, false);
  window->AddPeer("a", false);
  ReportAll({"a", kPeerPreview});
  Rect("a");
  const rectF p = Rect(kPeerPreview);
  const int cx = static_cast<int>((p.x0 + p.x1) / 2 * W), cy = static_cast<int>((p.y0 + p.y1) / 2 * H);
  ASSERT_TRUE(Event(kMousePress, cx, cy));
  Event(kMouseMove, 40, 30);
  zhrect r;
  bool scaled;
  float pad;
  std::vector<zhrect> out;
  rectF video;
  // The logo hides while the picture in picture moves.
  EXPECT_FALSE(window->onLogoDraw("@highlite_over", out, video));
  Event(kMouseRelease, 40, 30);
  EXPECT_TRUE(window->onLogoDraw("@highlite_over", out, video));
  ASSERT_FALSE(taps.corners.empty());
  EXPECT_EQ(taps.corners.back(), kCornerTopLeft);
  ASSERT_TRUE(window->onChannelDraw(kPeerPreview, r, scaled, pad));
  EXPECT_NEAR(r.rect.x0, 0.0f, 1e-4);
  EXPECT_NEAR(r.rect.y0, 0.0f, 1e-4);
}

TEST_F(MouseTest, DragOneGridViewportOntoAnother) {
  Theme grid;
  grid.layout = kLayoutGrid;
  MakeWith({grid});
  window->AddPeer("a", false);
  window->AddPeer("b", false);
  ReportAll({"a", "b"});
  const rectF a = Rect("a"), b = Rect("b");
  const int ax = static_cast<int>((a.x0 + a.x1) / 2 * W), ay = static_cast<int>((a.y0 + a.y1) / 2 * H);
  const int bx = static_cast<int>((b.x0 + b.x1) / 2 * W), by = static_cast<int>((b.y0 + b.y1) / 2 * H);
  ASSERT_TRUE(Event(kMousePress, ax, ay));
  Event(kMouseMove, bx, by);
  Event(kMouseRelease, bx, by);
  auto v = window->Viewports();
  EXPECT_EQ(v["a"].index, 1u);
  EXPECT_EQ(v["b"].index, 0u);
  ExpectRect(Rect("a"), b.x0, b.x1, b.y0, b.y1);
  // Dropped on empty space it goes back.
  ASSERT_TRUE(Event(kMousePress, bx, by));
  Event(kMouseMove, W - 1, H - 1);
  Event(kMouseRelease, W - 1, H - 1);
  ExpectRect(Rect("a"), b.x0, b.x1, b.y0, b.y1);
}

TEST_F(MouseTest, CameraZoomAndHitTests) {
  Theme grid;
  grid.layout = kLayoutGrid;
  noClicks = true;
  MakeWith({grid});
  window->AddPeer(kPeerPreview, false);
  window->AddPeer("a", false);
  ReportAll({"a", kPeerPreview});
  const rectF p = Rect(kPeerPreview);
  Rect("a");
  const int cx = static_cast<int>((p.x0 + p.x1) / 2 * W), cy = static_cast<int>((p.y0 + p.y1) / 2 * H);
  window->ExternalMouseEventZoom(cx, cy, 1.0f);
  clock.AdvanceTimeMillis(100);
  window->ExternalMouseEventZoom(cx, cy, 1.5f);
  ASSERT_EQ(taps.zooms.size(), 1u);
  EXPECT_NEAR(taps.zooms[0], 0.0025f, 1e-6);
  // A click on the preview in the grid is a point of interest in its stream.
  window->EnablePointOfInterest(true);
  const size_t before = taps.taps.size();
  Event(kMouseClick, cx, cy);
  ASSERT_EQ(taps.points.size(), 1u);
  EXPECT_NEAR(taps.points[0].x, 0.5f, 0.01f);
  EXPECT_NEAR(taps.points[0].y, 0.5f, 0.01f);
  EXPECT_EQ(taps.taps.size(), before);
  // A grid view takes clicks; the theme forbids them on strip and detached views.
  EXPECT_TRUE(Event(kMouseHitTest, cx, cy));
  EXPECT_FALSE(Event(kMouseHitTest, -5, -5));
}

}  // namespace
}  // namespace webrtc
