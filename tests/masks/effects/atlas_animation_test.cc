/*
 * Follows an atlas effect from its description to the numbers a shader gets. ParseAtlasAnimation
 * turns JSON into frame keys, MakeFrameAnimation makes an engine animation of them, and
 * ManualAnimationInfo steps that animation to a frame number. CellOfFrame then turns a frame
 * number into an atlas index and two UV rows, which CombineUV merges with the material's own
 * transform. The choice of technique, render order and atlas file names is checked separately, and
 * no state is carried from one test to the next.
 */
#include "effects/atlas_animation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json_text.h"

namespace mask {
namespace {

using Rudi3R::String;
using Rudi3R::Vector4;

TEST(TechniqueChoiceTest, BlendModesNameTheTechniqueFamily) {
  // The known modes are matched by exact case, so "Alpha" counts as unknown and gets TextureEffect
  // with the ComplexBlend shader. A shader given by name leads to TextureEffect even with a known
  // mode such as "alpha". Light makes a difference for "replace" but not for "multiply", and an
  // empty mode yields no technique at all.
  struct Case {
    const char* blend;
    bool texture;
    bool lit;
    const char* shader;
    const char* technique;
    const char* expectShader;
  } cases[] = {
      {"alpha", true, false, "", "Techniques/DiffUnlitAlpha.xml", ""},
      {"alpha", false, false, "", "Techniques/NoTextureUnlitAlpha.xml", ""},
      {"replace", true, false, "", "Techniques/DiffUnlit.xml", ""},
      {"replace", true, true, "", "Techniques/Diff.xml", ""},
      {"multiply", true, false, "", "Techniques/DiffMultiply.xml", ""},
      {"multiply", true, true, "", "Techniques/DiffMultiply.xml", ""},
      {"addalpha", false, false, "", "Techniques/NoTextureAddAlpha.xml", ""},
      {"add", true, false, "", "Techniques/DiffAdd.xml", ""},
      {"Alpha", true, false, "", "Techniques/TextureEffect.xml", "ComplexBlend"},
      {"screen", true, false, "Mine", "Techniques/TextureEffect.xml", "Mine"},
      {"alpha", true, false, "Mine", "Techniques/TextureEffect.xml", "Mine"},
      {"", true, false, "", "", ""},
  };
  for (const Case& c : cases) {
    const TechniqueChoice choice = ChooseTechnique(c.blend, c.texture, c.lit, c.shader, "", false, false);
    EXPECT_STREQ(choice.technique.CString(), c.technique) << c.blend;
    EXPECT_STREQ(choice.shader.CString(), c.expectShader) << c.blend;
  }
}

TEST(TechniqueChoiceTest, UnknownBlendAddsItsDefinesOnlyThen) {
  // The same flags and defines go into both calls: the unknown mode appends BLEND_FN and the two
  // alpha defines after GAMMA, the known one passes GAMMA through unchanged.
  TechniqueChoice screen = ChooseTechnique("screen", true, false, "", "GAMMA", true, true);
  EXPECT_STREQ(screen.psDefines.CString(), "GAMMA BLEND_FN=BF_screen ALPHA_MASK ALPHA_TEXTURE");
  TechniqueChoice alpha = ChooseTechnique("alpha", true, false, "", "GAMMA", true, true);
  EXPECT_STREQ(alpha.psDefines.CString(), "GAMMA");
}

TEST(RenderOrderTest, HeldAroundTheDefault) {
  // The number is cut to a whole one, held to -100..100 and added to 128: 500 gives 228, -3.7
  // gives 125 and -1e300 gives 28. A result of zero before the addition means no order and stays
  // 0, not 128, which covers 0.9 and the non-number "5" too.
  const std::pair<const char*, unsigned> cases[] = {
      {"500", 228}, {"-3.7", 125}, {"0", 0}, {"-100", 28}, {"-1e300", 28}, {"\"5\"", 0}, {"0.9", 0}};
  for (const auto& c : cases) EXPECT_EQ(RenderOrderFor(ParseJsonText(c.first)), c.second) << c.first;
}

TEST(AtlasFileNameTest, IndexGoesBeforeTheExtension) {
  EXPECT_STREQ(AtlasFileName("Textures/fire.png", 1).CString(), "Textures/fire1.png");
  // The dot in the folder name a.b must not be taken for the start of an extension.
  EXPECT_STREQ(AtlasFileName("Textures/a.b/fire", 2).CString(), "Textures/a.b/fire2");
  EXPECT_STREQ(AtlasFileName("fire.PNG", 12).CString(), "fire12.PNG");
}

std::vector<std::pair<float, int>> Keys(const AtlasAnimationDesc& desc) {
  std::vector<std::pair<float, int>> keys;
  for (const FrameKey& key : desc.keys) keys.emplace_back(key.time, key.frame);
  return keys;
}

// files stands in for the resource folder. "Textures/fx.png" is not in it and single-atlas cases
// still parse, so the first atlas is not refused as missing.
bool Parse(const char* json, AtlasAnimationDesc& desc, String& error,
           const std::set<std::string>& files = {"Textures/fx1.png"}) {
  return ParseAtlasAnimation(ParseJsonText(json), "Textures/fx.png",
                             [&](const String& name) { return files.count(name.CString()) != 0; }, desc, error);
}

TEST(AtlasAnimationTest, KeysFollowFpsTimelineAndTimelineEx) {
  // Keys hold start times in seconds, and a closing key repeats the last frame to give it a
  // duration: 4 frames at 10 fps end with {0.4, 3}. An fps of 0 falls back to steps of 0.04. A
  // timeline lists milliseconds per frame, and its last entry serves the frames left over, so
  // [100] covers all three. A non-number lasts 0 ms, and entries past the last frame are ignored,
  // as 999 is.
  struct Case {
    const char* json;
    // In timeline_ex a pair is frame and duration, and a bare number is the duration of the frame
    // after the previous one: [2, 100], 50, [0, 200] shows frame 2 for 100 ms, frame 3 for 50 and
    // frame 0 for 200, ending at 0.35.
    std::vector<std::pair<float, int>> keys;
  } cases[] = {
      {R"({"rows":2,"cols":2,"fps":10,"frames":4})", {{0, 0}, {0.1f, 1}, {0.2f, 2}, {0.3f, 3}, {0.4f, 3}}},
      {R"({"rows":1,"cols":2,"fps":0})", {{0, 0}, {0.04f, 1}, {0.08f, 1}}},
      {R"({"rows":1,"cols":3,"timeline":[100]})", {{0, 0}, {0.1f, 1}, {0.2f, 2}, {0.3f, 2}}},
      {R"({"rows":1,"cols":3,"timeline":[100, "x", 50, 999]})", {{0, 0}, {0.1f, 1}, {0.1f, 2}, {0.15f, 2}}},
      {R"({"rows":2,"cols":2,"timeline_ex":[[2, 100], 50, [0, 200]]})", {{0, 2}, {0.1f, 3}, {0.15f, 0}, {0.35f, 0}}},
      {R"({"rows":2,"cols":2,"timeline_ex":[["a", "b"], 10]})", {{0, 0}, {0, 1}, {0.01f, 1}}},
      // fps wins over a timeline given beside it.
      {R"({"rows":1,"cols":1,"fps":2,"timeline":[]})", {{0, 0}, {0.5f, 0}}},
  };
  for (const Case& c : cases) {
    AtlasAnimationDesc desc;
    String error;
    ASSERT_TRUE(Parse(c.json, desc, error)) << c.json << ": " << error.CString();
    const auto keys = Keys(desc);
    ASSERT_EQ(keys.size(), c.keys.size()) << c.json;
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_NEAR(keys[i].first, c.keys[i].first, 1e-6) << c.json << " key " << i;
      EXPECT_EQ(keys[i].second, c.keys[i].second) << c.json << " key " << i;
    }
  }
}

TEST(AtlasAnimationTest, DescriptionKeysAndAtlasFiles) {
  AtlasAnimationDesc desc;
  String error;
  // Covers loose values: rows 2.9 is cut to 2, frames is absent and becomes 2 * 3 * 2 = 12, and
  // the non-string trigger_stop is left empty.
  ASSERT_TRUE(Parse(R"({"rows":2.9,"cols":3,"num_atlas_files":2,"fps":5,"type":"once",
                        "trigger_start":"face_found","trigger_stop":7})",
                    desc, error));
  EXPECT_EQ(desc.rows, 2);
  EXPECT_EQ(desc.frames, 12);  // every cell of both atlases
  EXPECT_TRUE(desc.playOnce);
  EXPECT_STREQ(desc.triggerStart.CString(), "face_found");
  EXPECT_TRUE(desc.triggerStop.Empty());
  ASSERT_EQ(desc.atlasFiles.Size(), 2u);
  EXPECT_STREQ(desc.atlasFiles[1].CString(), "Textures/fx1.png");
}

TEST(AtlasAnimationTest, EachBadDescriptionGivesItsText) {
  // The atlas of 1 row and 2 columns has frames 0 and 1, so frame 2 is too big whether named in a
  // pair or reached by counting three bare durations; -1 gets the same text. An object as timeline
  // counts as no timeline. 100000 * 100000 cells do not fit 32 bits, so the size limit has to hold
  // before such a product is narrowed.
  const std::pair<const char*, const char*> cases[] = {
      {"[1]", "Invalid animation description"},
      {R"({"cols":2,"fps":1})", "Atlas dimensions not specified ('rows' and 'cols')"},
      {R"({"rows":-2,"cols":2,"fps":1})", "Atlas dimensions not specified ('rows' and 'cols')"},
      {R"({"rows":1,"cols":2,"num_atlas_files":3,"fps":1})", "Failed to load atlas file 'Textures/fx2.png'"},
      {R"({"rows":1,"cols":2,"frames":3,"fps":1})", "Too many frames (3) for 1rows X 2cols X 1files atlas"},
      {R"({"rows":1,"cols":2,"timeline":[]})", "Invalid timeline"},
      {R"({"rows":1,"cols":2,"timeline_ex":[]})", "Invalid timeline_ex"},
      {R"({"rows":1,"cols":2,"timeline_ex":[[0, 1, 2]]})", "Invalid timeline_ex array element"},
      {R"({"rows":1,"cols":2,"timeline_ex":["10"]})", "Invalid timeline_ex array element"},
      {R"({"rows":1,"cols":2,"timeline_ex":[[2, 10]]})", "Invalid timeline_ex: too big frame number"},
      {R"({"rows":1,"cols":2,"timeline_ex":[10, 10, 10]})", "Invalid timeline_ex: too big frame number"},
      {R"({"rows":1,"cols":2,"timeline_ex":[[-1, 10]]})", "Invalid timeline_ex: too big frame number"},
      {R"({"rows":1,"cols":2,"timeline":{}})", "fps or timeline must be specified for animation"},
      {R"({"rows":100000,"cols":100000,"fps":1})", "Atlas animation too large (at most 65536 frames)"},
      {R"({"rows":1,"cols":1,"frames":1e12,"fps":1})", "Atlas animation too large (at most 65536 frames)"},
  };
  for (const auto& c : cases) {
    AtlasAnimationDesc desc;
    String error;
    EXPECT_FALSE(Parse(c.first, desc, error)) << c.first;
    EXPECT_STREQ(error.CString(), c.second) << c.first;
  }
}

TEST(AtlasAnimationTest, TruncatedAndCorruptedDescriptionsNeverCrash) {
  const std::string good = R"({"rows":2,"cols":3,"num_atlas_files":2,"timeline_ex":[[2,100],50,[0,200]]})";
  for (size_t cut = 0; cut < good.size(); ++cut) {
    for (char bad : {'\0', '-', '9', '['}) {
      std::string text = good;
      text[cut] = bad;
      // The '\0' round turns into a truncation at cut; the other characters replace one in place
      // and keep the length.
      if (bad == '\0') text.resize(cut);
      Rudi3R::SharedPtr<Rudi3R::Context> context(new Rudi3R::Context());
      Rudi3R::SharedPtr<Rudi3R::JSONFile> file(new Rudi3R::JSONFile(context));
      // The result is not checked, so the root goes on to ParseAtlasAnimation even when the text
      // is not valid JSON.
      file->FromString(text.c_str());
      AtlasAnimationDesc desc;
      String error;
      if (ParseAtlasAnimation(file->GetRoot(), "a.png", [](const String&) { return true; }, desc, error)) {
        // One frame already gives two keys, its start and the closing one.
        EXPECT_GE(desc.keys.Size(), 2u);
        for (const FrameKey& key : desc.keys) EXPECT_LT(key.frame, desc.frames);
      } else {
        EXPECT_FALSE(error.Empty());
      }
    }
  }
}

TEST(AtlasCellTest, FramesWalkRowsThenAtlases) {
  // With 2 rows and 3 columns an atlas holds 6 cells, so frame 7 is cell 1 of atlas 1: row 0,
  // column 1. In the UV rows x and y scale s and t and w is the offset, here 1/3 across and 0
  // down.
  AtlasCell seven = CellOfFrame(7, 2, 3, 2);
  EXPECT_EQ(seven.atlas, 1);
  EXPECT_EQ(seven.invalidAtlas, -1);
  EXPECT_EQ(seven.u, Vector4(1.0f / 3, 0, 0, 1.0f / 3));
  EXPECT_EQ(seven.v, Vector4(0, 0.5f, 0, 0));
  AtlasCell three = CellOfFrame(3, 2, 2, 1);
  EXPECT_EQ(three.u, Vector4(0.5f, 0, 0, 0.5f));
  EXPECT_EQ(three.v, Vector4(0, 0.5f, 0, 0.5f));
  // 13 / 6 = 2 lies past the two atlases: invalidAtlas reports it, and atlas falls back to 0.
  AtlasCell past = CellOfFrame(13, 2, 3, 2);
  EXPECT_EQ(past.invalidAtlas, 2);
  EXPECT_EQ(past.atlas, 0);
  EXPECT_EQ(past.u.w_, 1.0f / 3);  // 13 mod 6 = 1
}

// Maps (s, t) through the rows as the shaders do.
std::pair<float, float> Map(const Vector4& u, const Vector4& v, float s, float t) {
  return {u.x_ * s + u.y_ * t + u.w_, v.x_ * s + v.y_ * t + v.w_};
}

TEST(CombineUVTest, BaseTransformFirstCellSecondAndMirror) {
  const Vector4 baseU(0.5f, 0, 0, 0.25f), baseV(0, 2, 0, -1);
  const AtlasCell cell = CellOfFrame(3, 2, 2, 1);
  Vector4 u, v, mu, mv;
  CombineUV(false, baseU, baseV, cell.u, cell.v, u, v);
  CombineUV(true, baseU, baseV, cell.u, cell.v, mu, mv);
  for (float s : {0.0f, 0.3f, 1.0f}) {
    for (float t : {0.0f, 0.7f}) {
      // Expected values are worked out by hand in the required order. At s = 1 the base gives 0.75
      // and the cell 0.5 * 0.75 + 0.5 = 0.875; with the cell first it would be 0.75.
      const float bs = 0.5f * s + 0.25f, bt = 2 * t - 1;
      const auto got = Map(u, v, s, t);
      EXPECT_NEAR(got.first, 0.5f * bs + 0.5f, 1e-6);
      EXPECT_NEAR(got.second, 0.5f * bt + 0.5f, 1e-6);
      const auto mirrored = Map(mu, mv, s, t);
      // Mirroring flips s before the base transform, so it must equal the plain mapping at 1 - s;
      // t is untouched.
      const auto flipped = Map(u, v, 1 - s, t);
      EXPECT_NEAR(mirrored.first, flipped.first, 1e-6);
      EXPECT_NEAR(mirrored.second, flipped.second, 1e-6);
    }
  }
}

TEST(ManualAnimationInfoTest, PlaysTheFramesAndKeepsTheValue) {
  Rudi3R::SharedPtr<Rudi3R::Context> context(new Rudi3R::Context());
  AtlasAnimationDesc desc;
  String error;
  ASSERT_TRUE(Parse(R"({"rows":2,"cols":2,"fps":10})", desc, error));
  // The texture is the target in use; any engine object serves here.
  auto animation = MakeFrameAnimation(context, desc.keys);
  Rudi3R::SharedPtr<ManualAnimationInfo> loop(new ManualAnimationInfo(animation, animation, Rudi3R::WM_LOOP, 1.0f));
  std::vector<int> frames;
  for (int i = 0; i < 9; ++i) {
    // Time advances to 0.05 * i, two updates per frame of 0.1 s. The ninth reaches the end at 0.4
    // and wraps to frame 0.
    loop->Update(i == 0 ? 0.0f : 0.05f);
    frames.push_back(loop->GetValue().GetInt());
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 0}));
  Rudi3R::SharedPtr<ManualAnimationInfo> once(new ManualAnimationInfo(animation, animation, Rudi3R::WM_ONCE, 1.0f));
  EXPECT_FALSE(once->Update(0.25f));
  EXPECT_EQ(once->GetValue().GetInt(), 2);
  // The time is now 0.55, past the end at 0.4: Update returns true to say it has finished, and the
  // last frame is held.
  EXPECT_TRUE(once->Update(0.3f));
  EXPECT_EQ(once->GetValue().GetInt(), 3);
  // Rewinding refreshes the value at once, without another Update.
  once->SetTime(0.0f);
  EXPECT_EQ(once->GetValue().GetInt(), 0);
}

}  // namespace
}  // namespace mask
