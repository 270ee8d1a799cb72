// Debug drawing for scene-library components. The debug renderer lives in the
// graphics library, which is built on the scene library, so the scene library
// cannot call it directly: the debug renderer installs these entry points when
// it registers, and a component draws through them (nothing is drawn before).
#pragma once

namespace Rudi3R
{

class Color;
class DebugRenderer;
class Node;
class Vector3;

struct SceneDebugDraw
{
    void (*addLine)(DebugRenderer* debug, const Vector3& start, const Vector3& end, const Color& color,
        bool depthTest) = nullptr;
    void (*addNode)(DebugRenderer* debug, Node* node, float scale, bool depthTest) = nullptr;
};

/// The process-wide entry points (set once at registration, read on the main thread).
SceneDebugDraw& GetSceneDebugDraw();

}
