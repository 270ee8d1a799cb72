#pragma once

// The events of drawables and animation, registered by name at start-up.

#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

/// The bone hierarchy of an animated model was created.
RUDI3R_EVENT(E_BONEHIERARCHYCREATED, BoneHierarchyCreated)
{
    RUDI3R_PARAM(P_NODE, Node);
}

/// An animation state reached the end (or the start, going backwards), or wrapped.
RUDI3R_EVENT(E_ANIMATIONFINISHED, AnimationFinished)
{
    RUDI3R_PARAM(P_NODE, Node);
    RUDI3R_PARAM(P_ANIMATION, Animation);
    RUDI3R_PARAM(P_NAME, Name);
    RUDI3R_PARAM(P_LOOPED, Looped);
}

/// An animation state passed a trigger point.
RUDI3R_EVENT(E_ANIMATIONTRIGGER, AnimationTrigger)
{
    RUDI3R_PARAM(P_NODE, Node);
    RUDI3R_PARAM(P_ANIMATION, Animation);
    RUDI3R_PARAM(P_NAME, Name);
    RUDI3R_PARAM(P_TIME, Time);
    RUDI3R_PARAM(P_DATA, Data);
}

/// A particle effect finished.
RUDI3R_EVENT(E_PARTICLEEFFECTFINISHED, ParticleEffectFinished)
{
    RUDI3R_PARAM(P_NODE, Node);
    RUDI3R_PARAM(P_EFFECT, Effect);
}

/// A terrain was created.
RUDI3R_EVENT(E_TERRAINCREATED, TerrainCreated)
{
    RUDI3R_PARAM(P_NODE, Node);
}

}
