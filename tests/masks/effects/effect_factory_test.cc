/*
 * Drives AppendEffects from JSON text to finished effects and the render path commands they add.
 * An element's name is looked up in a class table, the maker creates the effect, and its Init may
 * call InitRenderPass, which loads a render path file and appends its commands to the target. Pass
 * numbering lives in global variables of the Context, so the outcome of one element depends on
 * those before it. The fixture supplies the files, the target and a log from which error texts are
 * read back.
 */
#include "effects/effect_factory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "error_lines.h"
#include "face/face_nodes.h"
#include "json_text.h"

namespace mask {
namespace {

using namespace Rudi3R;

// A maker receives only the Context, so the target reaches PassEffect::Init through this pointer.
// The fixture owns the object and sets the pointer for each test.
RenderPath* g_target = nullptr;

// Asks for the pass its description names, as the drawing effects do.
class PassEffect : public BaseEffect {
  RUDI3R_OBJECT(PassEffect, BaseEffect);

 public:
  using BaseEffect::BaseEffect;
  static BaseEffect* Make(Context* context) { return new PassEffect(context); }
  bool Init(const JSONValue& description) override {
    if (description.Get("fail").GetBool()) return false;
    // Without a pass the effect succeeds and leaves the target and the counters alone.
    if (description.Get("pass").IsNull()) return true;
    return InitRenderPass(description.Get("pass"), "", g_target);
  }
};

// A null maker is a known name that cannot be built: it gives "Failed to init effect", not
// "Invalid effect name".
const Vector<EffectClass> kClasses = {{"facemodel", nullptr}, {"pass", &PassEffect::Make}};

class EffectFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = new Context();
    log_ = StartQuietLog(context_, logObject_);
    XMLFile::RegisterObject(context_);
    context_->RegisterSubsystem(new FileSystem(context_));
    auto* cache = new ResourceCache(context_);
    context_->RegisterSubsystem(cache);
    char pattern[] = "/tmp/fxpassXXXXXX";
    dir_ = mkdtemp(pattern);
    // The subfolder has to exist before Write, because fopen does not create folders.
    mkdir((dir_ + "/RenderPaths").c_str(), 0700);
    // A scene pass into its own target plus a quad with no pass name, so that the suffix can be
    // checked on a filled and on an empty name.
    Write("RenderPaths/glow.xml",
          "<renderpath><rendertarget name=\"glowrt\" sizedivisor=\"2 2\" />"
          "<command type=\"scenepass\" pass=\"base\" tag=\"glow\" output=\"glowrt\" />"
          "<command type=\"quad\" tag=\"blur\" vs=\"Blur\" ps=\"Blur\" output=\"viewport\" /></renderpath>");
    Write("RenderPaths/broken.xml", "<renderpath><command");
    // RenderPaths/main_pass.xml is not written above, so it has to come from this folder.
    ASSERT_TRUE(cache->AddResourceDir(RUDI3R_ASSETS, 0));
    ASSERT_TRUE(cache->AddResourceDir(dir_.c_str(), 1));
    target_ = new RenderPath();
    g_target = target_;
  }
  void TearDown() override {
    g_target = nullptr;
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  void Write(const std::string& name, const std::string& text) {
    FILE* file = fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_TRUE(file);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
  // list_ is handed on as it is; a test that starts over clears it first.
  bool Append(const char* json) { return AppendEffects(kClasses, context_, nullptr, ParseJsonText(json), list_); }
  std::vector<std::string> Passes() {
    std::vector<std::string> passes;
    for (const RenderPathCommand& command : target_->commands_)
      passes.push_back(std::string(command.pass_.CString()) + "/" + command.tag_.CString());
    return passes;
  }
  std::vector<std::string> OwnErrors() {
    std::vector<std::string> own;
    // Cuts the 7 characters of "ERROR: " from the lines it keeps, so it relies on the log holding
    // lines with that prefix.
    for (const std::string& line : log_->lines())
      // The resource cache reports its own failures as "Could not ...".
      if (line.compare(0, 17, "ERROR: Could not ") != 0) own.push_back(line.substr(7));
    return own;
  }

  // Members are destroyed in reverse order, so the effects in list_ go before the Context they
  // were made with.
  SharedPtr<Context> context_;
  SharedPtr<Log> logObject_;
  SharedPtr<ErrorLines> log_;
  SharedPtr<RenderPath> target_;
  EffectList list_;
  std::string dir_;
};

TEST_F(EffectFactoryTest, ListsSkipDisabledAndUnnamedAndResetTheGlobals) {
  // A stale value shows that even a null list, which succeeds and adds nothing, resets the
  // counters.
  context_->SetGlobalVar(kCurrentRenderPassIndex, 7);
  EXPECT_TRUE(Append("null"));
  EXPECT_EQ(GlobalInt(context_, kCurrentRenderPassIndex), 0);
  EXPECT_EQ(GlobalInt(context_, kPreviousRenderPassIndex), -1);
  EXPECT_EQ(context_->GetGlobalVar(kMainRenderPassAdded), Variant(false));
  EXPECT_FALSE(Append("\"patch\""));
  EXPECT_FALSE(Append("3"));
  // Only a boolean true disables, so "yes" still builds the effect. Elements with no name or a
  // null one are skipped without an error, and nface 1.9 is cut to 1.
  EXPECT_TRUE(Append(R"([{"name":"pass","disabled":true}, {"nface":1}, {"name":null},
                         {"name":"pass","disabled":false}, {"name":"pass","disabled":"yes","nface":1.9}])"));
  ASSERT_EQ(list_.Size(), 2u);
  EXPECT_EQ(list_[0]->GetFace(), 0);
  EXPECT_EQ(list_[1]->GetFace(), 1);
  EXPECT_EQ(list_[1]->GetFaceNodeName(), StringHash(FACE_NODE_NAME(1)));
  EXPECT_TRUE(OwnErrors().empty());
}

TEST_F(EffectFactoryTest, EachBadElementEndsTheListWithItsText) {
  const std::string init = "Failed to init effect 'pass'";
  // Each list begins with one good element, and the first case also ends with one that must not be
  // built. A name that is not a string is reported as ''. Faces 0 and 1 exist, so 2 and -1 are out
  // of range. Failures inside a pass file log two lines, the file's and then the effect's.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"([{"name":"pass"}, {"name":"sparkle"}, {"name":"pass"}])", {"Invalid effect name: 'sparkle'"}},
      {R"([{"name":"pass"}, {"name":5}])", {"Invalid effect name: ''"}},
      {R"([{"name":"pass"}, {"name":"pass","nface":2}])", {"Failed to init effect 'pass' : nface is out of range"}},
      {R"([{"name":"pass"}, {"name":"pass","nface":-1}])", {"Failed to init effect 'pass' : nface is out of range"}},
      {R"([{"name":"pass"}, {"name":"pass","fail":true}])", {init}},
      {R"([{"name":"pass"}, {"name":"facemodel"}])", {"Failed to init effect 'facemodel'"}},
      {R"([{"name":"pass"}, {"name":"pass","pass":"RenderPaths/none.xml"}])",
       {"Failed to load RP file RenderPaths/none.xml", init}},
      {R"([{"name":"pass"}, {"name":"pass","pass":"RenderPaths/broken.xml"}])",
       {"Failed to load RP file RenderPaths/broken.xml", init}},
      {R"([{"name":"pass"}, {"name":"pass","pass":""}])", {init}},
  };
  for (const auto& c : cases) {
    list_.Clear();
    log_->clear();
    EXPECT_FALSE(Append(c.first)) << c.first;
    EXPECT_EQ(list_.Size(), 1u) << c.first;  // the effect before the bad one stays
    EXPECT_EQ(OwnErrors(), c.second) << c.first;
  }
}

TEST_F(EffectFactoryTest, AListPastItsBoundIsRefusedWhole) {
  std::string list = "[";
  // 65 elements, one over the limit; the size is checked before the first is built, so the list
  // stays empty.
  for (int i = 0; i < 65; ++i) list += std::string(i ? "," : "") + "{\"name\":\"pass\"}";
  list += "]";
  EXPECT_FALSE(Append(list.c_str()));
  EXPECT_TRUE(list_.Empty());
  EXPECT_EQ(OwnErrors(), std::vector<std::string>{"Too many effects (at most 64)"});
}

TEST_F(EffectFactoryTest, PassesGetIndicesSuffixesAndShareByName) {
  // Loading glow.xml twice gives two numbered copies, 0 and 1, and "same" joins the latest, 1. The
  // main pass gets -1, and its commands are added once although two effects ask for it.
  ASSERT_TRUE(Append(R"([{"name":"pass","pass":"RenderPaths/glow.xml"},
                         {"name":"pass","pass":"RenderPaths/glow.xml"},
                         {"name":"pass","pass":"same"},
                         {"name":"pass","pass":"RenderPaths/main_pass.xml"},
                         {"name":"pass","pass":"RenderPaths/main_pass.xml"}])"));
  ASSERT_EQ(list_.Size(), 5u);
  const int indices[] = {0, 1, 1, -1, -1};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(list_[i]->GetRenderPassIndex(), indices[i]) << i;
  EXPECT_EQ(Passes(), (std::vector<std::string>{"base0/glow0", "0/blur0", "base1/glow1", "1/blur1",
                                                "base/main_base", "alpha/main_alpha"}));
  // Targets are added per copy, but their names carry no suffix.
  ASSERT_EQ(target_->renderTargets_.Size(), 2u);
  EXPECT_EQ(target_->renderTargets_[0].name_, String("glowrt"));
  EXPECT_EQ(target_->renderTargets_[1].name_, String("glowrt"));
  // Two numbers were used, 0 and 1, so the next free one is 2.
  EXPECT_EQ(GlobalInt(context_, kCurrentRenderPassIndex), 2);
}

TEST_F(EffectFactoryTest, IndexThreeSuffixesPassAndTag) {
  context_->SetGlobalVar(kCurrentRenderPassIndex, 3);
  PassEffect effect(context_);
  ASSERT_TRUE(effect.InitRenderPass(ParseJsonText("\"RenderPaths/glow.xml\""), "", target_));
  EXPECT_EQ(Passes()[0], "base3/glow3");
  EXPECT_EQ(target_->commands_[0].GetOutputName(0), String("glowrt"));
  // A non-string pass takes the default file.
  ASSERT_TRUE(effect.InitRenderPass(ParseJsonText("4"), "RenderPaths/glow.xml", target_));
  // The first load added commands 0 and 1, so command 2 opens the second, and the counter has
  // moved from 3 to 4.
  EXPECT_EQ(Passes()[2], "base4/glow4");
}

TEST_F(EffectFactoryTest, SameFirstLoadsAFileNamedSameAndMarksTheMainPass) {
  // With no earlier pass to share, "same" is taken as a file name, and no such file exists.
  ASSERT_FALSE(Append(R"([{"name":"pass","pass":"same"}])"));
  EXPECT_EQ(OwnErrors(), (std::vector<std::string>{"Failed to load RP file same", "Failed to init effect 'pass'"}));
  // The flag is set even though the load failed and no command was added.
  EXPECT_EQ(context_->GetGlobalVar(kMainRenderPassAdded), Variant(true));
  EXPECT_TRUE(target_->commands_.Empty());
}

TEST_F(EffectFactoryTest, ProductTableHoldsTheSixNamesEachWithItsClass) {
  std::vector<std::string> names;
  for (const EffectClass& row : ProductEffectClasses()) {
    names.push_back(row.name);
    EXPECT_TRUE(row.make) << row.name;
  }
  // Compares names and order, so adding or moving a row in the product table has to be matched
  // here.
  EXPECT_EQ(names, (std::vector<std::string>{"facemodel", "patch", "color_filter", "model3d", "light",
                                             "postprocess"}));
}

}  // namespace
}  // namespace mask
