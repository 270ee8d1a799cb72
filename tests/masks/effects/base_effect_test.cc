/*
 * Checks the defaults of a new BaseEffect and the order in which UpdateEffects walks an
 * EffectList. Small effect classes append a line to a shared log from Update, and the tests
 * compare that log with the expected sequence. The fixture points g_updates at its own vector for
 * the length of a test, so recording effects may be updated only within one.
 */
#include "effects/base_effect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Rudi3R/Core/Context.h"
#include "face/face_nodes.h"

namespace mask {
namespace {

// Not owned. RecordingEffect::Update uses it without a null check.
std::vector<std::string>* g_updates = nullptr;

// Effects that record the order of their updates under their own label.
class RecordingEffect : public BaseEffect {
 public:
  RecordingEffect(Rudi3R::Context* context, const char* label) : BaseEffect(context), label_(label) {}
  void Update(double timeStep, const FaceDetectResult& result) override {
    // std::to_string writes a double with six decimals, hence "0.250000" in the expected lines.
    g_updates->push_back(label_ + ":" + std::to_string(timeStep) + ":" + std::to_string(result.timestamp));
  }
  bool Init(const Rudi3R::JSONValue&) override { return true; }

 private:
  std::string label_;
};

class FaceModelEffect : public RecordingEffect {
  // Behaves just like PatchEffect; the type declared here is what sets the two apart for the
  // ordering.
  RUDI3R_OBJECT(FaceModelEffect, RecordingEffect);

 public:
  using RecordingEffect::RecordingEffect;
};

class PatchEffect : public RecordingEffect {
  RUDI3R_OBJECT(PatchEffect, RecordingEffect);

 public:
  using RecordingEffect::RecordingEffect;
};

// An effect that keeps the base's Update.
class QuietEffect : public BaseEffect {
  RUDI3R_OBJECT(QuietEffect, BaseEffect);

 public:
  using BaseEffect::BaseEffect;
  bool Init(const Rudi3R::JSONValue&) override { return true; }
};

class EffectListTest : public ::testing::Test {
 protected:
  void SetUp() override { g_updates = &updates_; }
  void TearDown() override { g_updates = nullptr; }

  // Outlives the effects, which are held by lists and pointers local to the test bodies.
  Rudi3R::SharedPtr<Rudi3R::Context> context_{new Rudi3R::Context()};
  std::vector<std::string> updates_;
};

TEST_F(EffectListTest, ANewEffectDressesTheFirstFaceInTheMainPass) {
  Rudi3R::SharedPtr<QuietEffect> effect(new QuietEffect(context_));
  EXPECT_EQ(nullptr, effect->GetScene());
  // -1 stands for the main pass, which has no index of its own.
  EXPECT_EQ(-1, effect->GetRenderPassIndex());
  EXPECT_EQ(0, effect->GetFace());
  EXPECT_EQ(Rudi3R::StringHash("Face"), effect->GetFaceNodeName());
  EXPECT_EQ(Rudi3R::StringHash(FACE_NODE_NAME(0)), effect->GetFaceNodeName());
  EXPECT_STREQ("QuietEffect", effect->GetTypeName().CString());
}

TEST_F(EffectListTest, FaceModelEffectsAreUpdatedFirstThenTheRestInListOrder) {
  EffectList effects;
  UpdateEffects(effects, 0.5, FaceDetectResult());
  EXPECT_TRUE(updates_.empty()) << "an empty list updates nothing";

  effects.Push(Rudi3R::SharedPtr<BaseEffect>(new PatchEffect(context_, "patch1")));
  effects.Push(Rudi3R::SharedPtr<BaseEffect>(new QuietEffect(context_)));
  // A null entry has to be skipped, not called.
  effects.Push(Rudi3R::SharedPtr<BaseEffect>());
  effects.Push(Rudi3R::SharedPtr<BaseEffect>(new PatchEffect(context_, "patch2")));
  effects.Push(Rudi3R::SharedPtr<BaseEffect>(new FaceModelEffect(context_, "model1")));
  effects.Push(Rudi3R::SharedPtr<BaseEffect>(new PatchEffect(context_, "patch3")));
  effects.Push(Rudi3R::SharedPtr<BaseEffect>(new FaceModelEffect(context_, "model2")));
  FaceDetectResult result;
  result.timestamp = 42;
  UpdateEffects(effects, 0.25, result);
  // Both models move ahead of the patches, while the order within each group stays as pushed.
  // QuietEffect leaves no line because it records nothing.
  EXPECT_EQ((std::vector<std::string>{"model1:0.250000:42", "model2:0.250000:42", "patch1:0.250000:42",
                                      "patch2:0.250000:42", "patch3:0.250000:42"}),
            updates_);
}

}  // namespace
}  // namespace mask
