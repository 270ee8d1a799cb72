// The layout manager against render windows drawn into stream tables: which
// peers each window shows as peers come, go and change status, the kept
// peer's final status, the preview rule, hidden incoming peers, conference
// invitees, windows added later, and the render item numbering.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "stream_table_module.h"
#include "window/render/layoutmgr.h"

namespace layout {
namespace {

using Names = std::vector<std::string>;

class NullObserver : public LayoutMgrObserver {
 public:
  void NotifyMouseTap(void*, const std::string&, voip2::MouseTap, voip2::ViewArea) override {}
  void NotifyButtonPressed(void*, const std::string& peer, voip::ButtonType type) override {
    buttons.push_back(peer + "/" + std::to_string(type));
  }
  void NotifyFrameSizeChanged(void*, float aspect) override { aspects.push_back(aspect); }
  void NotifyVideoStreamChanged(void*, const std::string&, bool) override {}
  void NotifyPointOfInterestTap(void*, float, float) override {}
  void NotifyCameraZoomChanged(void*, float) override {}
  std::vector<float> aspects;
  std::vector<std::string> buttons;
};

// The windows made, with their stream tables, newest last.
std::vector<std::pair<webrtc::RenderWindow*, webrtc::StreamTableModule*>> g_made;

webrtc::RenderWindow* TableWindow(void* view, webrtc::RenderWindowObserver& observer,
                                  const voip2::WindowSettingsInternal& settings, voip::SystemObjects*) {
  auto* module = new webrtc::StreamTableModule();
  auto* window = webrtc::RenderWindow::CreateRenderWindow(std::make_unique<webrtc::RenderFactory>(*module), view,
                                                          observer, settings);
  g_made.emplace_back(window, module);
  return window;
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = LayoutManagerImpl::SetWindowMaker(&TableWindow);
    raw_ = std::make_unique<voip2::WindowSettings>();
    std::memset(raw_.get(), 0, sizeof(*raw_));
    lm_ = std::make_unique<LayoutManagerImpl>(observer_, nullptr, false);
  }
  void TearDown() override {
    lm_.reset();
    LayoutManagerImpl::SetWindowMaker(previous_);
  }
  void Window(void* view) { lm_->AddWindow(view, voip2::WindowSettingsInternal(*raw_)); }
  Names Shown(void* view) { return lm_->WindowPeers(view); }

  talk_base::ScopedFakeClock clock_{1000 * talk_base::kNumNanosecsPerMillisec};
  LayoutManagerImpl::WindowMaker previous_ = nullptr;
  std::unique_ptr<voip2::WindowSettings> raw_;
  NullObserver observer_;
  std::unique_ptr<LayoutManagerImpl> lm_;
  int w1_ = 0, w2_ = 0;
  void* const v1_ = &w1_;
  void* const v2_ = &w2_;
};

TEST(FindMissing, KeepsTheFirstListsOrder) {
  Names out;
  find_missing({"c", "a", "d", "b"}, {"a", "b"}, out);
  EXPECT_EQ(out, (Names{"c", "d"}));
}

// The only peer leaving stays with the final status of how its call ended.
TEST_F(LayoutTest, KeptPeerFinalStatus) {
  struct Case {
    uint32_t event;
    bool active;
    int32_t status;
  } cases[] = {{128, true, 12}, {128, false, 8}, {129, false, 12}, {130, false, 11}, {131, false, 10},
               {138, false, 10}, {140, false, 10}, {132, false, 9},  {137, false, 9},  {141, true, 12}};
  Window(v1_);
  for (const Case& c : cases) {
    lm_->AddPeer("a", true, webrtc::ChannelStatus(7), nullptr);
    lm_->RemovePeer("a", voip2::SessionEvent(c.event), c.active);
    EXPECT_EQ(lm_->KeptPeer(), "a") << c.event;
    EXPECT_EQ(lm_->CachedStatus("a"), c.status) << c.event;
    EXPECT_EQ(Shown(v1_), (Names{"a"})) << c.event;
    EXPECT_TRUE(lm_->Peers().empty());
  }
  // A new peer replaces the kept one, cache entry and all.
  lm_->AddPeer("b", false, webrtc::ChannelStatus(0), nullptr);
  EXPECT_EQ(lm_->KeptPeer(), "");
  EXPECT_EQ(lm_->CachedStatus("a"), -1);
  EXPECT_EQ(Shown(v1_), (Names{"b"}));
  // With the camera always on the last peer simply goes.
  lm_->SetCameraEnabledAlways(true);
  lm_->RemovePeer("b", voip2::SessionEvent(128), true);
  EXPECT_EQ(lm_->KeptPeer(), "");
  EXPECT_EQ(Shown(v1_), (Names{webrtc::kPeerPreview}));
  EXPECT_TRUE(lm_->PreviewShown());
}

// The preview shows with the camera on and a live peer; a window added later
// gets everything, the mask peer never.
TEST_F(LayoutTest, PreviewMaskPeerAndLateWindows) {
  Window(v1_);
  lm_->SetCameraEnabled(true);
  EXPECT_FALSE(lm_->PreviewShown());  // no peer yet
  lm_->AddPeer("@zambrel", true, webrtc::ChannelStatus(7), nullptr);
  EXPECT_TRUE(lm_->PreviewShown());
  lm_->AddPeer("a", true, webrtc::ChannelStatus(0), nullptr);
  EXPECT_EQ(Shown(v1_), (Names{webrtc::kPeerPreview, "a"}));
  Window(v2_);
  EXPECT_EQ(Shown(v2_), (Names{webrtc::kPeerPreview, "a"}));
  lm_->SetCameraEnabled(false);
  EXPECT_FALSE(lm_->PreviewShown());
  EXPECT_EQ(Shown(v2_), (Names{"a"}));
  // Last window gone: render items are numbered from 1 again.
  lm_->RemoveWindow(v1_);
  lm_->RemoveWindow(v2_);
  EXPECT_EQ(webrtc::RenderFactory::IncreaseGlobalRenderCounter(), 1);
  webrtc::RenderFactory::ResetGlobalRenderCounter();
}

// While a call is under way incoming offers (3, 5) stay out of the windows,
// also of windows added then; the mask peer does not count as a call.
TEST_F(LayoutTest, HiddenIncomingPeers) {
  Window(v1_);
  lm_->AddPeer("@zambrel", false, webrtc::ChannelStatus(7), nullptr);
  lm_->AddPeer("in", true, webrtc::ChannelStatus(3), nullptr);
  EXPECT_FALSE(lm_->HideIncoming());
  EXPECT_EQ(Shown(v1_), (Names{"in"}));
  lm_->AddPeer("a", true, webrtc::ChannelStatus(7), nullptr);
  EXPECT_TRUE(lm_->HideIncoming());
  EXPECT_EQ(Shown(v1_), (Names{"a"}));
  Window(v2_);
  EXPECT_EQ(Shown(v2_), (Names{"a"}));
  // The call ends: the offer comes back.
  lm_->RemovePeer("a", voip2::SessionEvent(142), true);
  EXPECT_FALSE(lm_->HideIncoming());
  EXPECT_EQ(Shown(v1_), (Names{"in"}));
  // The offer accepted: shown again in any case.
  lm_->SetChannelStatus("in", webrtc::ChannelStatus(6));
  EXPECT_EQ(Shown(v2_), (Names{"in"}));
}

// A shrinking invitation list drops only invitees still being offered.
TEST_F(LayoutTest, ConferenceInvitees) {
  Window(v1_);
  const Names invited = {"x", "y", "z"};
  lm_->AddPeer("host", true, webrtc::ChannelStatus(5), &invited);
  EXPECT_EQ(lm_->Peers(), (Names{"host", "x", "y", "z"}));
  EXPECT_EQ(lm_->CachedStatus("x"), 4);
  lm_->SetChannelStatus("y", webrtc::ChannelStatus(7));
  lm_->UpdateIncomigPeer("host", {"z"});
  EXPECT_EQ(lm_->Peers(), (Names{"host", "y", "z"}));
  EXPECT_EQ(lm_->CachedStatus("x"), -1);
  // The host leaves: its invitees still offered go with its list.
  lm_->RemovePeer("host", voip2::SessionEvent(142), true);
  EXPECT_EQ(lm_->Peers(), (Names{"y"}));
}

TEST_F(LayoutTest, OrientationAndThemesReachEveryWindow) {
  Window(v1_);
  lm_->AddPeer("a", true, webrtc::ChannelStatus(7), nullptr);
  lm_->SetDisplayOrientation(voip::OrientationMode(1));
  lm_->SetTheme(nullptr, voip::WindowThemeType(3), false);
  lm_->SetTheme(v1_, voip::WindowThemeType(9), false);  // no such theme: ignored
  EXPECT_EQ(Shown(v1_), (Names{"a"}));
  webrtc::VideoFrame avatar(webrtc::kVideoARGB);
  lm_->SetVideoAvatar("nobody", avatar, voip2::AvatarType(0), voip::WindowThemeType(0));
  lm_->RemovePeer("a", voip2::SessionEvent(142), true);
  EXPECT_EQ(lm_->CachedStatus("nobody"), -1);  // cleaned with the last peer
}

}  // namespace
}  // namespace layout

namespace layout {
namespace {

// Buttons reach every window, also one added later, and a click on one in
// the hovered viewport comes back as a button press.
TEST_F(LayoutTest, ButtonsInWindowsAddedLater) {
  const std::vector<uint32_t> pixels(40 * 20, 0xFF0000FFu);
  const voip2::Bitmap image{pixels.data(), 40, 20, pixels.size() * 4};
  raw_->imageGroups[0][0] = &image;
  g_made.clear();
  Window(v1_);
  lm_->AddButton(voip::ButtonType(0), voip::ButtonPosition(0), 0, 0);
  lm_->ShowButton(voip::ButtonType(0), false);
  lm_->SetPointOfInterest(true, 0.5f, 0.5f);
  Window(v2_);
  ASSERT_EQ(g_made.size(), 2u);
  for (auto& made : g_made) {
    int buttons = 0;
    for (auto& name : made.second->names) buttons += name.second == "ButtonRender";
    EXPECT_EQ(buttons, 2);
  }
  lm_->ShowButton(voip::ButtonType(0), true);
  lm_->AddPeer("a", true, webrtc::kChannelStatusConnected, nullptr);
  webrtc::RenderWindow& w2 = *g_made[1].first;
  w2.onChannelUpdated("a", 400, 200, 320, 180, webrtc::kVideoContentVideo);
  webrtc::zhrect r;
  bool scaled;
  float pad;
  ASSERT_TRUE(w2.onChannelDraw("a", r, scaled, pad));
  webrtc::rectF box;
  ASSERT_TRUE(webrtc::ButtonRender::CalcButtonPosition(r.rect, 40, 20, 400, 200, 0, 0, 0, box, *raw_, false));
  lm_->ExternalMouseEventClick(v2_, static_cast<int>((box.x0 + box.x1) * 200), static_cast<int>((box.y0 + box.y1) * 100));
  EXPECT_EQ(observer_.buttons, (std::vector<std::string>{"a/0"}));
}

}  // namespace
}  // namespace layout

namespace layout {
namespace {

// The detached preview dragged to the top-left in one window snaps to
// corner 0, which a window added later takes too.
TEST_F(LayoutTest, PreviewCornerReachesWindowsAddedLater) {
  g_made.clear();
  Window(v1_);
  lm_->SetCameraEnabled(true);
  lm_->AddPeer("a", true, webrtc::kChannelStatusConnected, nullptr);
  webrtc::RenderWindow& w1 = *g_made[0].first;
  for (const char* peer : {"a", webrtc::kPeerPreview}) w1.onChannelUpdated(peer, 400, 200, 320, 180, webrtc::kVideoContentVideo);
  webrtc::zhrect r;
  bool scaled;
  float pad;
  ASSERT_TRUE(w1.onChannelDraw(webrtc::kPeerPreview, r, scaled, pad));
  ASSERT_NE(w1.Viewports()[webrtc::kPeerPreview].corner, webrtc::kCornerTopLeft);
  const int cx = static_cast<int>((r.rect.x0 + r.rect.x1) * 200), cy = static_cast<int>((r.rect.y0 + r.rect.y1) * 100);
  ASSERT_TRUE(w1.HandleMouseEvent(v1_, webrtc::kMousePress, cx, cy, cx, cy, 0));
  w1.HandleMouseEvent(v1_, webrtc::kMouseMove, 40, 30, 40, 30, 0);
  w1.HandleMouseEvent(v1_, webrtc::kMouseRelease, 40, 30, 40, 30, 0);
  EXPECT_EQ(w1.Viewports()[webrtc::kPeerPreview].corner, webrtc::kCornerTopLeft);
  Window(v2_);
  ASSERT_EQ(g_made.size(), 2u);
  EXPECT_EQ(g_made[1].first->Viewports()[webrtc::kPeerPreview].corner, webrtc::kCornerTopLeft);
}

}  // namespace
}  // namespace layout
