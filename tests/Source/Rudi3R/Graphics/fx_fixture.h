#pragma once

// The effect drawables' tests' engine: a context with a quiet log (its error lines kept), the scene library, the
// drawables the effects build on, and a scene with an octree. No GL: buffers keep their bytes on the CPU.

#include "error_lines.h"

#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Graphics/ParticleEmitter.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <gtest/gtest.h>

class FxFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace Rudi3R;
        context_ = new Context();
        errors_ = StartQuietLog(context_, log_);
        RegisterSceneLibrary(context_);
        Octree::RegisterObject(context_);
        Camera::RegisterObject(context_);
        Drawable::RegisterObject(context_);
        BillboardSet::RegisterObject(context_);
        ParticleEffect::RegisterObject(context_);
        ParticleEmitter::RegisterObject(context_);
        scene_ = new Scene(context_);
        Node* root = scene_;
        octree_ = root->CreateComponent<Octree>();
    }

    /// The scene's post-update with this time step, then the octree's drawable update of a new frame.
    Rudi3R::FrameInfo Advance(float timeStep)
    {
        using namespace Rudi3R;
        VariantMap& eventData = scene_->GetEventDataMap();
        eventData[ScenePostUpdate::P_SCENE] = scene_.Get();
        eventData[ScenePostUpdate::P_TIMESTEP] = timeStep;
        scene_->SendEvent(E_SCENEPOSTUPDATE, eventData);
        FrameInfo frame;
        frame.frameNumber_ = ++frameNumber_;
        frame.timeStep_ = timeStep;
        octree_->Update(frame);
        return frame;
    }

    Rudi3R::SharedPtr<Rudi3R::Context> context_;
    Rudi3R::SharedPtr<Rudi3R::Log> log_;
    Rudi3R::SharedPtr<ErrorLines> errors_;
    Rudi3R::SharedPtr<Rudi3R::Scene> scene_;
    Rudi3R::Octree* octree_ = nullptr;
    unsigned frameNumber_ = 0;
};
