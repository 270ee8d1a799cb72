// The renderer's frame: queued viewports defined and updated into views, the views rendered in reverse order between
// their events, and the frame's debug geometry.

#include "Rudi3R/Graphics/Renderer.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

namespace Rudi3R
{

// Turns viewports into views for Render to draw. Backbuffer viewports are queued and updated
// first, then those queued during the render surface event, so views_ ends with the texture views.
// Render walks it backwards, which draws textures before the main views that may sample them.
void Renderer::Update(float timeStep)
{
    // Cleared before the device check, so a lost device leaves Render with no stale views to draw.
    views_.Clear();
    preparedViews_.Clear();
    // The queued viewports wait for a usable device.
    if (!graphics_ || !graphics_->IsInitialized() || graphics_->IsDeviceLost())
        return;
    Time* time = GetSubsystem<Time>();
    frame_.frameNumber_ = time ? time->GetFrameNumber() : 0;
    frame_.timeStep_ = timeStep;
    frame_.camera_ = nullptr;
    numOcclusionBuffers_ = 0;
    numShadowCameras_ = 0;
    updatedOctrees_.Clear();
    if (shadersDirty_)
        LoadShaders();

    RenderSurface* defaultTarget = defaultRenderTarget_;
    // Queued from last to first because Render reverses the order again: viewports 0, 1, 2 give
    // views 2, 1, 0 and are drawn 0, 1, 2, so a higher index lands on top.
    for (unsigned i = viewports_.Size(); i-- > 0;)
        QueueViewport(defaultTarget, viewports_[i]);

    // Fixed before the event, so the second loop starts exactly where the first one stopped.
    unsigned numMainViewports = queuedViewports_.Size();
    for (unsigned i = 0; i < numMainViewports; ++i)
        UpdateQueuedViewport(i);

    // Render-target textures queue their viewports here; the queue may grow while it is worked through.
    SendEvent(E_RENDERSURFACEUPDATE);
    for (unsigned i = numMainViewports; i < queuedViewports_.Size(); ++i)
        UpdateQueuedViewport(i);

    // The queue and the reset flag are dropped after the last update; the early return above keeps
    // both for a later call.
    queuedViewports_.Clear();
    resetViews_ = false;
}

void Renderer::QueueRenderSurface(RenderSurface* surface)
{
    if (!surface)
        return;
    unsigned numViewports = surface->GetNumViewports();
    for (unsigned i = 0; i < numViewports; ++i)
        QueueViewport(surface, surface->GetViewport(i));
}

// A null surface means the backbuffer. The same surface and viewport pair is queued once, however
// many callers ask for it; a viewport shown on two surfaces gives two entries.
void Renderer::QueueViewport(RenderSurface* surface, Viewport* viewport)
{
    if (!viewport)
        return;
    for (const Pair<WeakPtr<RenderSurface>, WeakPtr<Viewport>>& queued : queuedViewports_)
    {
        if (queued.first_.Get() == surface && queued.second_.Get() == viewport)
            return;
    }
    queuedViewports_.Push(MakePair(WeakPtr<RenderSurface>(surface), WeakPtr<Viewport>(viewport)));
}

void Renderer::UpdateQueuedViewport(unsigned index)
{
    const WeakPtr<RenderSurface>& surfaceRef = queuedViewports_[index].first_;
    Viewport* viewport = queuedViewports_[index].second_;
    // A surface that was given but has gone (its texture destroyed) is not the backbuffer.
    if ((surfaceRef.NotNull() && surfaceRef.Expired()) || !viewport)
        return;
    RenderSurface* surface = surfaceRef.Get();

    // A pending reset replaces existing views as well, so the flag must stay set until the whole
    // queue is done.
    if (!viewport->GetView() || resetViews_)
        viewport->AllocateView();
    View* view = viewport->GetView();
    if (!view->Define(surface, viewport))
        return;
    // Listed before the scene check, so a defined view without a scene still reaches Render.
    views_.Push(WeakPtr<View>(view));

    Scene* scene = viewport->GetScene();
    if (!scene)
        return;
    Node* root = scene;
    Octree* octree = root->GetComponent<Octree>();
    // Viewports sharing a scene update its octree once per Update, with the camera and size of the
    // first one that gets here.
    if (octree && !updatedOctrees_.Contains(octree))
    {
        frame_.camera_ = viewport->GetCamera();
        const IntRect& rect = viewport->GetRect();
        frame_.viewSize_ = IntVector2(rect.right_ - rect.left_, rect.bottom_ - rect.top_);
        // An empty viewport rectangle stands for the full size of the graphics window.
        if (frame_.viewSize_ == IntVector2::ZERO)
            frame_.viewSize_ = IntVector2(graphics_->GetWidth(), graphics_->GetHeight());
        octree->Update(frame_);
        updatedOctrees_.Insert(octree);

        DebugRenderer* debug = root->GetComponent<DebugRenderer>();
        if (debug && viewport->GetDrawDebug())
            debug->SetView(viewport->GetCamera());
    }

    // Shadow map claims count within one view only, so the next view can take the same maps again.
    ResetShadowMapAllocations();
    view->Update(frame_);
}

void Renderer::Render()
{
    if (!graphics_)
        return;
    if (indirectionCubeMap_ && indirectionCubeMap_->IsDataLost())
        SetIndirectionTextureData();

    graphics_->SetDefaultTextureFilterMode(textureFilterMode_);
    graphics_->SetTextureAnisotropy((unsigned)textureAnisotropy_);

    // Nothing draws into the backbuffer this frame: leave it in a known state (it is not cleared).
    bool hasBackbufferView = false;
    // View pointers are weak: one destroyed since Update tests as null and does not count as a
    // backbuffer view.
    for (const WeakPtr<View>& view : views_)
    {
        if (view && !view->GetRenderTarget())
            hasBackbufferView = true;
    }
    if (!hasBackbufferView)
    {
        graphics_->SetBlendMode(BLEND_REPLACE);
        graphics_->SetColorWrite(true);
        graphics_->SetDepthWrite(true);
        graphics_->SetScissorTest(false);
        graphics_->SetStencilTest(false);
        graphics_->ResetRenderTargets();
    }

    // The list is read again at every step: a handler of the view events may destroy views.
    for (unsigned i = views_.Size(); i-- > 0;)
    {
        if (i >= views_.Size())
            continue;
        View* view = views_[i];
        if (!view)
            continue;
        RenderSurface* surface = view->GetRenderTarget();
        VariantMap& eventData = GetEventDataMap();
        eventData[BeginViewRender::P_VIEW] = view;
        eventData[BeginViewRender::P_SURFACE] = surface;
        eventData[BeginViewRender::P_TEXTURE] = surface ? surface->GetParentTexture() : nullptr;
        eventData[BeginViewRender::P_SCENE] = view->GetScene();
        eventData[BeginViewRender::P_CAMERA] = view->GetCamera();
        SendEvent(E_BEGINVIEWRENDER, eventData);
        // Hands the screen buffers of the previous view back to the pool, so views of equal size
        // and format share them instead of adding more.
        PrepareViewRender();
        view->Render();
        SendEvent(E_ENDVIEWRENDER, eventData);
    }

    // Read after the last view and before anything drawn later, so the figures cover the drawing
    // up to this point.
    numPrimitives_ = graphics_->GetNumPrimitives();
    numBatches_ = graphics_->GetNumBatches();
    RemoveUnusedBuffers();
}

// The set spans all views: a drawable seen by two views of one scene is added to the debug
// renderer once.
void Renderer::DrawDebugGeometry(bool depthTest)
{
    HashSet<Drawable*> processed;
    for (const WeakPtr<View>& viewRef : views_)
    {
        View* view = viewRef;
        if (!view || !view->GetDrawDebug() || !view->GetOctree())
            continue;
        DebugRenderer* debug = view->GetOctree()->GetComponent<DebugRenderer>();
        if (!debug || !debug->IsEnabledEffective())
            continue;
        for (Drawable* drawable : view->GetGeometries())
        {
            bool drawn = false;
            // Insert reports through its second argument whether the drawable was already in the
            // set.
            processed.Insert(drawable, drawn);
            if (!drawn)
                drawable->DrawDebugGeometry(debug, depthTest);
        }
        for (Light* light : view->GetLights())
        {
            bool drawn = false;
            processed.Insert(light, drawn);
            if (!drawn)
                light->DrawDebugGeometry(debug, depthTest);
        }
    }
}

}
