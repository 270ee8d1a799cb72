// Particle emitters without GL: pool clamps, the finished event's cycle (stopping by hand sends none), emission in the
// update an inactive period ends, a failed emission keeping its charge, ageing at the time to live, colour frames,
// and the attributes ("Particles" before "Billboards", short lists, serialization off). A real effect file cut at
// every byte and with bits flipped loads or fails with an error, and what loads saves and plays.

#include "fx_fixture.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Graphics/ParticleEmitter.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

using namespace Rudi3R;

namespace
{

class FinishedEvents : public Object
{
    RUDI3R_OBJECT(FinishedEvents, Object)

public:
    FinishedEvents(Context* context, Node* node) : Object(context)
    {
        SubscribeToEvent(node, E_PARTICLEEFFECTFINISHED, RUDI3R_HANDLER(FinishedEvents, Handle));
    }
    void Handle(StringHash, VariantMap&) { ++count_; }
    unsigned count_ = 0;
};

class EmitterTest : public FxFixture
{
protected:
    void SetUp() override
    {
        FxFixture::SetUp();
        effect_ = new ParticleEffect(context_);
        effect_->SetUpdateInvisible(true);
        Node* node = scene_->CreateChild("Emitter");
        emitter_ = node->CreateComponent<ParticleEmitter>();
        finished_ = new FinishedEvents(context_, node);
        SetRandomSeed(1);
    }

    void Step(float timeStep) { Advance(timeStep); }

    unsigned Alive() const
    {
        unsigned alive = 0;
        for (unsigned i = 0; i < emitter_->GetNumBillboards(); ++i)
            alive += emitter_->GetBillboard(i)->enabled_ ? 1 : 0;
        return alive;
    }

    SharedPtr<ParticleEffect> effect_;
    SharedPtr<FinishedEvents> finished_;
    ParticleEmitter* emitter_ = nullptr;
};

TEST_F(EmitterTest, PoolClampsAndAttributes)
{
    EXPECT_EQ(10u, emitter_->GetNumParticles());
    emitter_->SetNumParticles(20000);
    EXPECT_EQ(16384u, emitter_->GetNumParticles());
    EXPECT_EQ(16384u, emitter_->GetNumBillboards());
    emitter_->SetNumParticles(0xffffffffu);
    EXPECT_EQ(0u, emitter_->GetNumParticles());
    EXPECT_EQ(0u, emitter_->GetNumBillboards());

    const char* names[] = {"Is Enabled", "Effect", "Can Be Occluded", "Cast Shadows", "Draw Distance",
                           "Shadow Distance", "Animation LOD Bias", "Is Emitting", "Period Timer", "Emission Timer",
                           "Max Lights", "View Mask", "Light Mask", "Shadow Mask", "Zone Mask", "Particles",
                           "Billboards", "Serialize Particles"};
    const Vector<AttributeInfo>* attributes = emitter_->GetAttributes();
    ASSERT_EQ(sizeof names / sizeof names[0], attributes->Size());
    for (unsigned i = 0; i < attributes->Size(); ++i)
        EXPECT_EQ(names[i], std::string(attributes->At(i).name_.CString()));
    EXPECT_EQ(AM_FILE | AM_NOEDIT, attributes->At(15).mode_);
    EXPECT_EQ(AM_FILE, attributes->At(7).mode_);

    // A Float count is truncated; a list that ends inside a particle leaves zeros, never stale values.
    emitter_->SetParticlesAttr(VariantVector{Variant(3.7f), Vector3(1.0f, 2.0f, 3.0f), Vector2(0.5f, 0.5f), 0.25f});
    ASSERT_EQ(3u, emitter_->GetNumParticles());
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), emitter_->GetParticles()[0].velocity_);
    EXPECT_EQ(0.25f, emitter_->GetParticles()[0].timer_);
    EXPECT_EQ(0.0f, emitter_->GetParticles()[0].timeToLive_);
    EXPECT_EQ(0.0f, emitter_->GetParticles()[2].scale_);
    EXPECT_EQ(25u, emitter_->GetParticlesAttr().Size());
    emitter_->SetSerializeParticles(false);
    EXPECT_EQ(VariantVector{3}, emitter_->GetParticlesAttr());
    EXPECT_EQ(VariantVector{3}, emitter_->GetParticleBillboardsAttr());
}

TEST_F(EmitterTest, FinishedOncePerCycleAndNeverAfterAStopByHand)
{
    effect_->SetMinEmissionRate(10.0f);
    effect_->SetMaxEmissionRate(10.0f);
    effect_->SetActiveTime(0.25f);
    emitter_->SetEffect(effect_);
    for (int i = 0; i < 100; ++i)
        Step(0.03f);
    EXPECT_EQ(1u, finished_->count_);
    EXPECT_FALSE(emitter_->IsEmitting());

    // Stopped by hand while particles live: no event when they die.
    emitter_->Reset();
    effect_->SetActiveTime(0.0f);
    Step(0.03f);
    Step(0.03f);
    ASSERT_GT(Alive(), 0u);
    emitter_->SetEmitting(false);
    for (int i = 0; i < 100; ++i)
        Step(0.03f);
    EXPECT_EQ(0u, Alive());
    EXPECT_EQ(1u, finished_->count_);
}

TEST_F(EmitterTest, ResumingAfterTheInactivePeriodEmitsAtOnce)
{
    effect_->SetActiveTime(0.1f);
    effect_->SetInactiveTime(2.0f);
    effect_->SetMinTimeToLive(0.05f);
    effect_->SetMaxTimeToLive(0.05f);
    emitter_->SetEffect(effect_);
    Step(0.1f);
    Step(0.1f);
    EXPECT_FALSE(emitter_->IsEmitting());
    Step(1.0f);
    EXPECT_EQ(0u, Alive());
    // The period reaches 2 s in this update: emission is back on and emits in it.
    Step(1.0f);
    EXPECT_TRUE(emitter_->IsEmitting());
    EXPECT_GT(Alive(), 0u);
}

TEST_F(EmitterTest, AFailedEmissionKeepsItsCharge)
{
    effect_->SetMinTimeToLive(100.0f);
    effect_->SetMaxTimeToLive(100.0f);
    emitter_->SetEffect(effect_);
    // 10 per second for 5 s asks for 50; ten are free, the eleventh attempt fails with its interval charged.
    Step(5.0f);
    EXPECT_EQ(10u, Alive());
    EXPECT_NEAR(5.0f - 11 * 0.1f, emitter_->GetEmissionTimer(), 1e-4f);
}

TEST_F(EmitterTest, AgeingAndColourFrames)
{
    effect_->SetMinEmissionRate(1.0f);
    effect_->SetMaxEmissionRate(1.0f);
    effect_->SetNumParticles(1);
    effect_->SetColorFrames({ColorFrame(Color::BLACK, 0.0f), ColorFrame(Color::WHITE, 1.0f)});
    emitter_->SetEffect(effect_);
    // Born and moved by 0.25 s: the blend at a quarter.
    Step(0.25f);
    ASSERT_EQ(1u, Alive());
    EXPECT_EQ(Color(0.25f, 0.25f, 0.25f, 1.0f), emitter_->GetBillboard(0)->color_);

    // Two frames at time 0: born with the first, the second from the first update on.
    effect_->SetColorFrames({ColorFrame(Color::RED, 0.0f), ColorFrame(Color::BLUE, 0.0f)});
    emitter_->Reset();
    Step(0.02f);
    EXPECT_EQ(Color::BLUE, emitter_->GetBillboard(0)->color_);

    // Time to live 1 in steps of 0.02: drawn at 1.01 (timer 0.99 before the update), dead one update later.
    emitter_->SetNumParticles(1);
    emitter_->GetBillboard(0)->enabled_ = true;
    const_cast<Particle&>(emitter_->GetParticles()[0]).timer_ = 0.99f;
    const_cast<Particle&>(emitter_->GetParticles()[0]).timeToLive_ = 1.0f;
    emitter_->SetEmitting(false);
    Step(0.02f);
    EXPECT_EQ(1u, Alive());
    Step(0.02f);
    EXPECT_EQ(0u, Alive());
}

TEST_F(EmitterTest, DamagedEffectFilesLoadOrFailAndWhatLoadsPlays)
{
    std::ifstream in(RUDI3R_EFFECTS_DIR "/everything.xml", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 500u);
    unsigned played = 0;
    auto attempt = [&](const std::string& bytes, bool play) {
        errors_->clear();
        SharedPtr<ParticleEffect> effect(new ParticleEffect(context_));
        MemoryBuffer source(bytes.data(), (unsigned)bytes.size());
        if (!effect->Load(source))
        {
            EXPECT_FALSE(errors_->lines().empty()) << bytes;
            return;
        }
        // What a damaged file gave is a fixed point of saving and loading.
        VectorBuffer saved;
        ASSERT_TRUE(effect->Save(saved));
        saved.Seek(0);
        SharedPtr<ParticleEffect> again(new ParticleEffect(context_));
        ASSERT_TRUE(again->Load(saved)) << bytes;
        VectorBuffer savedAgain;
        ASSERT_TRUE(again->Save(savedAgain));
        EXPECT_EQ(std::string((const char*)saved.GetData(), saved.GetSize()),
                  std::string((const char*)savedAgain.GetData(), savedAgain.GetSize()));
        if (!play)
            return;
        ++played;
        emitter_->SetEffect(effect);
        for (int frame = 0; frame < 3; ++frame)
            Step(0.25f);
        emitter_->SetEffect(nullptr);
    };
    for (size_t cut = 0; cut < whole.size(); ++cut)
        attempt(whole.substr(0, cut), false);
    std::mt19937 random(41);
    for (int round = 0; round < 300; ++round)
    {
        std::string changed = whole;
        for (int flips = 1 + int(random() % 3); flips > 0; --flips)
            changed[random() % changed.size()] ^= char(1u << (random() % 8));
        attempt(changed, true);
    }
    EXPECT_GT(played, 100u) << "most changed files still load";
}

}
