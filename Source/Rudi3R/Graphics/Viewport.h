#pragma once

// What to draw into one rectangle of a render target: the scene, its camera and an optional culling camera, the
// rectangle, the render path and the debug-draw flag; and the conversions between pixels and the world through the
// camera. The viewport draws nothing itself: the renderer gives it a view each frame.

#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Math/Ray.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Math/Vector3.h"

namespace Rudi3R
{

class Camera;
class RenderPath;
class Scene;
class View;
class XMLFile;

/// Holds the scene and cameras weakly (a getter answers null once they are gone) and its render path and view
/// strongly. The default render path is the renderer's own object, so edits of it reach every viewport holding it.
/// Created by the mask renderer or a script; engine main thread only.
class Viewport : public Object
{
    RUDI3R_OBJECT(Viewport, Object)

public:
    explicit Viewport(Context* context);
    Viewport(Context* context, Scene* scene, Camera* camera, RenderPath* renderPath = nullptr);
    Viewport(Context* context, Scene* scene, Camera* camera, const IntRect& rect, RenderPath* renderPath = nullptr);
    ~Viewport() override;

    void SetScene(Scene* scene);
    void SetCamera(Camera* camera);
    /// Null: the camera culls.
    void SetCullCamera(Camera* camera);
    /// Stored unchecked; the zero rectangle means the whole target.
    void SetRect(const IntRect& rect) { rect_ = rect; }
    void SetDrawDebug(bool enable) { drawDebug_ = enable; }
    /// Null means the renderer's default path; without a renderer the current path stays.
    void SetRenderPath(RenderPath* renderPath);
    /// The current path stays when the file does not load.
    void SetRenderPath(XMLFile* file);
    /// Replaces the view with a new one.
    void AllocateView();

    Scene* GetScene() const;
    Camera* GetCamera() const;
    Camera* GetCullCamera() const;
    View* GetView() const;
    RenderPath* GetRenderPath() const;
    const IntRect& GetRect() const { return rect_; }
    bool GetDrawDebug() const { return drawDebug_; }

    /// The all-zero ray without a camera.
    Ray GetScreenRay(int x, int y) const;
    /// Pixels, truncated toward zero; zero without a camera.
    IntVector2 WorldToScreenPoint(const Vector3& worldPos) const;
    /// Zero without a camera.
    Vector3 ScreenToWorldPoint(int x, int y, float depth) const;

private:
    /// The graphics window's size; zero without a graphics subsystem.
    IntVector2 WindowSize() const;
    /// Pixel to normalised coordinates over the rectangle (the graphics window for the zero rectangle).
    Vector2 Normalize(int x, int y) const;

    WeakPtr<Scene> scene_;
    WeakPtr<Camera> camera_;
    WeakPtr<Camera> cullCamera_;
    IntRect rect_;
    SharedPtr<RenderPath> renderPath_;
    SharedPtr<View> view_;
    bool drawDebug_{true};
};

}
