// The instance's surface against a fake host: what the window record shows a
// draw thread across a context loss, a refused binding, and an instance that
// dies with its re-creation still queued.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "corvane/instance.h"
#include "corvane/module.h"
#include "corvane/voip_wrapper.h"
#include "platform/ppapi/cpp/rect.h"
#include "platform/ppapi/cpp/var.h"
#include "tests/platform/ppapi/fake_browser.h"

namespace {

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.reset(static_cast<MyModule*>(pp::CreateModule()));
    ASSERT_TRUE(module_->InternalInit(1, fake_browser::GetInterface));
    fake_browser::setGraphics3D(true, true);
  }
  void TearDown() override {
    fake_browser::runMainThreadWork();
    module_.reset();
    fake_browser::clearPosted();
    EXPECT_EQ(fake_browser::liveVars(), 0u);
  }
  std::unique_ptr<MyModule> module_;
};

TEST_F(InstanceTest, LostContextIsHiddenFromTheDrawThreadUntilRemade) {
  MyInstance instance(3);
  ASSERT_TRUE(instance.Init(0, nullptr, nullptr));
  instance.DidChangeView(pp::Rect(0, 0, 320, 240), pp::Rect(0, 0, 320, 240));
  pp::Graphics3D* first = instance.windowRecord().context;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(instance.IsGLAvailable());

  instance.Graphics3DContextLost();
  EXPECT_EQ(instance.windowRecord().context, nullptr);  // a frame now would be skipped
  int before = fake_browser::contextsCreated();
  fake_browser::runMainThreadWork();  // the re-creation, as a later main-thread task
  EXPECT_EQ(fake_browser::contextsCreated(), before + 1);
  ASSERT_NE(instance.windowRecord().context, nullptr);
  EXPECT_NE(instance.windowRecord().context->pp_resource(), 101);
  EXPECT_TRUE(instance.IsGLAvailable());
}

TEST_F(InstanceTest, DyingWithARecreationQueuedIsHarmless) {
  {
    MyInstance instance(4);
    instance.Init(0, nullptr, nullptr);
    instance.DidChangeView(pp::Rect(0, 0, 10, 10), pp::Rect(0, 0, 10, 10));
    instance.Graphics3DContextLost();
  }
  int before = fake_browser::contextsCreated();
  fake_browser::runMainThreadWork();  // the callback is inert now
  EXPECT_EQ(fake_browser::contextsCreated(), before);
}

TEST_F(InstanceTest, RefusedBindingLeavesNoContextInsteadOfAborting) {
  fake_browser::setGraphics3D(true, false);
  MyInstance instance(5);
  instance.Init(0, nullptr, nullptr);
  instance.DidChangeView(pp::Rect(0, 0, 64, 64), pp::Rect(0, 0, 64, 64));
  EXPECT_EQ(instance.windowRecord().context, nullptr);
  EXPECT_FALSE(instance.IsGLAvailable());
}

TEST_F(InstanceTest, NullContextStaysAndResizesStillReport) {
  fake_browser::setGraphics3D(false, true);
  MyInstance instance(6);
  instance.Init(0, nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(instance.IsGLAvailable());  // never sized
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("instance_surface_gles2.cpp:", 0), 0u) << err;
  EXPECT_NE(err.find(": [0] wrong pluginSize: 0x0\n"), std::string::npos) << err;
  instance.DidChangeView(pp::Rect(0, 0, 64, 64), pp::Rect(0, 0, 64, 64));
  EXPECT_FALSE(instance.IsGLAvailable());
  EXPECT_EQ(module_->bridge().queuedCount(), 0u);
  instance.DidChangeView(pp::Rect(0, 0, 80, 64), pp::Rect(0, 0, 80, 64));
  EXPECT_EQ(module_->bridge().queuedCount(), 1u);  // "voip_resizeDone" for an instance without a role
}

TEST_F(InstanceTest, HandshakeRolesAndRegistry) {
  // The main handshake starts an engine in its data folder: a folder of the
  // test's own, never a shared path.
  char folder[] = "/tmp/instance_test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  pp::Var mainHandshake(json{{"instance_type", "main"}, {"voip_path", std::string(folder) + "/data"}}.dump());
  pp::Var secondaryHandshake(R"({"instance_type":"secondary"})");
  auto first = std::make_unique<MyInstance>(7);
  auto second = std::make_unique<MyInstance>(8);
  auto third = std::make_unique<MyInstance>(9);
  first->HandleMessage(mainHandshake);
  second->HandleMessage(secondaryHandshake);
  third->HandleMessage(pp::Var(R"({"instance_type":1})"));
  EXPECT_EQ(first->instanceType(), voip::PPInstanceType_Main);
  EXPECT_TRUE(first->windowSettings().hidePreview);
  EXPECT_EQ(first->windowSettings().theme0AspectMode, 1);
  EXPECT_EQ(first->windowRecord().renderFps, 23);
  EXPECT_EQ(second->windowSettings().theme0LayoutType, 1);
  EXPECT_TRUE(second->windowSettings().previewOnly);
  EXPECT_EQ(third->instanceType(), voip::PPInstanceType_None);
  EXPECT_EQ(module_->getInstance(voip::PPInstanceType_Main), first.get());
  EXPECT_EQ(module_->getInstance(voip::PPInstanceType_Secondary), second.get());

  // A second main replaces the first in the registry and keeps the engine;
  // destroying the replaced one still unbinds the bridge, destroys the
  // engine and removes the main entry.
  VoipWrapper* wrapper = module_->voipWrapper();
  ASSERT_NE(wrapper, nullptr);
  ASSERT_NE(wrapper->engine(), nullptr);
  third->HandleMessage(mainHandshake);
  EXPECT_EQ(module_->getInstance(voip::PPInstanceType_Main), third.get());
  EXPECT_EQ(module_->voipWrapper(), wrapper);
  first.reset();
  EXPECT_EQ(module_->getInstance(voip::PPInstanceType_Main), nullptr);
  EXPECT_EQ(module_->voipWrapper(), nullptr);
  // The engine's first reports (the loudspeaker state and the two device
  // lists) may have been queued too, once the bridge was unbound; the resize
  // joins the queue after them.
  const size_t queued = module_->bridge().queuedCount();
  EXPECT_LE(queued, 3u);
  module_->onResizeDone(voip::PPInstanceType_Main);
  EXPECT_EQ(module_->bridge().queuedCount(), queued + 1);
  std::filesystem::remove_all(folder);
}

TEST_F(InstanceTest, MainHandshakeShowsThePreviewOnlyWhenAskedWithABoolean) {
  char folder[] = "/tmp/instance_test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const struct {
    json value;
    bool hidden;
  } kCases[] = {{true, false}, {false, true}, {"true", true}, {1, true}, {nullptr, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value.dump());
    auto instance = std::make_unique<MyInstance>(7);
    instance->HandleMessage(pp::Var(
        json{{"instance_type", "main"}, {"voip_path", std::string(folder) + "/data"}, {"show_preview", c.value}}
            .dump()));
    EXPECT_EQ(instance->instanceType(), voip::PPInstanceType_Main);
    EXPECT_EQ(instance->windowSettings().hidePreview, c.hidden);
    EXPECT_EQ(instance->windowSettings().theme0AspectMode, 1);
    instance.reset();
    fake_browser::runMainThreadWork();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
