#pragma once

#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

// The scene events, each with its parameters. Object parameters are Ptr values.

/// Before the scene's own update, each frame.
RUDI3R_EVENT(E_SCENEUPDATE, SceneUpdate)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}

/// The scene's subsystems update.
RUDI3R_EVENT(E_SCENESUBSYSTEMUPDATE, SceneSubsystemUpdate)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}

/// Smoothed transforms move toward their targets.
RUDI3R_EVENT(E_UPDATESMOOTHING, UpdateSmoothing)
{
    RUDI3R_PARAM(P_CONSTANT, Constant);
    RUDI3R_PARAM(P_SQUAREDSNAPTHRESHOLD, SquaredSnapThreshold);
}

/// The octree finished the drawables' per-frame updates.
RUDI3R_EVENT(E_SCENEDRAWABLEUPDATEFINISHED, SceneDrawableUpdateFinished)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}

RUDI3R_EVENT(E_TARGETPOSITION, TargetPositionChanged) {}
RUDI3R_EVENT(E_TARGETROTATION, TargetRotationChanged) {}

/// Attribute animations play.
RUDI3R_EVENT(E_ATTRIBUTEANIMATIONUPDATE, AttributeAnimationUpdate)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}

/// An object animation gained or replaced an entry.
RUDI3R_EVENT(E_ATTRIBUTEANIMATIONADDED, AttributeAnimationAdded)
{
    RUDI3R_PARAM(P_OBJECTANIMATION, ObjectAnimation);
    RUDI3R_PARAM(P_ATTRIBUTEANIMATIONNAME, AttributeAnimationName);
}

/// An object animation is about to lose an entry.
RUDI3R_EVENT(E_ATTRIBUTEANIMATIONREMOVED, AttributeAnimationRemoved)
{
    RUDI3R_PARAM(P_OBJECTANIMATION, ObjectAnimation);
    RUDI3R_PARAM(P_ATTRIBUTEANIMATIONNAME, AttributeAnimationName);
}

/// After the scene's update, each frame.
RUDI3R_EVENT(E_SCENEPOSTUPDATE, ScenePostUpdate)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}

RUDI3R_EVENT(E_ASYNCLOADPROGRESS, AsyncLoadProgress)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_PROGRESS, Progress);
    RUDI3R_PARAM(P_LOADEDNODES, LoadedNodes);
    RUDI3R_PARAM(P_TOTALNODES, TotalNodes);
    RUDI3R_PARAM(P_LOADEDRESOURCES, LoadedResources);
    RUDI3R_PARAM(P_TOTALRESOURCES, TotalResources);
}

RUDI3R_EVENT(E_ASYNCLOADFINISHED, AsyncLoadFinished)
{
    RUDI3R_PARAM(P_SCENE, Scene);
}

RUDI3R_EVENT(E_NODEADDED, NodeAdded)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_PARENT, Parent);
    RUDI3R_PARAM(P_NODE, Node);
}

RUDI3R_EVENT(E_NODEREMOVED, NodeRemoved)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_PARENT, Parent);
    RUDI3R_PARAM(P_NODE, Node);
}

RUDI3R_EVENT(E_COMPONENTADDED, ComponentAdded)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_NODE, Node);
    RUDI3R_PARAM(P_COMPONENT, Component);
}

RUDI3R_EVENT(E_COMPONENTREMOVED, ComponentRemoved)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_NODE, Node);
    RUDI3R_PARAM(P_COMPONENT, Component);
}

RUDI3R_EVENT(E_NODENAMECHANGED, NodeNameChanged)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_NODE, Node);
}

RUDI3R_EVENT(E_NODEENABLEDCHANGED, NodeEnabledChanged)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_NODE, Node);
}

RUDI3R_EVENT(E_NODETAGADDED, NodeTagAdded)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_NODE, Node);
    RUDI3R_PARAM(P_TAG, Tag);
}

RUDI3R_EVENT(E_NODETAGREMOVED, NodeTagRemoved)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_NODE, Node);
    RUDI3R_PARAM(P_TAG, Tag);
}

RUDI3R_EVENT(E_COMPONENTENABLEDCHANGED, ComponentEnabledChanged)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_NODE, Node);
    RUDI3R_PARAM(P_COMPONENT, Component);
}

/// An object's temporary flag changed.
RUDI3R_EVENT(E_TEMPORARYCHANGED, TemporaryChanged)
{
    RUDI3R_PARAM(P_SERIALIZABLE, Serializable);
}

RUDI3R_EVENT(E_NODECLONED, NodeCloned)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_NODE, Node);
    RUDI3R_PARAM(P_CLONENODE, CloneNode);
}

RUDI3R_EVENT(E_COMPONENTCLONED, ComponentCloned)
{
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_COMPONENT, Component);
    RUDI3R_PARAM(P_CLONECOMPONENT, CloneComponent);
}

/// A delta update carried a value for an attribute whose updates are intercepted; the value is handed over
/// instead of written.
RUDI3R_EVENT(E_INTERCEPTNETWORKUPDATE, InterceptNetworkUpdate)
{
    RUDI3R_PARAM(P_SERIALIZABLE, Serializable);
    RUDI3R_PARAM(P_TIMESTAMP, TimeStamp);
    RUDI3R_PARAM(P_INDEX, Index);
    RUDI3R_PARAM(P_NAME, Name);
    RUDI3R_PARAM(P_VALUE, Value);
}

}
