// The colour filter, post-process, light and patch effects on a scene without a graphics device: what they build,
// how patches size and show themselves, and each failure's text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"
#include "effects/effect_factory.h"
#include "effects/light_effect.h"
#include "effects/pass_effects.h"
#include "effects/patch_effect.h"
#include "error_lines.h"
#include "face/face_nodes.h"
#include "json_text.h"
#include "render/mask_events.h"

namespace mask {
namespace {

using namespace Rudi3R;

// Each test gets its own context, scene, render path and temporary directory, so a light, patch or
// pass made by one test can't be seen by the next. Effects are driven by hand: FrameSizes and
// Mouth send the events, FaceWithNose builds the detection result that a test hands to Update, and
// log_ collects the error lines in the order they were written.
class SceneEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = new Context();
    log_ = StartQuietLog(context_, logObject_);
    RegisterSceneLibrary(context_);
    RegisterGraphicsLibrary(context_);
    XMLFile::RegisterObject(context_);
    context_->RegisterSubsystem(new FileSystem(context_));
    cache_ = new ResourceCache(context_);
    context_->RegisterSubsystem(cache_);
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/fxsceneXXXXXX";
    dir_ = mkdtemp(pattern);
    mkdir((dir_ + "/Textures").c_str(), 0700);
    FILE* file = fopen((dir_ + "/Textures/p.png").c_str(), "wb");
    ASSERT_TRUE(file);
    // The content is just these three letters, not an image, so tests can rely on the file being
    // found but not on pixels or a picture size read from it.
    fputs("png", file);
    fclose(file);
    ASSERT_TRUE(cache_->AddResourceDir(RUDI3R_ASSETS, 0));
    ASSERT_TRUE(cache_->AddResourceDir(dir_.c_str(), 1));
    scene_ = new Scene(context_);
    scene_->CreateComponent<Octree>();
    scene_->CreateChild("Zone")->CreateComponent<Zone>();
    // Only slot 0 gets a face node. The cases with "nface":1 rely on slot 1 having none.
    face_ = scene_->CreateChild(FACE_NODE_NAME(0));
    target_ = new RenderPath();
    // Patches and lights ask for no pass file of their own here: the main pass counts as merged.
    context_->SetGlobalVar(kMainRenderPassAdded, true);
    context_->SetGlobalVar(kPreviousRenderPassIndex, -1);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    // Runs while the scene and the cache still exist, as members are released only after TearDown.
    // googletest also calls it when an ASSERT in SetUp failed.
    ASSERT_EQ(system(command.c_str()), 0);
  }
  SharedPtr<BaseEffect> Create(const std::string& json) {
    return BaseEffect::Create(context_, scene_, ParseJsonText(json.c_str()));
  }
  // A patch without a pass of its own, textured by the test file.
  SharedPtr<PatchEffect> Patch(const std::string& keys) {
    // The given keys are spliced in as raw JSON members, without braces. They can't be empty,
    // because the text before them ends in a comma.
    SharedPtr<BaseEffect> effect =
        Create(R"({"name":"patch","pass":"same","texture":"Textures/p.png",)" + keys + "}");
    // The cast is unchecked and holds because the name is fixed to "patch". A refused description
    // gives a null pointer, which stays null through the cast, so callers can assert on the
    // result.
    return SharedPtr<PatchEffect>(static_cast<PatchEffect*>(effect.Get()));
  }
  // The angle travels as a Variant so that a test can choose its type as well as its value. The
  // sender is log_, so the event reaches handlers subscribed to the event itself, not to one
  // particular sender.
  void FrameSizes(Vector2 frame, Vector2 target, const Variant& angle = Variant(0.0f)) {
    VariantMap data;
    data[SrcFrameUpdate::P_SIZE] = frame;
    data[SrcFrameUpdate::P_TARGETSIZE] = target;
    data[SrcFrameUpdate::P_ANGLE] = angle;
    data[SrcFrameUpdate::P_ISFRONTCAMERA] = false;
    log_->SendEvent(E_SRCFRAMEUPDATE, data);
  }
  void Mouth(int face, bool opened) {
    VariantMap data;
    data[MouthTrigger::P_NFACE] = face;
    data[MouthTrigger::P_OPENED] = opened;
    log_->SendEvent(E_MOUTHTRIGGER, data);
  }
  // A detected face in slot 0 whose nose tip is at (x, y, z) of the model (y is turned over on the way out).
  FaceDetectResult FaceWithNose(float x, float y, float z, bool detected = true) {
    // With a single vertex the three floats are x, y and z in turn. An undetected face still
    // belongs to a valid result and keeps its map entry, but has no vertices, so a reader must
    // check the slot before it looks up the point.
    FaceDetectResult result;
    result.valid = true;
    result.vertex_count = 1;
    result.poi_map["NoseTip"] = 0;
    result.faces.resize(1);
    result.faces[0].detected = detected;
    if (detected) result.faces[0].vertices = {x, y, z};
    return result;
  }
  Billboard* Quad(PatchEffect* patch) { return patch->GetBillboardSet()->GetBillboard(0); }

  // Declared first and so destroyed last: the log, the scene and the render path below are
  // released while the context still exists.
  SharedPtr<Context> context_;
  SharedPtr<Log> logObject_;
  SharedPtr<ErrorLines> log_;
  // Not owning: the context holds the cache as a subsystem.
  ResourceCache* cache_ = nullptr;
  std::string dir_;
  SharedPtr<Scene> scene_;
  // Not owning: the scene holds this node, so the pointer is good only as long as scene_ is.
  Node* face_ = nullptr;
  SharedPtr<RenderPath> target_;
};

TEST(PositionValues, ReadersAndSums) {
  BillboardPosition p;
  ASSERT_TRUE(ReadPositionValue(ParseJsonText(R"({"pix":10,"min":0.1,"w":"x"})"), p));
  // 10 pixels plus 0.1 of the smaller side, 480, makes 58. The string under "w" adds nothing and
  // doesn't make the read fail.
  EXPECT_FLOAT_EQ(PositionValue(p, Vector2(640, 480)), 58.0f);
  BillboardPosition all;
  ASSERT_TRUE(ReadPositionValue(ParseJsonText(R"({"pix":1,"w":0.5,"h":0.25,"min":2,"max":3})"), all));
  // Each fraction has its own reference: w takes 100, h takes 40, min takes the smaller side, 40,
  // and max the larger, 100. The sum is 441.
  EXPECT_FLOAT_EQ(PositionValue(all, Vector2(100, 40)), 1 + 50 + 10 + 80 + 300);
  // A number sets pix only; anything else writes nothing.
  BillboardPosition kept = all;
  ASSERT_TRUE(ReadPositionValue(ParseJsonText("7"), kept));
  EXPECT_EQ(kept.pix, 7.0f);
  EXPECT_EQ(kept.w, 0.5f);
  EXPECT_FALSE(ReadPositionValue(ParseJsonText(R"("7")"), kept));
  EXPECT_EQ(kept.pix, 7.0f);

  BillboardPosition x, y, z;
  // A preset third value shows that a two-element array is accepted and leaves z alone: 1 + 2 + 9
  // = 12.
  z.pix = 9;
  EXPECT_TRUE(ReadPosition3D(ParseJsonText("[1, 2]"), x, y, z, true));
  EXPECT_EQ(x.pix + y.pix + z.pix, 12.0f);
  EXPECT_TRUE(ReadPosition3D(ParseJsonText("[4, 5, 6]"), x, y, z, true));
  EXPECT_EQ(z.pix, 6.0f);
  EXPECT_FALSE(ReadPosition2D(ParseJsonText("[1]"), x, y));
  EXPECT_FALSE(ReadPosition2D(ParseJsonText(R"("big")"), x, y));
  EXPECT_FALSE(ReadPosition3D(ParseJsonText(R"([1, 2, "z"])"), x, y, z, true));
  // x was 4 after the last good read and is 1 now, so a refused array can still leave some axes
  // overwritten. A caller that needs the old values after a failure must keep a copy.
  EXPECT_EQ(x.pix, 1.0f);

  // Script names and both kinds of model points, exactly as written.
  for (const char* name : {"nose", "NoseTip", "mouth"}) EXPECT_TRUE(IsValidPointOfInterestName(name)) << name;
  // The names are case sensitive, and "fullscreen" is an anchor but not a point on the face.
  for (const char* name : {"Nose", "", "fullscreen"}) EXPECT_FALSE(IsValidPointOfInterestName(name)) << name;
}

// The frame is scaled by the larger of the two side ratios, so that it covers the target and
// overflows on one axis. For the first case the ratios are 1280/640 = 2 and 720/480 = 1.5, so 2
// wins and gives 1280 by 960. For the second, 480/720 beats 640/1280 and the width grows to
// 853.333. A zero frame side returns the target itself, so no ratio is taken from it.
TEST(PatchSizes, FullscreenCoversTheTargetAtTheFrameAspect) {
  const struct {
    Vector2 target, frame, size;
  } cases[] = {
      {{1280, 720}, {640, 480}, {1280, 960}},  // frame taller than the target: height grows
      {{640, 480}, {1280, 720}, {853.333f, 480}},
      {{640, 480}, {0, 480}, {640, 480}},  // no frame size: the target
  };
  for (const auto& c : cases) {
    const Vector2 size = PatchEffect::GetFullscreenSize(c.target, c.frame);
    EXPECT_NEAR(size.x_, c.size.x_, 0.001f);
    EXPECT_NEAR(size.y_, c.size.y_, 0.001f);
  }
}

TEST_F(SceneEffectsTest, ScreenAnchorsFollowTheFrameSizeAndQuarterTurns) {
  auto patch = Patch(R"("anchor":"rt_corner","visible":"always","offset":[-20,-20],"size":[10,{"w":0.1}])");
  ASSERT_TRUE(patch) << (log_->lines().empty() ? "" : log_->lines()[0]);
  // A patch anchored to the screen gets a fixed place at depth 10. The anchor and the offset move
  // the billboard inside the node, not the node.
  EXPECT_EQ(patch->GetNode()->GetPosition(), Vector3(0, 0, 10));
  FrameSizes(Vector2(640, 480), Vector2(640, 480));
  // The origin is the centre of the frame, so the right top corner is at (320, 240), and the
  // offset of -20 on both axes gives (300, 220).
  EXPECT_EQ(Quad(patch)->position_, Vector3(300, 220, 0));
  // The size's reference is half the frame.
  EXPECT_EQ(Quad(patch)->size_, Vector2(10, 32));

  // (angle + 0.5) truncated: 89.6 and 270 turn the picture a quarter, 180 and -90 do not.
  const struct {
    // The types vary on purpose of the check: float, int and double are all read as numbers, while
    // the string "90" counts as no turn. For -90 the sum is -89.5, which truncates to -89 and so
    // misses the quarter turn.
    Variant angle;
    bool swapped;
  } angles[] = {{Variant(89.6f), true}, {Variant(270), true}, {Variant(180.0), false}, {Variant(-90.0f), false},
                {Variant("90"), false}};
  for (const auto& a : angles) {
    FrameSizes(Vector2(640, 480), Vector2(640, 480), a.angle);
    // A quarter turn swaps the frame's sides before the offset is added: the corner moves to (240,
    // 320) and the result is (220, 300). The same patch serves all the angles, so a swap must not
    // carry over into the next event.
    EXPECT_EQ(Quad(patch)->position_, a.swapped ? Vector3(220, 300, 0) : Vector3(300, 220, 0)) << a.angle.ToString().CString();
  }
}

// The frame covers the 1280 by 720 target as 1280 by 960. "pad" shrinks the quad to the largest
// square inside the target, 720 by 720. "crop" keeps the covering quad and narrows the UVs
// instead, measured against the target: a square picture scaled to 1280 wide shows 720/1280 =
// 0.5625 of its height, from 0.21875 to 0.78125. A 400 by 100 picture scaled to 720 high is 2880
// wide and shows 1280/2880 of its width, about 0.2778 to 0.7222.
TEST_F(SceneEffectsTest, FullscreenFitPadsOrCrops) {
  const struct {
    const char* keys;
    Vector2 size;
    Rect uv;
  } cases[] = {
      {R"("fit":"pad","size":[100,100])", {720, 720}, Rect::POSITIVE},
      {R"("fit":"crop","size":[100,100])", {1280, 960}, Rect(0, 0.21875f, 1, 0.78125f)},
      {R"("fit":"crop","size":[400,100])", {1280, 960}, Rect(0.2777778f, 0, 0.7222222f, 1)},
      {R"("fit":"pad")", {1280, 960}, Rect::POSITIVE},  // no pixel size: no fit
      {R"("fit":"stretch","size":[100,100])", {1280, 960}, Rect::POSITIVE},
  };
  for (const auto& c : cases) {
    auto patch = Patch(std::string(R"("anchor":"fullscreen",)") + c.keys);
    ASSERT_TRUE(patch) << c.keys;
    EXPECT_TRUE(patch->GetBillboardSet()->IsFixedScreenSize());
    FrameSizes(Vector2(640, 480), Vector2(1280, 720));
    EXPECT_EQ(Quad(patch)->size_, c.size) << c.keys;
    EXPECT_NEAR(Quad(patch)->uv_.min_.x_, c.uv.min_.x_, 1e-6f) << c.keys;
    EXPECT_NEAR(Quad(patch)->uv_.min_.y_, c.uv.min_.y_, 1e-6f) << c.keys;
    EXPECT_NEAR(Quad(patch)->uv_.max_.x_, c.uv.max_.x_, 1e-6f) << c.keys;
    EXPECT_NEAR(Quad(patch)->uv_.max_.y_, c.uv.max_.y_, 1e-6f) << c.keys;
    // Takes this case's quad out of the scene, so that the cases don't pile up in it.
    patch->GetNode()->Remove();
  }
}

TEST_F(SceneEffectsTest, PointAnchorsRideOnTheirPointAndShowWithTheFace) {
  auto patch = Patch(R"("anchor":"nose","visible":"always","size":[{"w":0.5},{"h":0.5}],"offset":[1,2])");
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->GetNode()->GetParent(), face_);
  EXPECT_EQ(patch->GetBillboardSet()->GetFaceCameraMode(), FC_NONE);
  FrameSizes(Vector2(640, 480), Vector2(320, 240));
  patch->Update(0.03, FaceWithNose(5, 6, 7));
  EXPECT_TRUE(patch->GetNode()->IsEnabled());
  // The point (5, 6, 7) becomes (5, -6, 7) when y is turned over, and the offset [1, 2] is added
  // after that. Adding it before the turn would give y = -8.
  EXPECT_EQ(Quad(patch)->position_, Vector3(6, -4, 7));
  // Half of a 320 by 240 reference on each axis.
  EXPECT_EQ(Quad(patch)->size_, Vector2(160, 120));
  // "always" on a point anchor is "face": hidden without a face, and without the point.
  patch->Update(0.03, FaceWithNose(0, 0, 0, false));
  EXPECT_FALSE(patch->GetNode()->IsEnabled());
  // The face is detected and has its vertices here. Only the name is missing from the map, which
  // must hide the patch just as a lost face does.
  FaceDetectResult noPoint = FaceWithNose(5, 6, 7);
  noPoint.poi_map.clear();
  patch->Update(0.03, noPoint);
  EXPECT_FALSE(patch->GetNode()->IsEnabled());

  // Only the boolean false makes the billboard face the camera.
  EXPECT_EQ(Patch(R"("anchor":"nose","allow_rotation":false)")->GetBillboardSet()->GetFaceCameraMode(), FC_LOOKAT_XYZ);
  EXPECT_EQ(Patch(R"("anchor":"nose","allow_rotation":0)")->GetBillboardSet()->GetFaceCameraMode(), FC_NONE);
}

TEST_F(SceneEffectsTest, MouthTriggersShowAndHideAfterTheirDelays) {
  auto patch = Patch(R"("anchor":"nose","visible":"mouth_open","show_delay":0.5)");
  ASSERT_TRUE(patch);
  const FaceDetectResult face = FaceWithNose(0, 0, 0);
  Node* node = patch->GetNode();
  EXPECT_FALSE(node->IsEnabled());
  Mouth(1, true);  // another face slot
  Mouth(0, true);
  // Delays advance by the time steps given to Update, not by a clock. Four steps make 0.4 s, short
  // of the 0.5 s delay.
  for (int i = 0; i < 4; ++i) patch->Update(0.1, face);
  EXPECT_FALSE(node->IsEnabled());
  patch->Update(0.1, face);
  // Two more steps reach 0.6 s, so the check doesn't hang on whether a sum of 0.1 steps comes out
  // at exactly 0.5.
  patch->Update(0.1, face);
  EXPECT_TRUE(node->IsEnabled());
  // Hidden at once without a hide delay; a close 0.2 s after an open cancels the pending show.
  Mouth(0, false);
  // No Update lies between the event and this check, so the event handler itself has to hide the
  // node.
  EXPECT_FALSE(node->IsEnabled());
  Mouth(0, true);
  patch->Update(0.1, face);
  patch->Update(0.1, face);
  Mouth(0, false);
  // 0.8 s is well past the delay, so a show that had survived the close would be visible by now.
  for (int i = 0; i < 8; ++i) patch->Update(0.1, face);
  EXPECT_FALSE(node->IsEnabled());
  // Losing the face hides it and drops what was pending.
  Mouth(0, true);
  // 0.4 s without the face and 0.2 s with it add up to more than the delay. The node stays hidden
  // only because the loss discards the pending show instead of pausing it.
  patch->Update(0.4, FaceWithNose(0, 0, 0, false));
  patch->Update(0.2, face);
  EXPECT_FALSE(node->IsEnabled());
}

TEST_F(SceneEffectsTest, AnimationVisibilityFollowsPlayback) {
  // The description holds "texture" twice, first the plain path from Patch and then this object.
  // The test needs the later one to win, since only that one carries an animation.
  auto stopped = Patch(R"("anchor":"free","visible":"animation","texture":{"texture":"Textures/p.png",
                          "animation":{"rows":1,"cols":2,"fps":10,"trigger_start":"mouth_open"}})");
  ASSERT_TRUE(stopped);
  stopped->Update(0.03, FaceDetectResult());
  // Update alone leaves the patch showing, even though the animation waits for its start trigger.
  // Visibility is matched to playback on the post-update event, which is why the check is repeated
  // after it.
  EXPECT_TRUE(stopped->GetNode()->IsEnabled());
  VariantMap data;
  data[Update::P_TIMESTEP] = 0.03f;
  log_->SendEvent(E_POSTUPDATE, data);
  EXPECT_FALSE(stopped->GetNode()->IsEnabled());
  Mouth(0, true);
  // A default result has no faces, which is enough here: a "free" anchor doesn't need one to be
  // shown.
  stopped->Update(0.03, FaceDetectResult());
  log_->SendEvent(E_POSTUPDATE, data);
  EXPECT_TRUE(stopped->GetNode()->IsEnabled());
}

// The lines are compared whole and in order: the cause first, then what failed because of it, and
// the factory's line with the effect's name last. The first four cases use the pass "same", so
// that loading a pass file can't fail before the key under test is reached.
TEST_F(SceneEffectsTest, EachBadPatchGivesItsText) {
  const struct {
    const char* json;
    std::vector<std::string> errors;
  } cases[] = {
      {R"({"name":"patch","pass":"same","anchor":"nose"})",
       {"ERROR: texture_desc is Null or invalid type", "ERROR: Failed to init texture", "ERROR: Failed to init effect 'patch'"}},
      {R"({"name":"patch","pass":"same","texture":"Textures/p.png","anchor":""})",
       {"ERROR: Anchor not specified", "ERROR: Failed to init effect 'patch'"}},
      {R"({"name":"patch","pass":"same","texture":"Textures/p.png","anchor":"Nose"})",
       {"ERROR: Invalid anchor name: Nose", "ERROR: Failed to init effect 'patch'"}},
      {R"({"name":"patch","pass":"same","texture":"Textures/p.png","anchor":"nose","nface":1})",
       {"ERROR: Failed to find face node", "ERROR: Failed to init effect 'patch'"}},
      {R"({"name":"patch","texture":"Textures/p.png","anchor":"nose","pass":"RenderPaths/none.xml"})",
       {"ERROR: Could not find resource RenderPaths/none.xml", "ERROR: Failed to load RP file RenderPaths/none.xml",
        "ERROR: Failed to init effect 'patch'"}},
  };
  for (const auto& c : cases) {
    // The log keeps adding lines, so without this the previous case's errors would be compared
    // too.
    log_->clear();
    EXPECT_FALSE(Create(c.json)) << c.json;
    EXPECT_EQ(log_->lines(), c.errors) << c.json;
  }
}

TEST_F(SceneEffectsTest, LightsTheirTypesAnchorsAndKeys) {
  auto direct = Create(R"({"name":"light","type":"sun","position":[1,2,3],"scale":[1,2],"tag":"key",
                           "color":[0.5,0.25,1],"brightness":2,"range":"far"})");
  ASSERT_TRUE(direct);
  // An unknown type is reported but not refused: the light is still made, as a directional one.
  // The malformed scale and range in the same description add no line, and the checks below show
  // them leaving a scale of one and a range of 500.
  EXPECT_EQ(log_->lines(), std::vector<std::string>{"ERROR: Invalid light type 'sun'"});
  Node* node = static_cast<LightEffect*>(direct.Get())->GetLightNode();
  ASSERT_EQ(node->GetParent(), scene_.Get());
  EXPECT_EQ(node->GetName(), String("Light"));
  EXPECT_EQ(node->GetWorldPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(node->GetScale(), Vector3::ONE);
  EXPECT_TRUE(node->HasTag("key"));
  Light* light = node->GetComponent<Light>();
  EXPECT_EQ(light->GetLightType(), LIGHT_DIRECTIONAL);
  EXPECT_EQ(light->GetRange(), 500.0f);
  EXPECT_EQ(light->GetBrightness(), 2.0f);
  EXPECT_EQ(light->GetColor(), Color(0.5f, 0.25f, 1.0f, 1.0f));

  auto zero = Create(R"({"name":"light","type":"point","range":0,"fov":30})");
  // A range of 0 given in the description is kept, not mistaken for a missing key and replaced by
  // 500.
  EXPECT_EQ(static_cast<LightEffect*>(zero.Get())->GetLightNode()->GetComponent<Light>()->GetRange(), 0.0f);

  // Anchored: under the face node, on while the slot is detected and has the point.
  auto spot = Create(R"({"name":"light","type":"spot","anchor":"nose"})");
  ASSERT_TRUE(spot);
  // An anchored light has two nodes. Update moves the anchor node to the point and switches the
  // light node under it, so the light's own position can stay relative to the point.
  auto* anchored = static_cast<LightEffect*>(spot.Get());
  EXPECT_EQ(anchored->GetAnchorNode()->GetParent(), face_);
  EXPECT_EQ(anchored->GetAnchorNode()->GetName(), String("Light_anchor"));
  EXPECT_EQ(anchored->GetLightNode()->GetParent(), anchored->GetAnchorNode());
  anchored->Update(0.03, FaceWithNose(4, 5, 6));
  EXPECT_TRUE(anchored->GetLightNode()->IsEnabled());
  EXPECT_EQ(anchored->GetAnchorNode()->GetPosition(), Vector3(4, -5, 6));
  anchored->Update(0.03, FaceWithNose(0, 0, 0, false));
  EXPECT_FALSE(anchored->GetLightNode()->IsEnabled());
  FaceDetectResult noPoint = FaceWithNose(1, 1, 1);
  noPoint.poi_map.clear();
  anchored->Update(0.03, noPoint);
  EXPECT_FALSE(anchored->GetLightNode()->IsEnabled());
  // "face": switched with the face, never moved.
  auto point = Create(R"({"name":"light","type":"point","anchor":"face"})");
  auto* onFace = static_cast<LightEffect*>(point.Get());
  onFace->Update(0.03, FaceWithNose(4, 5, 6));
  EXPECT_TRUE(onFace->GetLightNode()->IsEnabled());
  EXPECT_EQ(onFace->GetAnchorNode()->GetPosition(), Vector3::ZERO);

  log_->clear();
  EXPECT_FALSE(Create(R"({"name":"light","type":"spot","anchor":"nose","nface":1})"));
  // Unlike a patch, a light doesn't report the missing face node itself. Only the factory's line
  // appears.
  EXPECT_EQ(log_->lines(), std::vector<std::string>{"ERROR: Failed to init effect 'light'"});
}

// An ambient light makes no node: it writes its colour to the Zone on the scene's child of that
// name, which is why the child count stays the same. A colour with two elements leaves the zone as
// it was, yet the effect is still made. Without the zone node there is nothing to write to and
// creation fails.
TEST_F(SceneEffectsTest, AmbientLightSetsTheZone) {
  Zone* zone = scene_->GetChild("Zone")->GetComponent<Zone>();
  const unsigned children = scene_->GetNumChildren();
  ASSERT_TRUE(Create(R"({"name":"light","type":"ambient","color":[0.2,0.2,0.2]})"));
  EXPECT_EQ(zone->GetAmbientColor(), Color(0.2f, 0.2f, 0.2f, 1.0f));
  EXPECT_EQ(scene_->GetNumChildren(), children);
  ASSERT_TRUE(Create(R"({"name":"light","type":"ambient","color":[0.9,0.9]})"));
  EXPECT_EQ(zone->GetAmbientColor(), Color(0.2f, 0.2f, 0.2f, 1.0f));
  scene_->GetChild("Zone")->Remove();
  EXPECT_FALSE(Create(R"({"name":"light","type":"ambient","color":[0.2,0.2,0.2]})"));
}

TEST_F(SceneEffectsTest, ColourFiltersEditTheirViewportPass) {
  // The tag of the command to edit is built from this index, so 0 leads to "viewportpass0". The
  // flag below is turned back to false because SetUp marks the main pass as merged already.
  context_->SetGlobalVar(kCurrentRenderPassIndex, 0);
  context_->SetGlobalVar(kMainRenderPassAdded, false);
  // Every call uses a new filter that is gone when the lambda returns. What the later checks see
  // is therefore what Init left in target_, not anything held by the effect.
  auto init = [&](const char* json) {
    SharedPtr<ColorFilterEffect> filter(new ColorFilterEffect(context_));
    return filter->Init(ParseJsonText(json), target_);
  };
  ASSERT_TRUE(init(R"({"lut":"Textures/one.png"})"));
  RenderPathCommand* first = target_->GetCommandByTag("viewportpass0");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pixelShaderName_, String("ColorFilter"));
  EXPECT_EQ(first->vertexShaderName_, String("ColorFilter"));
  EXPECT_EQ(first->GetTextureName(TU_DIFFUSE), String("Textures/one.png"));
  // "same" merges nothing and edits the same command: the later table wins.
  const unsigned commands = target_->GetNumCommands();
  ASSERT_TRUE(init(R"({"lut":"Textures/two.png","pass":"same"})"));
  EXPECT_EQ(target_->GetNumCommands(), commands);
  EXPECT_EQ(target_->GetCommandByTag("viewportpass0")->GetTextureName(TU_DIFFUSE), String("Textures/two.png"));

  log_->clear();
  EXPECT_FALSE(init(R"({"pass":"RenderPaths/viewport_pass.xml"})"));  // no table: no message
  EXPECT_TRUE(log_->lines().empty());
  // The main pass file has index -1 and no viewportpass-1.
  EXPECT_FALSE(init(R"({"lut":"Textures/one.png","pass":"RenderPaths/main_pass.xml"})"));
  EXPECT_EQ(log_->lines(), std::vector<std::string>{"ERROR: colorfilter: failed to find render path command"});
  // Without a render path nothing is edited, whatever the pass.
  log_->clear();
  SharedPtr<ColorFilterEffect> lost(new ColorFilterEffect(context_));
  EXPECT_FALSE(lost->Init(ParseJsonText(R"({"lut":"Textures/one.png","pass":"same"})"), nullptr));
  EXPECT_EQ(log_->lines(), std::vector<std::string>{"ERROR: colorfilter: failed to find render path command"});
}

// An absent pass and an empty one are refused with the same two lines, as a post-process has no
// default file to fall back on. "same" is enough to make the effect.
TEST_F(SceneEffectsTest, PostProcessNeedsItsPassFile) {
  const struct {
    const char* json;
    bool made;
    std::vector<std::string> errors;
  } cases[] = {
      {R"({"name":"postprocess"})", false, {"ERROR: Pass file not specified", "ERROR: Failed to init effect 'postprocess'"}},
      {R"({"name":"postprocess","pass":""})", false, {"ERROR: Pass file not specified", "ERROR: Failed to init effect 'postprocess'"}},
      {R"({"name":"postprocess","pass":"same"})", true, {}},
  };
  for (const auto& c : cases) {
    log_->clear();
    EXPECT_EQ(bool(Create(c.json)), c.made) << c.json;
    EXPECT_EQ(log_->lines(), c.errors) << c.json;
  }
}

// Every key of each effect's description replaced by values of every other type, and every truncation of the text:
// whatever is made or refused, nothing crashes (the sanitizers watch) and the scene stays usable.
TEST_F(SceneEffectsTest, CorruptedDescriptionsNeverCrash) {
  const char* const descriptions[] = {
      R"({"name":"patch","pass":"same","texture":"Textures/p.png","anchor":"nose","size":[{"w":0.5},2],)"
      R"("offset":[1,2,3],"visible":"mouth_open","show_delay":0.5,"hide_delay":0.2,"fit":"crop","tag":"t",)"
      R"("allow_rotation":false})",
      R"({"name":"patch","pass":"same","texture":"Textures/p.png","anchor":"fullscreen","fit":"pad","size":[9,3]})",
      R"({"name":"light","type":"spot","anchor":"nose","position":[1,2,3],"rotation":[0,90,0],)"
      R"("direction":[0,0,1],"scale":[1,1,1],"color":[1,1,1],"range":5,"fov":30,"brightness":2,"tag":"t"})",
      R"({"name":"light","type":"ambient","color":[0.1,0.2,0.3]})",
      R"({"name":"postprocess","pass":"same"})",
  };
  // Besides the wrong types, these include a number beyond the range of float, an array whose
  // elements differ in type, and an object with a known key but an unusable value.
  const char* const values[] = {"null", "5", "-1e39", R"("x")", "[]", "{}", R"([1,"a"])", "true", R"({"pix":"a"})"};
  FaceDetectResult face = FaceWithNose(1, 2, 3);
  for (const char* text : descriptions) {
    const JSONValue original = ParseJsonText(text);
    for (auto key = original.Begin(); key != original.End(); ++key) {
      // Changing the name would stop the factory from picking this class, and the other keys would
      // then go unread.
      if (key->first_ == "name") continue;
      for (const char* value : values) {
        // Each round spoils a single key in a fresh copy. The original stays intact, which also
        // keeps the iterator over it valid.
        JSONValue changed = original;
        changed.Set(key->first_, ParseJsonText(value));
        SharedPtr<BaseEffect> effect = BaseEffect::Create(context_, scene_, changed);
        if (effect) effect->Update(0.1, face);
        // The effect is still alive here, so its handlers run with the spoiled values, a target of
        // zero size and a quarter turn.
        FrameSizes(Vector2(640, 480), Vector2(0, 0), Variant(90));
        Mouth(0, true);
      }
    }
    const std::string whole(text);
    // Cuts the text at lengths 1, 8, 15 and so on. Create is reached only when what remains still
    // parses.
    for (size_t cut = 1; cut < whole.size(); cut += 7) {
      SharedPtr<JSONFile> file(new JSONFile(context_));
      if (file->FromString(whole.substr(0, cut).c_str())) BaseEffect::Create(context_, scene_, file->GetRoot());
    }
  }
  EXPECT_TRUE(scene_->GetChild(FACE_NODE_NAME(0)));
}

}  // namespace
}  // namespace mask
