// The renderer's pieces that need no GL context: the face slot queries, the default light, the script's way to the
// renderer (a weak pointer that dies with it) and the logging levels.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "render/rudi3r_mask_render_API.h"
#include "render/rudi3r_mask_render_impl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace Rudi3R;

namespace mask {
namespace {

// Runs the mask renderer inside an engine context that has logging, files and resources but no
// graphics device. The fixture builds the context first and the renderer on top of it, and takes
// them down in reverse; tests that need a scene or scripts add those subsystems themselves. The
// logging test stays outside the fixture, because there the renderer's own Init must bring up the
// log.
class NoReports : public Rudi3RMaskRenderImplObserver {
 public:
  void OnRudi_DrawInterrupted(bool) override {}
};

class RendererWithoutGl : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = new Context();
    Log* log = new Log(context_);
    context_->RegisterSubsystem(log);
    log->SetLevel(LOG_NONE);
    context_->RegisterSubsystem(new FileSystem(context_));
    context_->RegisterSubsystem(new ResourceCache(context_));
    RegisterSceneLibrary(context_);
    RegisterGraphicsLibrary(context_);
    renderer_ = new Rudi3RMaskRenderImpl(context_, reports_);
  }
  // The renderer goes before the context it was built on. It may be null already, since a test can
  // release it early.
  void TearDown() override {
    if (renderer_)
      renderer_->ReleaseRef();
    context_.Reset();
  }

  NoReports reports_;
  SharedPtr<Context> context_;
  // Holds one reference, given up through ReleaseRef. A test that does so itself must null this
  // first, or TearDown releases a dead object.
  Rudi3RMaskRenderImpl* renderer_ = nullptr;
};

TEST_F(RendererWithoutGl, IsFaceDetectedOnlyForADetectedSlotOfAValidCurrentResult) {
  FaceDetectResult result;
  result.valid = true;
  result.faces.resize(2);
  result.faces[0].detected = true;
  EXPECT_FALSE(renderer_->IsFaceDetected(0)) << "outside frame drawing";
  renderer_->SetCurrentFaceResult(&result);
  // Two slots exist, so 2 is the first index past the end and -1 lies below the start; both must
  // answer false.
  struct Case {
    int face;
    bool detected;
  } cases[] = {{0, true}, {1, false}, {2, false}, {-1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(c.detected, renderer_->IsFaceDetected(c.face)) << "face " << c.face;
  // Changed in place without setting the result again, so the query has to read through the
  // pointer it was given. The result lives on this stack, hence the reset to null afterwards.
  result.valid = false;
  EXPECT_FALSE(renderer_->IsFaceDetected(0)) << "an invalid result";
  renderer_->SetCurrentFaceResult(nullptr);
}

TEST_F(RendererWithoutGl, TheDefaultLightIsADirectionalLightAlongZOnlyWithAScene) {
  // Without a scene the call must not create one. It takes effect once PrepareScene has succeeded,
  // for which Renderer and Script are registered first.
  renderer_->InitDefaultLight();
  EXPECT_EQ(nullptr, renderer_->GetScene());
  context_->RegisterSubsystem(new Renderer(context_));
  context_->RegisterSubsystem(new Script(context_));
  ASSERT_TRUE(renderer_->PrepareScene());
  renderer_->InitDefaultLight();
  Node* node = renderer_->GetScene()->GetChild("Light");
  ASSERT_NE(nullptr, node);
  Light* light = node->GetComponent<Light>();
  ASSERT_NE(nullptr, light);
  EXPECT_EQ(LIGHT_DIRECTIONAL, light->GetLightType());
  EXPECT_TRUE(node->GetDirection().Equals(Vector3(0.0f, 0.0f, 1.0f)));
  for (const char* name : {"Camera", "Zone", "Face", "Face1"})
    EXPECT_NE(nullptr, renderer_->GetScene()->GetChild(name)) << name;
}

TEST_F(RendererWithoutGl, ScriptsReachTheRendererUntilItIsGone) {
  // The hook is set before the Script is made, so that maskengine is declared when the first line
  // is executed.
  SetMaskAPIRegistration(RegisterMaskAPI);
  Script* script = new Script(context_);
  context_->RegisterSubsystem(script);
  context_->SetGlobalVar("MaskEngine", WeakPtr<Rudi3RMaskRenderImpl>(renderer_));
  ASSERT_TRUE(script->Execute("maskengine.LoadFailed()"));
  EXPECT_TRUE(renderer_->IsLoadFailed());
  Rudi3RMaskRenderImpl* gone = renderer_;
  renderer_ = nullptr;
  gone->ReleaseRef();
  // The variant keeps its pointer type after the object dies and only the pointer reads as null,
  // so a type check alone does not tell whether the renderer is alive.
  EXPECT_EQ(VAR_PTR, context_->GetGlobalVar("MaskEngine").GetType());
  EXPECT_EQ(nullptr, context_->GetGlobalVar("MaskEngine").GetPtr());
  // The script sees null too: the comparison runs and the call through the dead handle does not.
  ASSERT_TRUE(script->Execute("if (maskengine !is null) maskengine.LoadFailed()"));
}

TEST(MaskRenderLogging, LevelsMapOntoTheEngineLog) {
  struct Case {
    int level;
    bool error, warning, info, debug;
  } cases[] = {{1, true, false, false, false}, {2, true, true, false, false}, {3, true, true, true, false},
               {4, true, true, true, true},    {0, false, false, false, false}, {5, false, false, false, false}};
  for (const Case& c : cases) {
    std::string file = ::testing::TempDir() + "mask_log_" + std::to_string(c.level) + ".txt";
    std::remove(file.c_str());
    // Must precede Init, which brings up the log. Level 2, for example, lets the error and warning
    // probes through and holds back info and debug.
    Rudi3RMaskRender_SetupLogging(c.level, c.level >= 1 && c.level <= 4 ? file : "");
    {
      SharedPtr<Context> context(new Context());
      NoReports reports;
      Rudi3RMaskRenderImpl* renderer = new Rudi3RMaskRenderImpl(context, reports);
      // Start-up without assets fails after the log is up; what it logs is the check.
      EXPECT_FALSE(renderer->Init("/nonexistent-assets", true));
      Log::Write(LOG_DEBUG, "probe debug");
      Log::Write(LOG_INFO, "probe info");
      Log::Write(LOG_WARNING, "probe warning");
      Log::Write(LOG_ERROR, "probe error");
      renderer->ReleaseRef();
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_EQ(c.error, log.find("probe error") != std::string::npos) << "level " << c.level;
    EXPECT_EQ(c.warning, log.find("probe warning") != std::string::npos) << "level " << c.level;
    EXPECT_EQ(c.info, log.find("probe info") != std::string::npos) << "level " << c.level;
    EXPECT_EQ(c.debug, log.find("probe debug") != std::string::npos) << "level " << c.level;
  }
  // The setting is not tied to a context, so it would carry over into later tests.
  Rudi3RMaskRender_SetupLogging(0, "");
}

}  // namespace
}  // namespace mask
