#pragma once

// A context with a quiet log, a graphics subsystem without a device (buffers keep only their shadow data), a
// resource cache for resources added by hand, the scene library and a scene with an octree: the ground of the
// animated model and animation controller tests.

#include "error_lines.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

class AnimSceneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace Rudi3R;
        context_ = new Context();
        errors_ = StartQuietLog(context_, log_);
        context_->RegisterSubsystem(new WorkQueue(context_));
        context_->RegisterSubsystem(new Graphics(context_));
        context_->RegisterSubsystem(new FileSystem(context_));
        cache_ = new ResourceCache(context_);
        context_->RegisterSubsystem(cache_);
        RegisterSceneLibrary(context_);
        scene_ = new Scene(context_);
        scene_->CreateComponent<Octree>();
    }

    Rudi3R::SharedPtr<Rudi3R::Context> context_;
    Rudi3R::SharedPtr<Rudi3R::Log> log_;
    Rudi3R::SharedPtr<ErrorLines> errors_;
    Rudi3R::SharedPtr<Rudi3R::ResourceCache> cache_;
    Rudi3R::SharedPtr<Rudi3R::Scene> scene_;
};
