/*
 * Checks how an EffectTexture turns a JSON description into a material, and how events then move
 * its atlas frames. The fixture builds a context whose resource cache looks in the engine's assets
 * and in a temporary directory of stub images. A test calls Make, reads the technique, textures
 * and shader parameters back from the material, and drives time, face, mouth and camera changes by
 * sending events through log_. That same object gathers the error lines the failure cases compare.
 * SetUp has to register the object types and both directories before a description is loaded.
 */
#include "effects/effect_texture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "effects/base_effect.h"
#include "error_lines.h"
#include "json_text.h"
#include "render/mask_events.h"

namespace mask {
namespace {

using namespace Rudi3R;

// An effect with the pass index and face slot a test gives it.
class OwnerEffect : public BaseEffect {
  RUDI3R_OBJECT(OwnerEffect, BaseEffect);

 public:
  OwnerEffect(Context* context, int pass, int face) : BaseEffect(context) {
    // The base class members are set directly, so a texture sees this pass and face without an
    // effect description being parsed.
    renderPassIndex_ = pass;
    nface_ = face;
  }
  bool Init(const JSONValue&) override { return true; }
};

// Without a graphics device textures load as empty resources, which is all
// the material needs here: the files only have to exist.
class EffectTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = new Context();
    log_ = StartQuietLog(context_, logObject_);
    Technique::RegisterObject(context_);
    Material::RegisterObject(context_);
    Texture2D::RegisterObject(context_);
    context_->RegisterSubsystem(new FileSystem(context_));
    cache_ = new ResourceCache(context_);
    context_->RegisterSubsystem(cache_);
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/fxtexXXXXXX";
    dir_ = mkdtemp(pattern);
    mkdir((dir_ + "/Textures").c_str(), 0700);
    mkdir((dir_ + "/Techniques").c_str(), 0700);
    // fx1.png is the second atlas file that goes with fx.png. No fx2.png exists, and the failure
    // case with three atlas files relies on that.
    for (const char* name : {"fx.png", "fx1.png", "one.png"}) Write("Textures/" + std::string(name), "png");
    ASSERT_TRUE(cache_->AddResourceDir(RUDI3R_ASSETS, 0));
    ASSERT_TRUE(cache_->AddResourceDir(dir_.c_str(), 1));
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // The name is relative to dir_, and its subdirectory must exist already because fopen creates
  // none. A failed ASSERT_TRUE leaves just this helper; the caller goes on with the failure
  // recorded.
  void Write(const std::string& name, const std::string& text) {
    FILE* file = fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_TRUE(file);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
  // The result is null when Create refuses the description, which the failure cases test for.
  SharedPtr<EffectTexture> Make(const char* json, BaseEffect* owner = nullptr) {
    return EffectTexture::Create(context_, ParseJsonText(json), owner);
  }
  Vector4 Param(EffectTexture* texture, const char* name) {
    return texture->GetMaterial()->GetShaderParameter(name).GetVector4();
  }
  // SendEvent is a member and needs a sending object; log_ serves as one. The textures must react
  // whoever the sender is.
  void SendAll(StringHash type, VariantMap& data) { log_->SendEvent(type, data); }
  // Stands for one frame of engine time. Animation time is the sum of the steps, so 0.25 followed
  // by 0.3 means 0.55 s.
  void Step(float seconds) {
    VariantMap data;
    data[Update::P_TIMESTEP] = seconds;
    SendAll(E_UPDATE, data);
  }

  // Members are destroyed in reverse order, so context_ is released after the log objects that
  // were set up with it.
  SharedPtr<Context> context_;
  SharedPtr<Log> logObject_;
  SharedPtr<ErrorLines> log_;
  ResourceCache* cache_ = nullptr;
  std::string dir_;
};

TEST_F(EffectTextureTest, PlainNamesPickTheUnlitAlphaFamily) {
  auto texture = Make("\"Textures/fx.png\"");
  ASSERT_TRUE(texture);
  Material* material = texture->GetMaterial();
  EXPECT_EQ(material->GetTechnique(0)->GetName(), String("Techniques/DiffUnlitAlpha.xml"));
  ASSERT_TRUE(material->GetTexture(TU_DIFFUSE));
  EXPECT_EQ(material->GetTexture(TU_DIFFUSE)->GetName(), String("Textures/fx.png"));
  // In both vectors x and y multiply u and v, and w is the shift. These values therefore leave the
  // texture coordinates unchanged.
  EXPECT_EQ(Param(texture, "UOffset"), Vector4(1, 0, 0, 0));
  EXPECT_EQ(Param(texture, "VOffset"), Vector4(0, 1, 0, 0));
  auto empty = Make("\"\"");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetMaterial()->GetTechnique(0)->GetName(), String("Techniques/NoTextureUnlitAlpha.xml"));
  EXPECT_TRUE(log_->lines().empty());
}

TEST_F(EffectTextureTest, EveryBlendModeNamesATechniqueTheAssetsHold) {
  // Five modes, with and without texture and light, give 20 combinations. Loading each name from
  // the assets catches a choice that has no technique file behind it.
  for (const char* blend : {"replace", "alpha", "add", "addalpha", "multiply"}) {
    for (bool texture : {false, true}) {
      for (bool lit : {false, true}) {
        const String name = ChooseTechnique(blend, texture, lit, "", "", false, false).technique;
        Technique* technique = cache_->GetResource<Technique>(name);
        ASSERT_TRUE(technique) << name.CString();
        // Opaque content draws in the base pass, blended content in the alpha pass.
        EXPECT_TRUE(technique->HasPass(String(blend) == "replace" ? "base" : "alpha")) << name.CString();
      }
    }
  }
}

TEST_F(EffectTextureTest, DescriptionObjectSetsUnitsColoursOrderPassesAndShaders) {
  // Pass index 3 is what turns the pass name "blend" into "blend3" below.
  OwnerEffect owner(context_, 3, 0);
  // Two pairs of keys compete here: "texture" with "diffuse" for the diffuse unit, and "color"
  // with "MatDiffColor" for the colour. The checks expect the more specific key to win in both.
  auto texture = Make(R"({"texture":"Textures/fx.png","diffuse":"Textures/one.png","normal":"Textures/fx1.png",
                          "blend":"screen","UseAlphaMask":true,"shader_defs":"A","ps_shader_defs":"B",
                          "color":[0.5,0.5,0.5],"MatDiffColor":[0.25,0,0,1],"FogColor":[1,2],
                          "render_order":-3.7,"u_transform":[2,0,0.5],"v_transform":[0,1]})",
                      &owner);
  ASSERT_TRUE(texture) << (log_->lines().empty() ? "" : log_->lines()[0]);
  Material* material = texture->GetMaterial();
  EXPECT_EQ(material->GetTexture(TU_DIFFUSE)->GetName(), String("Textures/one.png"));
  EXPECT_EQ(material->GetTexture(TU_NORMAL)->GetName(), String("Textures/fx1.png"));
  EXPECT_EQ(Param(texture, "MatDiffColor"), Vector4(0.25f, 0, 0, 1));
  // Two numbers make no colour, so the parameter stays unset. The variant is read directly because
  // Param would convert it to a vector and hide the difference.
  EXPECT_TRUE(material->GetShaderParameter("FogColor").IsEmpty());
  // 125 is 128 - 3: the fraction of -3.7 is cut toward zero. Rounding to -4 would give 124.
  EXPECT_EQ(material->GetRenderOrder(), 125);
  // The third number of u_transform lands in w as the shift. v_transform has just two numbers, so
  // its shift is 0.
  EXPECT_EQ(Param(texture, "UOffset"), Vector4(2, 0, 0, 0.5f));
  EXPECT_EQ(Param(texture, "VOffset"), Vector4(0, 1, 0, 0));
  Technique* technique = material->GetTechnique(0);
  ASSERT_TRUE(technique);
  EXPECT_FALSE(technique->HasPass("blend"));
  Pass* pass = technique->GetPass("blend3");
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->GetPixelShader(), String("ComplexBlend"));
  EXPECT_EQ(pass->GetVertexShader(), String("ComplexBlend"));
  // "shader_defs", a space, then the stage's own defines (none here).
  EXPECT_EQ(pass->GetVertexShaderDefines(), String("A "));
  // The order is the shared defines, the pixel shader's own, the blend function taken from
  // "blend", then the mask define switched on by "UseAlphaMask".
  EXPECT_EQ(pass->GetPixelShaderDefines(), String("A B BLEND_FN=BF_screen ALPHA_MASK"));
}

TEST_F(EffectTextureTest, EachFailureGivesItsTextAndNoTexture) {
  // Each description is paired with its expected error texts in the order they are logged: the
  // cause first, then the step that failed because of it.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"5", {"texture_desc is Null or invalid type"}},
      {"null", {"texture_desc is Null or invalid type"}},
      {R"({"material_file":"Materials/none.xml"})", {"Failed to load Material: Materials/none.xml"}},
      {R"({"technique":"Techniques/none.xml"})", {"Failed to load Technique: Techniques/none.xml"}},
      {R"({"texture":"Textures/none.png"})", {"Failed to load texture: Textures/none.png"}},
      {R"({"texture":"Textures/fx.png","animation":{"rows":1,"cols":2}})",
       {"fps or timeline must be specified for animation", "Failed to setup animation"}},
      {R"({"texture":"Textures/fx.png","animation":{"rows":1,"cols":2,"num_atlas_files":3,"fps":1}})",
       {"Failed to load atlas file 'Textures/fx2.png'", "Failed to setup animation"}},
  };
  for (const auto& c : cases) {
    // Lines left from the previous case would otherwise be counted as this one's.
    log_->clear();
    EXPECT_FALSE(Make(c.first)) << c.first;
    std::vector<std::string> own;
    // The resource cache's own report of a missing file is dropped. From the rest substr(7) cuts
    // the prefix "ERROR: ", which is seven characters long.
    for (const std::string& line : log_->lines())
      if (line.find("ERROR: Could not find resource") == std::string::npos) own.push_back(line.substr(7));
    EXPECT_EQ(own, c.second) << c.first;
  }
  // An animation without a first texture is ignored.
  log_->clear();
  // A missing fps is an error in the cases above, so success with an empty log shows that this
  // animation object was not evaluated.
  EXPECT_TRUE(Make(R"({"animation":{"rows":0}})"));
  EXPECT_TRUE(log_->lines().empty());
}

TEST_F(EffectTextureTest, AtlasFramesFollowTheUpdates) {
  auto texture = Make(R"({"texture":"Textures/fx.png","animation":{"rows":2,"cols":2,"fps":10,"frames":4}})");
  ASSERT_TRUE(texture);
  // Frames run along a row before going down: frame 2 is row 1, column 0, so u shifts by 0 and v
  // by 0.5.
  const Vector4 cellU[] = {{0.5f, 0, 0, 0}, {0.5f, 0, 0, 0.5f}, {0.5f, 0, 0, 0}, {0.5f, 0, 0, 0.5f}};
  const float cellV[] = {0, 0, 0.5f, 0.5f};
  for (int frame = 0; frame < 4; ++frame) {
    // The first step of zero seconds applies frame 0 without moving time. Each later 0.1 s is one
    // frame at 10 fps.
    Step(frame == 0 ? 0.0f : 0.1f);
    EXPECT_EQ(Param(texture, "UOffset"), cellU[frame]) << frame;
    EXPECT_EQ(Param(texture, "VOffset"), Vector4(0, 0.5f, 0, cellV[frame])) << frame;
  }
  Step(0.15f);  // 0.45 s: a looping animation is back on its first cell
  EXPECT_EQ(Param(texture, "UOffset"), cellU[0]);
  EXPECT_EQ(Param(texture, "VOffset"), Vector4(0, 0.5f, 0, 0));
  // Frame 7 of a 2 x 3 atlas over two files: the second file, row 0, column 1.
  auto two = Make(R"({"texture":"Textures/fx.png","animation":{"rows":2,"cols":3,"num_atlas_files":2,"fps":10}})");
  ASSERT_TRUE(two);
  // A file holds 2 x 3 = 6 cells, so 7 / 6 gives file 1 and the remainder 1 gives the second cell,
  // shifted by 1/3.
  two->ApplyAnimationFrame(7);
  EXPECT_EQ(two->GetCurrentAtlas(), 1);
  EXPECT_EQ(two->GetMaterial()->GetTexture(TU_DIFFUSE)->GetName(), String("Textures/fx1.png"));
  EXPECT_EQ(Param(two, "UOffset"), Vector4(1.0f / 3, 0, 0, 1.0f / 3));
  EXPECT_EQ(Param(two, "VOffset"), Vector4(0, 0.5f, 0, 0));
}

TEST_F(EffectTextureTest, TriggersStartAndStopTheOwnersFaceOnly) {
  OwnerEffect owner(context_, -1, 1);
  auto texture = Make(R"({"texture":"Textures/fx.png","animation":{"rows":1,"cols":4,"fps":10,"type":"once",
                          "trigger_start":"face_found","trigger_stop":"mouth_open"}})",
                      &owner);
  ASSERT_TRUE(texture);
  auto face = [&](int nface, bool detected) {
    VariantMap data;
    data[UpdateFaceDetected::P_NFACE] = nface;
    data[UpdateFaceDetected::P_DETECTED] = detected;
    SendAll(E_UPDATEFACEDETECTED, data);
  };
  // With four columns the shift is column / 4, so 0.5 means frame 2.
  auto column = [&] { return Param(texture, "UOffset").w_; };
  // Time that passes before the start trigger must not count. Otherwise the 0.25 s after the
  // trigger would add up to 0.5 s, past the four frames.
  Step(0.25f);
  EXPECT_FALSE(texture->IsPlaying());
  EXPECT_EQ(column(), 0.0f);
  face(0, true);  // another face slot
  EXPECT_FALSE(texture->IsPlaying());
  face(1, true);
  EXPECT_TRUE(texture->IsPlaying());
  Step(0.25f);
  EXPECT_EQ(column(), 0.5f);
  Step(0.3f);  // past the end of a play-once animation: back to frame 0, waiting
  EXPECT_FALSE(texture->IsPlaying());
  EXPECT_EQ(column(), 0.0f);
  face(1, true);  // no change of state: no start
  EXPECT_FALSE(texture->IsPlaying());
  // Losing the face and finding it again is a change of state, so the animation may start a second
  // time.
  face(1, false);
  face(1, true);
  EXPECT_TRUE(texture->IsPlaying());
  Step(0.15f);
  VariantMap mouth;
  mouth[MouthTrigger::P_NFACE] = 1;
  mouth[MouthTrigger::P_OPENED] = true;
  SendAll(E_MOUTHTRIGGER, mouth);
  EXPECT_FALSE(texture->IsPlaying());
  // The stop came at frame 1, so a shift of 0 shows that the texture went back to its first frame
  // and stays there.
  Step(0.15f);
  EXPECT_EQ(column(), 0.0f);
}

TEST_F(EffectTextureTest, FrontCameraMirrorsTheCellAtPostUpdate) {
  auto texture = Make(R"({"texture":"Textures/fx.png","auto_mirror":true,
                          "animation":{"rows":1,"cols":2,"fps":10}})");
  ASSERT_TRUE(texture);
  Step(0.1f);  // frame 1: the right half
  VariantMap camera;
  camera[SrcFrameUpdate::P_ISFRONTCAMERA] = true;
  SendAll(E_SRCFRAMEUPDATE, camera);
  VariantMap post;
  SendAll(E_POSTUPDATE, post);
  // The cell covers u from 0.5 to 1. Mirrored, u = 0 maps to 1.0 and u = 1 to -0.5 + 1.0 = 0.5:
  // the same cell, read backwards.
  EXPECT_EQ(Param(texture, "UOffset"), Vector4(-0.5f, 0, 0, 1.0f));
  camera[SrcFrameUpdate::P_ISFRONTCAMERA] = false;
  SendAll(E_SRCFRAMEUPDATE, camera);
  SendAll(E_POSTUPDATE, post);
  // No Step came in between, so the mirrored value must not have replaced the plain cell transform
  // the texture works from.
  EXPECT_EQ(Param(texture, "UOffset"), Vector4(0.5f, 0, 0, 0.5f));
}

}  // namespace
}  // namespace mask
