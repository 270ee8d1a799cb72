#include "Rudi3R/Graphics/View.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/Scene/Scene.h"

namespace Rudi3R
{

View::View(Context* context)
    : Object(context), graphics_(GetSubsystem<Graphics>()), renderer_(GetSubsystem<Renderer>())
{
    WorkQueue* queue = GetSubsystem<WorkQueue>();
    unsigned lists = (queue ? queue->GetNumThreads() : 0) + 1;
    tempDrawables_.Resize(lists);
    sceneResults_.Resize(lists);
}

View::~View() = default;

bool View::CheckViewportWrite(const RenderPathCommand& command)
{
    for (unsigned i = 0; i < command.outputs_.Size(); ++i)
    {
        if (!command.outputs_[i].name_.Compare("viewport", false))
            return true;
    }
    return false;
}

bool View::Define(RenderSurface* renderTarget, Viewport* viewport)
{
    sourceView_.Reset();
    renderPath_ = viewport ? viewport->GetRenderPath() : nullptr;
    if (!renderPath_)
        return false;
    renderTarget_ = renderTarget;
    drawDebug_ = viewport->GetDrawDebug();

    Graphics* graphics = graphics_;
    int rtWidth = renderTarget ? renderTarget->GetWidth() : (graphics ? graphics->GetWidth() : 0);
    int rtHeight = renderTarget ? renderTarget->GetHeight() : (graphics ? graphics->GetHeight() : 0);
    rtSize_ = IntVector2(rtWidth, rtHeight);

    const IntRect& rect = viewport->GetRect();
    if (rect != IntRect::ZERO)
    {
        viewRect_.left_ = Clamp(rect.left_, 0, rtWidth - 1);
        viewRect_.top_ = Clamp(rect.top_, 0, rtHeight - 1);
        viewRect_.right_ = Clamp(rect.right_, viewRect_.left_ + 1, rtWidth);
        viewRect_.bottom_ = Clamp(rect.bottom_, viewRect_.top_ + 1, rtHeight);
    }
    else
        viewRect_ = IntRect(0, 0, rtWidth, rtHeight);
    viewSize_ = viewRect_.Size();
    // Render targets are stored upside down.
    if (renderTarget)
    {
        int top = rtHeight - viewRect_.bottom_;
        viewRect_.bottom_ = rtHeight - viewRect_.top_;
        viewRect_.top_ = top;
    }

    scene_ = viewport->GetScene();
    camera_ = viewport->GetCamera();
    cullCamera_ = viewport->GetCullCamera();
    Renderer* renderer = renderer_;
    if (!cullCamera_)
        cullCamera_ = camera_;
    else if (renderer)
    {
        sourceView_ = renderer->GetPreparedView(cullCamera_);
        View* source = sourceView_;
        if (source && source->scene_ == scene_ && source->renderPath_ == renderPath_)
        {
            deferred_ = source->deferred_;
            deferredAmbient_ = source->deferredAmbient_;
            useLitBase_ = source->useLitBase_;
            hasScenePasses_ = source->hasScenePasses_;
            noStencil_ = source->noStencil_;
            lightVolumeCommand_ = source->lightVolumeCommand_;
            octree_ = source->octree_;
            return true;
        }
        sourceView_.Reset();
    }

    gBufferPassIndex_ = M_MAX_UNSIGNED;
    basePassIndex_ = Technique::GetPassIndex("base");
    alphaPassIndex_ = Technique::GetPassIndex("alpha");
    lightPassIndex_ = Technique::GetPassIndex("light");
    litBasePassIndex_ = Technique::GetPassIndex("litbase");
    litAlphaPassIndex_ = Technique::GetPassIndex("litalpha");

    deferred_ = false;
    deferredAmbient_ = false;
    useLitBase_ = false;
    hasScenePasses_ = false;
    noStencil_ = false;
    lightVolumeCommand_ = nullptr;
    scenePasses_.Clear();
    geometriesUpdated_ = false;

    Vector<RenderPathCommand>& commands = renderPath_->commands_;
    for (unsigned i = 0; i < commands.Size(); ++i)
    {
        if (commands[i].enabled_ && !commands[i].depthStencilName_.Empty())
            noStencil_ = true;
    }

    for (unsigned i = 0; i < commands.Size(); ++i)
    {
        RenderPathCommand& command = commands[i];
        if (!command.enabled_)
            continue;
        if (command.type_ == CMD_SCENEPASS)
        {
            hasScenePasses_ = true;
            command.passIndex_ = Technique::GetPassIndex(command.pass_);
            ScenePassInfo info;
            info.passIndex_ = command.passIndex_;
            info.allowInstancing_ = command.sortMode_ != SORT_BACKTOFRONT;
            info.markToStencil_ = !noStencil_ && command.markToStencil_;
            info.vertexLights_ = command.vertexLights_;
            if (!command.metadata_.Empty())
            {
                if (command.metadata_ == "gbuffer")
                    gBufferPassIndex_ = command.passIndex_;
                else if (command.metadata_ == "base" && command.pass_ != "base")
                {
                    basePassIndex_ = command.passIndex_;
                    litBasePassIndex_ = Technique::GetPassIndex("lit" + command.pass_);
                }
                else if (command.metadata_ == "alpha" && command.pass_ != "alpha")
                {
                    alphaPassIndex_ = command.passIndex_;
                    litAlphaPassIndex_ = Technique::GetPassIndex("lit" + command.pass_);
                }
            }
            // The map only grows, so entries made in earlier frames keep pointing at live queues.
            info.batchQueue_ = &batchQueues_[info.passIndex_];
            scenePasses_.Push(info);
        }
        else if (command.type_ == CMD_FORWARDLIGHTS && !command.pass_.Empty())
        {
            command.passIndex_ = Technique::GetPassIndex(command.pass_);
            lightPassIndex_ = command.passIndex_;
        }
    }

    octree_ = nullptr;
    cameraZone_ = farClipZone_ = renderer ? renderer->GetDefaultZone() : nullptr;

    if (hasScenePasses_)
    {
        if (!scene_ || !cullCamera_ || !cullCamera_->IsEnabledEffective())
            return false;
        if (scene_->IsAsyncLoading() && scene_->GetAsyncLoadMode() > LOAD_RESOURCES_ONLY)
            return false;
        octree_ = scene_->Node::GetComponent<Octree>();
        if (!octree_ || !cullCamera_->IsProjectionValid())
            return false;
    }

    for (unsigned i = 0; i < commands.Size(); ++i)
    {
        RenderPathCommand& command = commands[i];
        if (!command.enabled_)
            continue;
        if (command.type_ == CMD_LIGHTVOLUMES)
        {
            lightVolumeCommand_ = &command;
            deferred_ = true;
        }
        else if (command.type_ == CMD_FORWARDLIGHTS)
            useLitBase_ = command.useLitBase_;
        else if (command.type_ == CMD_SCENEPASS && command.outputs_.Size() > 1 && CheckViewportWrite(command))
            deferredAmbient_ = true;
    }

    drawShadows_ = renderer ? renderer->GetDrawShadows() : false;
    materialQuality_ = renderer ? renderer->GetMaterialQuality() : QUALITY_LOW;
    maxOccluderTriangles_ = renderer ? renderer->GetMaxOccluderTriangles() : 0;
    minInstances_ = renderer ? renderer->GetMinInstances() : 0;

    unsigned overrides = cullCamera_ ? cullCamera_->GetViewOverrideFlags() : VO_NONE;
    if (overrides & VO_LOW_MATERIAL_QUALITY)
        materialQuality_ = QUALITY_LOW;
    if (overrides & VO_DISABLE_SHADOWS)
        drawShadows_ = false;
    if (overrides & VO_DISABLE_OCCLUSION)
        maxOccluderTriangles_ = 0;

    // The occlusion buffer has a fixed width: a very tall view would get too few columns for its rows.
    if (viewSize_.y_ > viewSize_.x_ * 4)
        maxOccluderTriangles_ = 0;
    return true;
}

const BatchQueue* View::GetBatchQueue(unsigned passIndex) const
{
    HashMap<unsigned, BatchQueue>::ConstIterator i = batchQueues_.Find(passIndex);
    return i != batchQueues_.End() ? &i->second_ : nullptr;
}

bool View::CompareLights(Light* lhs, Light* rhs)
{
    if (lhs->GetPerVertex() != rhs->GetPerVertex())
        return lhs->GetPerVertex();
    return lhs->GetSortValue() < rhs->GetSortValue();
}

}
