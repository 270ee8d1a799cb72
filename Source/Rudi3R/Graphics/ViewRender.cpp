// The drawing half of a view: screen buffers, the render path's commands with the viewport contents moved between
// the destination, a substitute and two viewport textures, shadow maps, quads, light volumes and the final copy.

#include "Rudi3R/Graphics/View.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/Texture2DArray.h"
#include "Rudi3R/Graphics/Texture3D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <cmath>

namespace Rudi3R
{

namespace
{

const char* const VIEWPORT_NAME = "viewport";

/// Null for the backbuffer (or a screen buffer the renderer could not give).
Texture* ParentTexture(RenderSurface* surface)
{
    return surface ? surface->GetParentTexture() : nullptr;
}

bool IsViewportName(const String& name)
{
    // Compare gives 0 for equal names, hence the negation; case does not matter.
    return !name.Compare(VIEWPORT_NAME, false);
}

/// The texture kinds a loaded resource of a texture name may already be, in the order they are tried.
const StringHash* LoadedTextureTypes()
{
    // The default-constructed hash at the end stops the loop in FindNamedTexture, so further types
    // go before it. As a local static the table is built at the first call and does not depend on
    // the order in which files are initialised.
    static const StringHash types[] = {Texture2D::GetTypeStatic(), TextureCube::GetTypeStatic(),
                                       Texture3D::GetTypeStatic(), Texture2DArray::GetTypeStatic(), StringHash()};
    return types;
}

}

float View::GetShadowBiasMultiplier(const Light* light, const LightBatchQueue& queue, unsigned splitIndex)
{
    // A split's depth bias grows with how much farther it reaches than the first split, to one decimal (truncated).
    if (light->GetLightType() != LIGHT_DIRECTIONAL || splitIndex == 0 || splitIndex >= queue.shadowSplits_.Size())
        return 1.0f;
    float firstFar = queue.shadowSplits_[0].shadowCamera_->GetFarClip();
    float ratio = queue.shadowSplits_[splitIndex].shadowCamera_->GetFarClip() / firstFar;
    // A degenerate first split would make the ratio infinite (or not a number) and the truncation undefined.
    if (!(firstFar > 0.0f) || !std::isfinite(ratio))
        return 1.0f;
    // With a first far clip of 100, this split's at 250 and an auto adjust of 0.5, the ratio is
    // 2.5 and (1.5 * 0.5 + 1) * 10 = 17.5, which is cut to 17 and returned as 1.7. A split that
    // reaches less far than the first gets 1, not less.
    float multiplier = (Max(ratio - 1.0f, 0.0f) * light->GetShadowCascade().biasAutoAdjust_ + 1.0f) * 10.0f;
    return (float)(int)multiplier / 10.0f;
}

// A view can draw what another view has culled. Batch queues, light queues, the far clip zone and
// the choice of necessary commands then come from the source view, while camera, render path and
// targets remain this view's own.
View* View::GetActualView()
{
    View* source = sourceView_;
    return source ? source : this;
}

// Draws the frame in a fixed order: buffers are allocated, the render path runs, debug lines go on
// top, and the picture is copied to renderTarget_ if it ended up elsewhere. currentRenderTarget_
// says where the picture is; a null surface means the backbuffer.
void View::Render()
{
    // Step 1: a view with scene passes cannot draw without what it culled with.
    if (hasScenePasses_ && (!octree_ || !camera_))
        return;

    UpdateGeometries();
    AllocateScreenBuffers();
    graphics_->ClearParameterSources();

    if (renderer_->GetDynamicInstancing() && graphics_->GetInstancingSupport())
        PrepareInstancingBuffer();

    // One camera can serve views of different proportions, so an automatic aspect ratio is set
    // again for each drawing.
    if (camera_ && camera_->GetAutoAspectRatio())
        camera_->SetAspectRatioInternal((float)viewSize_.x_ / (float)viewSize_.y_);

    if (renderer_->GetDrawShadows())
    {
        graphics_->SetTexture(TU_FACESELECT, renderer_->GetFaceSelectCubeMap());
        graphics_->SetTexture(TU_INDIRECTION, renderer_->GetIndirectionCubeMap());
    }

    // Textures are stored upside down on this backend: a render target is drawn flipped. The caller's own flip is
    // put back afterwards, so a flip set once (the mask renderer's camera) survives the frame.
    bool callerFlip = camera_ && camera_->GetFlipVertical();
    if (renderTarget_ && camera_)
        camera_->SetFlipVertical(true);

    ExecuteRenderPathCommands();

    // The commands leave their own fill, clip, bias, scissor and stencil state behind, which the
    // debug lines must not inherit.
    graphics_->SetFillMode(FILL_SOLID);
    graphics_->SetClipPlane(false, Plane::UP, Matrix3x4::IDENTITY, Matrix4::IDENTITY);
    graphics_->SetColorWrite(true);
    graphics_->SetDepthBias(0.0f, 0.0f);
    graphics_->SetScissorTest(false);
    graphics_->SetStencilTest(false);

    if (drawDebug_ && octree_ && camera_)
    {
        DebugRenderer* debug = octree_->GetComponent<DebugRenderer>();
        if (debug && debug->IsEnabledEffective() && debug->HasContent())
        {
            // The lines go on top of the final picture, so a resolved copy must be back in the destination first.
            if (usedResolve_ && currentRenderTarget_ != renderTarget_)
            {
                BlitFramebuffer(ParentTexture(currentRenderTarget_), renderTarget_, false);
                currentRenderTarget_ = renderTarget_;
            }
            graphics_->SetRenderTarget(0, currentRenderTarget_);
            for (unsigned i = 1; i < MAX_RENDERTARGETS; ++i)
                graphics_->SetRenderTarget(i, (RenderSurface*)nullptr);
            graphics_->SetDepthStencil(GetDepthStencil(currentRenderTarget_));
            IntVector2 rtSize = graphics_->GetRenderTargetDimensions();
            // The destination may hold other views as well, so drawing into it stays inside
            // viewRect_; a substitute belongs to this view and is used whole.
            graphics_->SetViewport(currentRenderTarget_ == renderTarget_ ? viewRect_
                                                                          : IntRect(0, 0, rtSize.x_, rtSize.y_));
            debug->SetView(camera_);
            debug->Render();
        }
    }

    // This comes before the final copy, whose DrawFullscreenQuad reads the flip from the camera:
    // that copy runs with the caller's setting.
    if (camera_)
        camera_->SetFlipVertical(callerFlip);

    // Depth goes along with the picture unless a resolve took place. A resolve means the scene was
    // drawn straight to the backbuffer, which then has the depth already.
    if (currentRenderTarget_ != renderTarget_)
        BlitFramebuffer(ParentTexture(currentRenderTarget_), renderTarget_, !usedResolve_);
}

// Tells whether a texture unit of the command samples the viewport, in which case the picture
// drawn so far must be captured first.
bool View::CheckViewportRead(const RenderPathCommand& command)
{
    for (const String& name : command.textureNames_)
    {
        if (!name.Empty() && IsViewportName(name))
            return true;
    }
    return false;
}

// Tells whether a chain of swapped buffers may start at this command. It must be a quad that reads
// and writes the viewport, and the necessary commands after it may write the viewport only with
// quads. A scene pass need not cover every pixel, so after a swap an older picture would show
// between its geometry. In a path of scene pass, quad, scene pass the quad does not qualify and
// reads a copy.
bool View::CheckPingpong(unsigned index)
{
    RenderPathCommand& current = renderPath_->commands_[index];
    if (current.type_ != CMD_QUAD || !CheckViewportRead(current) || !CheckViewportWrite(current))
        return false;
    for (unsigned i = index + 1; i < renderPath_->commands_.Size(); ++i)
    {
        RenderPathCommand& command = renderPath_->commands_[i];
        if (GetActualView()->IsNecessary(command) && CheckViewportWrite(command) && command.type_ != CMD_QUAD)
            return false;
    }
    return true;
}

// Works out from the render path which buffers the frame needs before anything is drawn: a
// substitute to draw into in place of the destination, up to two viewport textures for commands
// that sample the picture, and the path's own named targets. needSubstitute only changes from
// false to true, so its tests can stand in any order, but the viewport textures must be counted
// after all of them.
void View::AllocateScreenBuffers()
{
    View* actualView = GetActualView();
    bool hasViewportRead = false;
    bool hasPingpong = false;
    bool hasCustomDepth = false;
    bool hasScenePassToRTs = false;
    for (unsigned i = 0; i < renderPath_->commands_.Size(); ++i)
    {
        const RenderPathCommand& command = renderPath_->commands_[i];
        if (!actualView->IsNecessary(command))
            continue;
        hasViewportRead |= CheckViewportRead(command);
        hasPingpong |= CheckPingpong(i);
        hasCustomDepth |= !command.depthStencilName_.Empty();
        if (command.type_ == CMD_SCENEPASS)
        {
            // One output other than the viewport is enough, even if the pass also draws to the
            // viewport.
            for (const RenderPathOutput& output : command.outputs_)
                hasScenePassToRTs |= !IsViewportName(output.name_);
        }
    }

    Texture* destination = renderTarget_ ? renderTarget_->GetParentTexture() : nullptr;
    bool smallerThanTarget = viewSize_.x_ < rtSize_.x_ || viewSize_.y_ < rtSize_.y_;
    bool needSubstitute = false;
    // OpenGL cannot attach the backbuffer beside textures in one framebuffer. A pass with further
    // outputs, or with a depth texture of its own, therefore needs a texture in the backbuffer's
    // place.
    if ((deferred_ || hasScenePassToRTs) && !renderTarget_)
        needSubstitute = true;
    // Before GL3 the colour attachments of a framebuffer had to share one format, so a destination
    // that is not RGBA is replaced while drawing.
    if (!Graphics::GetGL3Support() && deferredAmbient_ && destination &&
        destination->GetFormat() != Graphics::GetRGBAFormat())
        needSubstitute = true;
    if (!renderTarget_ && hasCustomDepth)
        needSubstitute = true;
    if (deferred_ && !renderTarget_ && graphics_->GetMultiSample() > 1)
        needSubstitute = true;
    // Buffers made to the viewport's size would not line up with the viewport's place inside a
    // larger destination, so the picture is drawn at that size too and copied into place at the
    // end.
    if (smallerThanTarget && (deferred_ || hasCustomDepth || hasScenePassToRTs))
        needSubstitute = true;

    unsigned format = destination ? destination->GetFormat() : Graphics::GetRGBFormat();
    // Brightness above 1 would be cut off in an ordinary destination format, so HDR drawing goes
    // to a float buffer first.
    if (renderer_->GetHDRRendering())
    {
        format = Graphics::GetRGBAFloat16Format();
        needSubstitute = true;
    }
    else if (deferred_ && !Graphics::GetGL3Support())
        format = Graphics::GetRGBAFormat();

    // A chain of full-screen passes ending in a texture: what comes before the chain is drawn into a substitute
    // that the chain's first pass reads and its last pass writes the texture from, so the picture is never copied
    // only to be read.
    if (hasPingpong && destination && destination->GetType() == Texture2D::GetTypeStatic())
        needSubstitute = true;

    unsigned numViewportTextures = 0;
    if (hasViewportRead)
    {
        // Reading the picture from a cube map destination would hand the command the whole cube
        // and not the face being drawn, so a 2D substitute is used.
        if (destination && destination->GetType() == TextureCube::GetTypeStatic())
            needSubstitute = true;
        // Shaders that sample around a pixel could reach past the viewport's edge into the rest of
        // a larger target. In a buffer of the viewport's size the texture ends there.
        if (smallerThanTarget)
            needSubstitute = true;
        numViewportTextures = hasPingpong && !needSubstitute ? 2 : 1;
    }

    bool sRGB = destination ? destination->GetSRGB() : graphics_->GetSRGB();
    substituteRenderTarget_ = needSubstitute
                                  ? GetRenderSurfaceFromTexture(renderer_->GetScreenBuffer(
                                        viewSize_.x_, viewSize_.y_, format, false, true, sRGB, 0))
                                  : nullptr;
    for (unsigned i = 0; i < MAX_VIEWPORT_TEXTURES; ++i)
    {
        viewportTextures_[i] = i < numViewportTextures ? renderer_->GetScreenBuffer(viewSize_.x_, viewSize_.y_, format,
                                                                                    false, true, sRGB, 0)
                                                       : nullptr;
    }
    // The substitute is the second side of a ping-pong chain when only one viewport texture was taken.
    if (numViewportTextures == 1 && substituteRenderTarget_)
        viewportTextures_[1] = substituteRenderTarget_->GetParentTexture();

    renderTargets_.Clear();
    for (const RenderTargetInfo& info : renderPath_->renderTargets_)
    {
        if (!info.enabled_)
            continue;
        float width = info.size_.x_;
        float height = info.size_.y_;
        if (info.sizeMode_ == SIZE_VIEWPORTDIVISOR)
        {
            width = (float)viewSize_.x_ / Max(width, M_EPSILON);
            height = (float)viewSize_.y_ / Max(height, M_EPSILON);
        }
        else if (info.sizeMode_ == SIZE_VIEWPORTMULTIPLIER)
        {
            width *= (float)viewSize_.x_;
            height *= (float)viewSize_.y_;
        }
        StringHash nameHash(info.name_);
        // Unique per view and name, so that the renderer keeps this view's buffer from frame to frame.
        unsigned persistentKey = info.persistent_ ? nameHash.Value() + (unsigned)(size_t)this : 0;
        // Sizes are rounded to the nearest pixel: a viewport 1281 wide with a divisor of 2 gives
        // 640.5, which becomes 641.
        renderTargets_[nameHash] = renderer_->GetScreenBuffer((int)(width + 0.5f), (int)(height + 0.5f), info.format_,
                                                              info.cubemap_, info.filtered_, info.sRGB_,
                                                              persistentKey);
    }
}

// Runs the necessary commands in order and works out for each where the picture is read from and
// written to. currentRenderTarget_ is the surface being drawn to, currentViewportTexture_ is what
// commands sample as the viewport, and viewportModified says that something was drawn since the
// last capture.
void View::ExecuteRenderPathCommands()
{
    View* actualView = GetActualView();

    // Without reuse a map keeps its contents for the frame, so all maps can be filled up front.
    // With reuse the next light would overwrite them, and the two light commands draw them
    // instead.
    if (!renderer_->GetReuseShadowMaps() && renderer_->GetDrawShadows())
    {
        for (const LightBatchQueue& queue : actualView->lightQueues_)
        {
            if (queue.shadowMap_)
                RenderShadowMap(queue);
        }
    }

    currentRenderTarget_ = substituteRenderTarget_ ? substituteRenderTarget_ : renderTarget_;
    currentViewportTexture_ = nullptr;
    usedResolve_ = false;

    Vector<RenderPathCommand>& commands = renderPath_->commands_;
    if (commands.Empty())
        return;
    // Skipped commands at the end do not count, so the last quad that really runs can still draw
    // straight into the destination.
    unsigned lastCommandIndex = 0;
    for (unsigned i = 0; i < commands.Size(); ++i)
    {
        if (actualView->IsNecessary(commands[i]))
            lastCommandIndex = i;
    }

    typedef void (View::*CommandHandler)(RenderPathCommand& command);
    struct CommandEntry
    {
        RenderCommandType type;
        CommandHandler handler;
    };
    // Clear and event commands need no more than a few lines; the rest have their own members.
    static const CommandEntry handlers[] = {
        {CMD_QUAD, &View::RenderQuadCommand},
        {CMD_FORWARDLIGHTS, &View::RenderForwardLights},
        {CMD_LIGHTVOLUMES, &View::RenderLightVolumes},
    };

    bool viewportModified = false;
    bool isPingponging = false;
    for (unsigned i = 0; i < commands.Size(); ++i)
    {
        RenderPathCommand& command = commands[i];
        if (!actualView->IsNecessary(command))
            continue;

        bool viewportRead = CheckViewportRead(command);
        bool viewportWrite = CheckViewportWrite(command);
        bool beginPingpong = CheckPingpong(i);

        // The viewport must be captured before it is sampled.
        if (viewportRead && viewportModified)
        {
            // The picture is in the backbuffer, which cannot be sampled, so the view's rectangle
            // is resolved into texture 0. usedResolve_ later tells Render not to write depth in
            // the final copy.
            if (!currentRenderTarget_ && !isPingponging)
            {
                Texture2D* target = static_cast<Texture2D*>(viewportTextures_[0]);
                graphics_->ResolveToTexture(target, viewRect_);
                usedResolve_ = true;
                currentViewportTexture_ = viewportTextures_[0];
                viewportModified = false;
            }
            else if (isPingponging || (currentRenderTarget_ == substituteRenderTarget_ && beginPingpong))
            {
                // Swap sides instead of copying: what was drawn becomes what is read.
                viewportTextures_[1] = viewportTextures_[0];
                // In a chain side 0 is read and side 1 is written. With viewport texture T and
                // substitute S the sides start as T, S. The scene went into S, so the first quad
                // swaps to S, T, reading S and writing T; the second swaps to T, S, reading T and
                // writing S.
                viewportTextures_[0] = ParentTexture(currentRenderTarget_);
                currentViewportTexture_ = viewportTextures_[0];
                isPingponging = true;
                viewportModified = false;
            }
            else if (viewportWrite)
            {
                // Sampling a surface while drawing to it is undefined, so a command that does both
                // reads a copy. A command that only reads samples the target's own texture
                // instead, and viewportModified stays set there, so that a later writer still gets
                // its copy.
                BlitFramebuffer(ParentTexture(currentRenderTarget_),
                                GetRenderSurfaceFromTexture(viewportTextures_[0]), false);
                currentViewportTexture_ = viewportTextures_[0];
                viewportModified = false;
            }
            else
                currentViewportTexture_ = ParentTexture(currentRenderTarget_);
        }

        // Set only after the capture above: a chain that begins on the backbuffer or a destination
        // texture still takes its first input by resolve or copy, and swaps from the second quad
        // on.
        if (beginPingpong)
            isPingponging = true;

        if (viewportWrite)
        {
            if (isPingponging)
            {
                currentRenderTarget_ = GetRenderSurfaceFromTexture(viewportTextures_[1]);
                // The chain's last quad draws straight into a destination texture.
                if (i == lastCommandIndex && command.type_ == CMD_QUAD && renderTarget_)
                    currentRenderTarget_ = renderTarget_;
            }
            else
                currentRenderTarget_ = substituteRenderTarget_ ? substituteRenderTarget_ : renderTarget_;
        }

        switch (command.type_)
        {
        case CMD_CLEAR:
        {
            // The far zone's fog colour lets the background match geometry that has faded into
            // fog; without such a zone the command's own colour stays.
            Color clearColor = command.clearColor_;
            if (command.useFogColor_ && actualView->farClipZone_)
                clearColor = actualView->farClipZone_->GetFogColor();
            SetRenderTargets(command);
            graphics_->Clear(command.clearFlags_, clearColor, command.clearDepth_, command.clearStencil_);
            break;
        }
        case CMD_SCENEPASS:
        {
            BatchQueue& queue = actualView->batchQueues_[command.passIndex_];
            // An empty pass binds no targets. It still counts as a viewport write below, which
            // costs no more than a needless capture.
            if (queue.IsEmpty())
                break;
            // Targets are bound before textures because SetTextures compares each texture with the
            // depth buffer bound at that moment.
            SetRenderTargets(command);
            bool allowDepthWrite = SetTextures(command);
            graphics_->SetClipPlane(camera_->GetUseClipping(), camera_->GetClipPlane(), camera_->GetView(),
                                    camera_->GetProjection(false));
            queue.Draw(this, camera_, command.markToStencil_, false, allowDepthWrite);
            break;
        }
        case CMD_SENDEVENT:
        {
            VariantMap& eventData = GetEventDataMap();
            eventData[RenderPathEvent::P_NAME] = command.eventName_;
            renderer_->SendEvent(E_RENDERPATHEVENT, eventData);
            break;
        }
        default:
            // A command type found neither here nor in the cases above draws nothing.
            for (const CommandEntry& entry : handlers)
            {
                if (entry.type == command.type_)
                    (this->*entry.handler)(command);
            }
            break;
        }

        if (viewportWrite)
            viewportModified = true;
    }
}

void View::RenderQuadCommand(RenderPathCommand& command)
{
    SetRenderTargets(command);
    SetTextures(command);
    RenderQuad(command);
}

// Draws the lights one after another, each with its base batches first. The other lit batches are
// then limited by scissor and, unless noStencil_ is set, by stencil to the area the light reaches.
void View::RenderForwardLights(RenderPathCommand& command)
{
    View* actualView = GetActualView();
    if (actualView->lightQueues_.Empty())
        return;
    SetRenderTargets(command);
    for (LightBatchQueue& queue : actualView->lightQueues_)
    {
        // One shadow map serves several lights: draw this light's just before its batches.
        if (renderer_->GetReuseShadowMaps() && queue.shadowMap_)
        {
            RenderShadowMap(queue);
            // RenderShadowMap binds its own targets and viewport, so the command's have to be
            // bound again before the light is drawn.
            SetRenderTargets(command);
        }
        bool allowDepthWrite = SetTextures(command);
        graphics_->SetClipPlane(camera_->GetUseClipping(), camera_->GetClipPlane(), camera_->GetView(),
                                camera_->GetProjection(false));
        queue.litBaseBatches_.Draw(this, camera_, false, false, allowDepthWrite);
        if (!queue.litBatches_.IsEmpty())
        {
            renderer_->OptimizeLightByScissor(queue.light_, camera_);
            if (!noStencil_)
                renderer_->OptimizeLightByStencil(queue.light_, camera_);
            queue.litBatches_.Draw(this, camera_, false, true, allowDepthWrite);
        }
    }
    // The last light's limits would otherwise cut into whatever is drawn next.
    graphics_->SetScissorTest(false);
    graphics_->SetStencilTest(false);
}

// Goes through the lights as RenderForwardLights does, but draws volume shapes, for which
// SetupLightVolumeBatch chooses cull, depth and stencil state batch by batch.
void View::RenderLightVolumes(RenderPathCommand& command)
{
    View* actualView = GetActualView();
    if (actualView->lightQueues_.Empty())
        return;
    SetRenderTargets(command);
    for (LightBatchQueue& queue : actualView->lightQueues_)
    {
        if (renderer_->GetReuseShadowMaps() && queue.shadowMap_)
        {
            RenderShadowMap(queue);
            SetRenderTargets(command);
        }
        // Repeated for each light, since drawing the previous light or a shadow map may have bound
        // other textures.
        SetTextures(command);
        for (Batch& batch : queue.volumeBatches_)
        {
            SetupLightVolumeBatch(batch);
            batch.Draw(this, camera_, false);
        }
    }
    graphics_->SetScissorTest(false);
    graphics_->SetStencilTest(false);
}

// Binds the command's outputs in order, empties the colour slots left over, then settles depth
// buffer, viewport and colour writing. currentRenderTarget_ must be up to date before the call,
// because it stands for each output named viewport.
void View::SetRenderTargets(RenderPathCommand& command)
{
    bool useColorWrite = true;
    bool useCustomDepth = false;
    bool viewportWrite = false;

    unsigned index = 0;
    for (; index < command.outputs_.Size(); ++index)
    {
        const RenderPathOutput& output = command.outputs_[index];
        if (IsViewportName(output.name_))
        {
            graphics_->SetRenderTarget(index, currentRenderTarget_);
            viewportWrite = true;
            continue;
        }
        // Looked up as a render target, so an unknown name is not loaded as a resource; the null
        // result leaves the slot empty.
        Texture* texture = FindNamedTexture(output.name_, true, false);
        // A single depth output is a depth-only render into that texture.
        if (index == 0 && command.outputs_.Size() == 1 && texture &&
            (texture->GetFormat() == Graphics::GetReadableDepthFormat() ||
             texture->GetFormat() == Graphics::GetDepthStencilFormat()))
        {
            useColorWrite = false;
            useCustomDepth = true;
            graphics_->SetRenderTarget(0, (RenderSurface*)nullptr);
            graphics_->SetDepthStencil(GetRenderSurfaceFromTexture(texture));
        }
        else
            graphics_->SetRenderTarget(index, GetRenderSurfaceFromTexture(texture, output.face_));
    }
    // Slots still bound by an earlier command with more outputs would otherwise be drawn to as
    // well.
    for (; index < MAX_RENDERTARGETS; ++index)
        graphics_->SetRenderTarget(index, (RenderSurface*)nullptr);

    if (!command.depthStencilName_.Empty())
    {
        Texture* depthTexture = FindNamedTexture(command.depthStencilName_, true, false);
        if (depthTexture)
        {
            useCustomDepth = true;
            graphics_->SetDepthStencil(GetRenderSurfaceFromTexture(depthTexture));
        }
    }

    // The depth-stencil first: the viewport is clamped to the targets bound when it is set, and the previous
    // command's depth buffer may be smaller.
    if (!useCustomDepth)
        graphics_->SetDepthStencil(GetDepthStencil(graphics_->GetRenderTarget(0)));
    // A 640 by 480 view placed at 100, 50 draws to (100, 50, 740, 530) in its destination, but to
    // (0, 0, 640, 480) in a substitute of its own size.
    if (viewportWrite && currentRenderTarget_ == renderTarget_)
        graphics_->SetViewport(viewRect_);
    else
    {
        IntVector2 rtSize = graphics_->GetRenderTargetDimensions();
        graphics_->SetViewport(IntRect(0, 0, rtSize.x_, rtSize.y_));
    }
    graphics_->SetColorWrite(useColorWrite);
}

// Binds the command's textures by unit and returns false if one of them is the depth buffer in
// use; callers pass this on to the batches, which then leave depth unwritten. A unit without a
// name keeps whatever is bound to it.
bool View::SetTextures(RenderPathCommand& command)
{
    bool allowDepthWrite = true;
    for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit)
    {
        String& name = command.textureNames_[unit];
        if (name.Empty())
            continue;
        if (IsViewportName(name))
        {
            graphics_->SetTexture(unit, currentViewportTexture_);
            continue;
        }
        Texture* texture = FindNamedTexture(name, false, unit == TU_VOLUMEMAP);
        if (!texture)
        {
            // Not looked up again in later frames.
            name.Clear();
            continue;
        }
        graphics_->SetTexture(unit, texture);
        // Sampling the bound depth buffer: writing it at the same time is undefined.
        RenderSurface* depthStencil = graphics_->GetDepthStencil();
        if (depthStencil && depthStencil->GetParentTexture() == texture)
            allowDepthWrite = false;
    }
    return allowDepthWrite;
}

// Searches in three stages: this view's named targets, textures already loaded, then a load
// through the resource cache. A named target therefore hides a resource of the same name. Outputs
// stop after the second stage, since a texture loaded just now would be no target to draw into.
Texture* View::FindNamedTexture(const String& name, bool isRenderTarget, bool isVolumeMap)
{
    HashMap<StringHash, Texture*>::ConstIterator target = renderTargets_.Find(StringHash(name));
    if (target != renderTargets_.End())
        return target->second_;

    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (!cache)
        return nullptr;
    for (const StringHash* type = LoadedTextureTypes(); type->Value(); ++type)
    {
        if (Resource* existing = cache->GetExistingResource(*type, name))
            return static_cast<Texture*>(existing);
    }
    if (isRenderTarget)
        return nullptr;

    StringHash type = Texture2D::GetTypeStatic();
    if (GetExtension(name) == ".xml")
    {
        type = ParseTextureTypeXml(cache, name);
        // If the file names no type, the volume map unit makes it a 3D texture. Whatever is
        // neither 3D nor an array after that is loaded as a cube map.
        if (!type.Value() && isVolumeMap)
            type = Texture3D::GetTypeStatic();
        if (type != Texture3D::GetTypeStatic() && type != Texture2DArray::GetTypeStatic())
            type = TextureCube::GetTypeStatic();
    }
    return static_cast<Texture*>(cache->GetResource(type, name));
}

// Gives the surface to draw into. face matters only for cube maps, and texture kinds other than 2D
// and cube give null.
RenderSurface* View::GetRenderSurfaceFromTexture(Texture* texture, CubeMapFace face)
{
    if (!texture)
        return nullptr;
    if (texture->GetType() == Texture2D::GetTypeStatic())
        return static_cast<Texture2D*>(texture)->GetRenderSurface();
    if (texture->GetType() == TextureCube::GetTypeStatic())
        return static_cast<TextureCube*>(texture)->GetRenderSurface(face);
    return nullptr;
}

// Null stands for the backbuffer, which brings its own depth buffer. A depth buffer linked to the
// surface comes before one from the renderer, which is asked for in the surface's exact size.
RenderSurface* View::GetDepthStencil(RenderSurface* renderTarget)
{
    if (!renderTarget)
        return nullptr;
    RenderSurface* linked = renderTarget->GetLinkedDepthStencil();
    if (linked)
        return linked;
    return renderer_->GetDepthStencil(renderTarget->GetWidth(), renderTarget->GetHeight());
}

// Draws one full-screen pass with the command's shaders. Parameters go from general to specific:
// time and camera, buffer sizes, named targets, and the command's own last, so that these win over
// others of the same name. With either shader name empty nothing is drawn.
void View::RenderQuad(RenderPathCommand& command)
{
    if (command.vertexShaderName_.Empty() || command.pixelShaderName_.Empty())
        return;

    ShaderVariation* vs = graphics_->GetShader(VS, command.vertexShaderName_, command.vertexShaderDefines_ + " QUAD");
    ShaderVariation* ps = graphics_->GetShader(PS, command.pixelShaderName_, command.pixelShaderDefines_ + " QUAD");
    // A shader that is not there is not asked for again.
    if (!vs)
        command.vertexShaderName_.Clear();
    if (!ps)
        command.pixelShaderName_.Clear();
    graphics_->SetShaders(vs, ps);

    SetGlobalShaderParameters();
    SetCameraShaderParameters(camera_);
    // Commands see the screen buffers and viewport textures as the size of the viewport they draw.
    const IntRect& viewport = graphics_->GetViewport();
    IntVector2 viewSize(viewport.Width(), viewport.Height());
    SetGBufferShaderParameters(viewSize, IntRect(0, 0, viewSize.x_, viewSize.y_));

    for (const RenderTargetInfo& info : renderPath_->renderTargets_)
    {
        if (!info.enabled_)
            continue;
        HashMap<StringHash, Texture*>::ConstIterator target = renderTargets_.Find(StringHash(info.name_));
        if (target == renderTargets_.End() || !target->second_)
            continue;
        Texture* texture = target->second_;
        float width = (float)texture->GetWidth();
        float height = (float)texture->GetHeight();
        const Vector2& pixelUVOffset = Graphics::pixelUVOffset;
        // The parameter names are built from the target's name: a 512 by 256 target called blur
        // sends blurInvSize as 1/512, 1/256, along with blurOffsets.
        graphics_->SetShaderParameter(info.name_ + "InvSize", Vector2(1.0f / width, 1.0f / height));
        graphics_->SetShaderParameter(info.name_ + "Offsets",
                                      Vector2(pixelUVOffset.x_ / width, pixelUVOffset.y_ / height));
    }

    for (HashMap<StringHash, Variant>::ConstIterator i = command.shaderParameters_.Begin();
         i != command.shaderParameters_.End(); ++i)
        graphics_->SetShaderParameter(i->first_, i->second_);

    graphics_->SetBlendMode(command.blendMode_);
    // Every pixel is drawn whatever depth it holds, and the depth itself is kept for later
    // commands.
    graphics_->SetDepthTest(CMP_ALWAYS);
    graphics_->SetDepthWrite(false);
    graphics_->SetFillMode(FILL_SOLID);
    graphics_->SetClipPlane(false, Plane::UP, Matrix3x4::IDENTITY, Matrix4::IDENTITY);
    graphics_->SetScissorTest(false);
    graphics_->SetStencilTest(false);

    DrawFullscreenQuad(false);
}

// With setIdentityProjection, or without a camera, the quad's vertices go to clip space as they
// are, and the camera's vertical flip, if there is one, is applied by hand. Otherwise the
// view-projection sent by SetCameraShaderParameters stays in force and the model transform fits
// the quad to that camera.
void View::DrawFullscreenQuad(bool setIdentityProjection)
{
    Geometry* geometry = renderer_->GetQuadGeometry();
    if (!camera_ || setIdentityProjection)
    {
        Matrix4 projection = Matrix4::IDENTITY;
        if (camera_ && camera_->GetFlipVertical())
            projection.m11_ = -1.0f;
        graphics_->SetShaderParameter(VSP_MODEL, Matrix3x4::IDENTITY);
        graphics_->SetShaderParameter(VSP_VIEWPROJ, projection);
    }
    else
        graphics_->SetShaderParameter(VSP_MODEL, Light::GetFullscreenQuadTransform(camera_));

    graphics_->SetCullMode(CULL_NONE);
    // The transforms were just set by hand, so what is remembered about their sources no longer
    // holds.
    graphics_->ClearTransformSources();
    if (geometry)
        geometry->Draw(graphics_);
}

// Copies a texture by drawing a quad, which replaces targets, viewport, shaders and render state.
// In the command loop it therefore runs before the command binds its own targets. A null
// destination is the backbuffer, and a null source copies nothing.
void View::BlitFramebuffer(Texture* source, RenderSurface* destination, bool depthWrite)
{
    if (!source)
        return;

    IntVector2 srcSize(source->GetWidth(), source->GetHeight());
    IntVector2 destSize = destination ? IntVector2(destination->GetWidth(), destination->GetHeight())
                                      : IntVector2(graphics_->GetWidth(), graphics_->GetHeight());
    // On either side viewRect_ applies only to the view's destination, which may be larger than
    // the view; screen buffers are read and filled whole.
    IntRect srcRect = GetRenderSurfaceFromTexture(source) == renderTarget_ ? viewRect_
                                                                           : IntRect(0, 0, srcSize.x_, srcSize.y_);
    IntRect destRect = destination == renderTarget_ ? viewRect_ : IntRect(0, 0, destSize.x_, destSize.y_);

    graphics_->SetBlendMode(BLEND_REPLACE);
    graphics_->SetDepthTest(CMP_ALWAYS);
    graphics_->SetDepthWrite(depthWrite);
    graphics_->SetFillMode(FILL_SOLID);
    graphics_->SetClipPlane(false, Plane::UP, Matrix3x4::IDENTITY, Matrix4::IDENTITY);
    graphics_->SetScissorTest(false);
    graphics_->SetStencilTest(false);
    graphics_->SetRenderTarget(0, destination);
    for (unsigned i = 1; i < MAX_RENDERTARGETS; ++i)
        graphics_->SetRenderTarget(i, (RenderSurface*)nullptr);
    graphics_->SetDepthStencil(GetDepthStencil(destination));
    graphics_->SetViewport(destRect);

    // A local static, so the name is not built again for each copy.
    static const String shaderName("CopyFramebuffer");
    graphics_->SetShaders(graphics_->GetShader(VS, shaderName), graphics_->GetShader(PS, shaderName));
    SetGBufferShaderParameters(srcSize, srcRect);
    graphics_->SetTexture(TU_DIFFUSE, source);
    DrawFullscreenQuad(true);
}

// Sets the state for one light volume so that it covers the lit pixels whether the camera is
// outside or inside it. Volumes add to the picture, or subtract from it for negative lights, so
// they must leave depth unwritten for the volumes after them.
void View::SetupLightVolumeBatch(Batch& batch)
{
    Light* light = batch.lightQueue_->light_;
    Vector3 cameraPos = camera_->GetNode()->GetWorldPosition();

    graphics_->SetBlendMode(light->IsNegative() ? BLEND_SUBTRACT : BLEND_ADD);
    graphics_->SetDepthBias(0.0f, 0.0f);
    graphics_->SetDepthWrite(false);
    graphics_->SetFillMode(FILL_SOLID);
    graphics_->SetClipPlane(false, Plane::UP, Matrix3x4::IDENTITY, Matrix4::IDENTITY);

    if (light->GetLightType() == LIGHT_DIRECTIONAL)
    {
        // A full-screen quad over the far plane.
        batch.worldTransform_ = &light->GetVolumeTransform(camera_);
        graphics_->SetCullMode(CULL_NONE);
        graphics_->SetDepthTest(CMP_ALWAYS);
    }
    else
    {
        // A point light counts as a sphere of 1.25 times its range. With range 10 and near clip
        // 0.1, a camera 12 away gives 0, which is below 0.2, and back faces are drawn; at 13 the
        // distance is 0.5 and front faces are drawn.
        float lightDist;
        if (light->GetLightType() == LIGHT_POINT)
            lightDist = Max((cameraPos - light->GetNode()->GetWorldPosition()).Length() - light->GetRange() * 1.25f,
                            0.0f);
        else
        {
            // The largest distance by which the camera lies outside one of the planes, whose
            // distances are negative on the outer side. Inside all of them it stays 0.
            lightDist = 0.0f;
            Frustum frustum = light->GetFrustum();
            for (const Plane& plane : frustum.planes_)
                lightDist = Max(lightDist, -plane.Distance(cameraPos));
        }
        // From inside (or nearly) the front faces are clipped away: draw the back faces behind the geometry.
        if (lightDist < camera_->GetNearClip() * 2.0f)
        {
            renderer_->SetCullMode(CULL_CW, camera_);
            graphics_->SetDepthTest(CMP_GREATER);
        }
        else
        {
            // From outside, front faces hidden by nearer geometry fail the depth test, so pixels
            // where the volume is covered are not shaded.
            renderer_->SetCullMode(CULL_CCW, camera_);
            graphics_->SetDepthTest(CMP_LESSEQUAL);
        }
    }

    graphics_->SetScissorTest(false);
    // With reference 0 and the light mask as compare mask, a pixel passes if its stencil value
    // shares a bit with the light. For mask 0x2 a stencil of 0x3 leaves 0x2 and is lit, while 0x1
    // leaves 0 and is not.
    if (!noStencil_)
        graphics_->SetStencilTest(true, CMP_NOTEQUAL, OP_KEEP, OP_KEEP, OP_KEEP, 0, light->GetLightMask());
    else
        graphics_->SetStencilTest(false);
}

// Fills one light's shadow map: the map is cleared once as a whole, then each split draws its
// casters into its own tile. Targets and viewport stay changed afterwards, so the caller binds its
// own again.
void View::RenderShadowMap(const LightBatchQueue& queue)
{
    Texture2D* shadowMap = queue.shadowMap_;
    // The map may still be bound from lighting with it earlier, and drawing into a texture that is
    // also bound for sampling is undefined.
    graphics_->SetTexture(TU_SHADOWMAP, nullptr);
    graphics_->SetFillMode(FILL_SOLID);
    graphics_->SetClipPlane(false, Plane::UP, Matrix3x4::IDENTITY, Matrix4::IDENTITY);
    graphics_->SetStencilTest(false);

    Light* light = queue.light_;
    float constantBias = light->GetShadowBias().constantBias_;
    float slopeScaledBias = light->GetShadowBias().slopeScaledBias_;
    IntRect wholeMap(0, 0, shadowMap->GetWidth(), shadowMap->GetHeight());
    if (shadowMap->GetUsage() == TEXTURE_DEPTHSTENCIL)
    {
        graphics_->SetColorWrite(false);
        graphics_->SetDepthStencil(shadowMap);
        graphics_->SetRenderTarget(0, shadowMap->GetRenderSurface()->GetLinkedRenderTarget());
        for (unsigned i = 1; i < MAX_RENDERTARGETS; ++i)
            graphics_->SetRenderTarget(i, (RenderSurface*)nullptr);
        graphics_->SetViewport(wholeMap);
        // Clearing all tiles at once also empties those of splits without casters, which are
        // skipped below; otherwise shadows drawn earlier would remain there.
        graphics_->Clear(CLEAR_DEPTH);
    }
    else
    {
        // A colour map (variance shadows) takes no bias.
        graphics_->SetColorWrite(true);
        graphics_->SetRenderTarget(0, shadowMap);
        for (unsigned i = 1; i < MAX_RENDERTARGETS; ++i)
            graphics_->SetRenderTarget(i, (RenderSurface*)nullptr);
        graphics_->SetDepthStencil(renderer_->GetDepthStencil(shadowMap->GetWidth(), shadowMap->GetHeight()));
        graphics_->SetViewport(wholeMap);
        // White is the far end of the depth range, so texels no caster touches give no shadow.
        graphics_->Clear(CLEAR_DEPTH | CLEAR_COLOR, Color::WHITE);
        constantBias = 0.0f;
        slopeScaledBias = 0.0f;
    }

    for (unsigned i = 0; i < queue.shadowSplits_.Size(); ++i)
    {
        const ShadowBatchQueue& split = queue.shadowSplits_[i];
        float multiplier = GetShadowBiasMultiplier(light, queue, i);
        // A texel of a wider cascade covers more ground, so it takes more bias to keep surfaces
        // from shadowing themselves.
        graphics_->SetDepthBias(multiplier * constantBias, multiplier * slopeScaledBias);
        if (!split.shadowBatches_.IsEmpty())
        {
            graphics_->SetViewport(split.shadowViewport_);
            split.shadowBatches_.Draw(this, split.shadowCamera_, false, false, true);
        }
    }

    // The filter runs once all tiles are drawn, as it works on the whole map. Its scale follows
    // the first tile's width: 1024 gives 1, 512 gives 0.5, and no splits give 0.
    renderer_->ApplyShadowMapFilter(this, shadowMap,
                                    queue.shadowSplits_.Empty()
                                        ? 0.0f
                                        : (float)queue.shadowSplits_[0].shadowViewport_.Width() / 1024.0f);
    // A depth map leaves colour writing off and the last split leaves its bias; both would spoil
    // the drawing that follows.
    graphics_->SetColorWrite(true);
    graphics_->SetDepthBias(0.0f, 0.0f);
}


}
