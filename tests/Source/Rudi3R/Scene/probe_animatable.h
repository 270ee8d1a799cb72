#pragma once

// A test-only animatable with a Float, a Vector3 and a networked Int attribute. It counts its hooks and its
// ApplyAttributes calls, plays its animations on demand, and leads names starting with "child/" to another puppet.

#include "Rudi3R/Scene/Animatable.h"

namespace probe
{

/// An animatable with a few attributes, counting its hooks.
class Puppet : public Rudi3R::Animatable
{
    RUDI3R_OBJECT(Puppet, Rudi3R::Animatable)

public:
    explicit Puppet(Rudi3R::Context* context) : Rudi3R::Animatable(context) {}
    static void RegisterObject(Rudi3R::Context* context)
    {
        using namespace Rudi3R;
        context->RegisterFactory<Puppet>();
        RUDI3R_ATTRIBUTE("Float", VAR_FLOAT, float_, 0.0f, AM_FILE);
        RUDI3R_ATTRIBUTE("Position", VAR_VECTOR3, position_, Vector3::ZERO, AM_FILE);
        RUDI3R_ATTRIBUTE("Int", VAR_INT, int_, 0, AM_DEFAULT);
    }

    void Play(float timeStep) { UpdateAttributeAnimations(timeStep); }
    /// The child leads "child/..." names to another puppet.
    Rudi3R::Animatable* FindAttributeAnimationTarget(const Rudi3R::String& name, Rudi3R::String& outName) override
    {
        if (child && name.StartsWith("child/"))
        {
            outName = name.Substring(6);
            return child;
        }
        return Animatable::FindAttributeAnimationTarget(name, outName);
    }

    float float_ = 0.0f;
    Rudi3R::Vector3 position_;
    int int_ = 0;
    int added = 0;
    int removed = 0;
    int applied = 0;
    Puppet* child = nullptr;

protected:
    void OnAttributeAnimationAdded() override { ++added; }
    void OnAttributeAnimationRemoved() override { ++removed; }
    void ApplyAttributes() override { ++applied; }
};

}
