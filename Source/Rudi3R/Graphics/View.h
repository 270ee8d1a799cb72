#pragma once

// One camera's render of one viewport for one frame: what the view was defined from (scene, octree, cameras, render
// target, render path, rectangle) and its per-frame lists of visible geometries, lights and occluders, which it
// empties and reuses rather than frees.

#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Math/Rect.h"

namespace Rudi3R
{

class Camera;
class Graphics;
class Light;
class OcclusionBuffer;
class Octree;
class RenderPath;
class RenderSurface;
class Renderer;
class Scene;
class Zone;

/// Owned by its viewport (Viewport::AllocateView); holds the scene objects of its frame by plain pointer and never
/// owns them. Engine main thread only.
class View : public Object
{
    RUDI3R_OBJECT(View, Object)

public:
    /// Takes the graphics and renderer subsystems weakly; every pointer null, every size zero.
    explicit View(Context* context);
    ~View() override;

    Graphics* GetGraphics() const { return graphics_; }
    Renderer* GetRenderer() const { return renderer_; }
    Scene* GetScene() const { return scene_; }
    Octree* GetOctree() const { return octree_; }
    Camera* GetCamera() const { return camera_; }
    Camera* GetCullCamera() const { return cullCamera_; }
    /// The view of this frame whose culling this one reuses, or null.
    View* GetSourceView() const { return sourceView_; }
    /// Null for the backbuffer.
    RenderSurface* GetRenderTarget() const { return renderTarget_; }
    RenderPath* GetRenderPath() const { return renderPath_; }
    const IntRect& GetViewRect() const { return viewRect_; }
    const IntVector2& GetViewSize() const { return viewSize_; }
    const FrameInfo& GetFrameInfo() const { return frame_; }
    bool GetDrawDebug() const { return drawDebug_; }
    const PODVector<Drawable*>& GetGeometries() const { return geometries_; }
    const PODVector<Light*>& GetLights() const { return lights_; }
    const PODVector<Drawable*>& GetOccluders() const { return occluders_; }

private:
    WeakPtr<Graphics> graphics_;
    WeakPtr<Renderer> renderer_;
    Scene* scene_{nullptr};
    Octree* octree_{nullptr};
    Camera* camera_{nullptr};
    Camera* cullCamera_{nullptr};
    WeakPtr<View> sourceView_;
    Zone* cameraZone_{nullptr};
    Zone* farClipZone_{nullptr};
    OcclusionBuffer* occlusionBuffer_{nullptr};
    RenderSurface* renderTarget_{nullptr};
    IntRect viewRect_{IntRect::ZERO};
    IntVector2 viewSize_{IntVector2::ZERO};
    IntVector2 rtSize_{IntVector2::ZERO};
    FrameInfo frame_;
    bool drawDebug_{true};
    RenderPath* renderPath_{nullptr};
    PODVector<Drawable*> geometries_;
    PODVector<Light*> lights_;
    PODVector<Drawable*> occluders_;
};

}
