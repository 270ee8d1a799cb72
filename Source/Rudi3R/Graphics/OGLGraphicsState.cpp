// The device's cache of GL state: every setter compares with what it last set and calls GL only on a change.
// Also the texture unit names, clearing, the viewport and the default-framebuffer part of the render targets.

#include "Rudi3R/Graphics/Graphics.h"

#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/OGLGraphicsImpl.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"

namespace Rudi3R
{

namespace
{

// These tables are indexed directly by enum values, so each must keep the order of its enum. The
// blend tables have their length checked below; this one and the next two do not.
const GLenum glCmpFunc[] = {GL_ALWAYS, GL_EQUAL, GL_NOTEQUAL, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL};
const GLenum glFillMode[] = {GL_FILL, GL_LINE, GL_POINT};
const GLenum glStencilOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR_WRAP, GL_DECR_WRAP};
// Source factor, destination factor and equation are read at the same index. Index 3 gives source
// times its alpha plus destination times one minus that alpha: at alpha 0.25 the result is a
// quarter source and three quarters destination.
const GLenum glSrcBlend[] = {GL_ONE,       GL_ONE, GL_DST_COLOR,           GL_SRC_ALPHA, GL_SRC_ALPHA,
                             GL_ONE,       GL_ONE_MINUS_DST_ALPHA,         GL_ONE,       GL_SRC_ALPHA};
const GLenum glDestBlend[] = {GL_ZERO, GL_ONE,       GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA,
                              GL_DST_ALPHA, GL_ONE, GL_ONE};
const GLenum glBlendOp[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_ADD,
                            GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT};
static_assert(sizeof(glSrcBlend) / sizeof(glSrcBlend[0]) == MAX_BLENDMODES, "one factor per blend mode");
static_assert(sizeof(glDestBlend) / sizeof(glDestBlend[0]) == MAX_BLENDMODES, "one factor per blend mode");
static_assert(sizeof(glBlendOp) / sizeof(glBlendOp[0]) == MAX_BLENDMODES, "one equation per blend mode");

/// Brings GL to the values ResetCachedState leaves in the cache. A context outlives its device: a device started on
/// a context another device drew with finds that device's active texture unit, blending, masks, bias, stencil and
/// scissor still set, and its cache would skip exactly the calls that undo them. Only what differs is set, so a
/// fresh context gets no call.
void SetDefaultGLState(bool gl3)
{
    GLint value = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    if (value != GL_TEXTURE0)
        glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    if (value)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (gl3)
    {
        glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &value);
        if (value)
            glBindBuffer(GL_UNIFORM_BUFFER, 0);
        if (glIsEnabled(GL_FRAMEBUFFER_SRGB))
            glDisable(GL_FRAMEBUFFER_SRGB);
    }

    // Blend factors and the polygon offset are set whenever these are turned on; only the switches matter.
    for (GLenum cap : {GL_BLEND, GL_POLYGON_OFFSET_FILL, GL_SCISSOR_TEST, GL_STENCIL_TEST})
    {
        if (glIsEnabled(cap))
            glDisable(cap);
    }
    // Starts at the wanted values, so a query that writes nothing leads to no call.
    GLint mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetIntegerv(GL_COLOR_WRITEMASK, mask);
    if (!mask[0] || !mask[1] || !mask[2] || !mask[3])
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // The stencil function and operations are set on a change from the cached values only. GL keeps the masks to
    // the stencil buffer's 8 bits on some drivers.
    GLint func = GL_ALWAYS, ref = 0, compareMask = -1, writeMask = -1;
    glGetIntegerv(GL_STENCIL_FUNC, &func);
    glGetIntegerv(GL_STENCIL_REF, &ref);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &compareMask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &writeMask);
    // Only the low 8 bits of the mask are compared: 255 and -1 both count as full, 0x7f does not.
    if (func != GL_ALWAYS || ref != 0 || (compareMask & 0xff) != 0xff)
        glStencilFunc(GL_ALWAYS, 0, 0xffffffffu);
    if ((writeMask & 0xff) != 0xff)
        glStencilMask(0xffffffffu);
    GLint fail = GL_KEEP, zFail = GL_KEEP, pass = GL_KEEP;
    glGetIntegerv(GL_STENCIL_FAIL, &fail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &zFail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &pass);
    if (fail != GL_KEEP || zFail != GL_KEEP || pass != GL_KEEP)
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

// Sampler names in insertion order; units 6 and 7 have none.
const struct
{
    const char* name;
    TextureUnit unit;
} samplerNames[] = {
    {"DiffMap", TU_DIFFUSE},
    {"DiffCubeMap", TU_DIFFUSE},
    {"AlbedoBuffer", TU_ALBEDOBUFFER},
    {"NormalMap", TU_NORMAL},
    {"NormalBuffer", TU_NORMALBUFFER},
    {"SpecMap", TU_SPECULAR},
    {"EmissiveMap", TU_EMISSIVE},
    {"EnvMap", TU_ENVIRONMENT},
    {"EnvCubeMap", TU_ENVIRONMENT},
    {"LightRampMap", TU_LIGHTRAMP},
    {"LightSpotMap", TU_LIGHTSHAPE},
    {"LightCubeMap", TU_LIGHTSHAPE},
    {"ShadowMap", TU_SHADOWMAP},
    {"VolumeMap", TU_VOLUMEMAP},
    {"FaceSelectCubeMap", TU_FACESELECT},
    {"IndirectionCubeMap", TU_INDIRECTION},
    {"DepthBuffer", TU_DEPTHBUFFER},
    {"LightBuffer", TU_LIGHTBUFFER},
    {"ZoneCubeMap", TU_ZONE},
    {"ZoneVolumeMap", TU_ZONE},
};

}

// Puts the cache back to known values and forgets its plain pointers to buffers, textures, shaders
// and targets without releasing those objects. With a context it then goes on to GL; without one
// only the cache changes.
void Graphics::ResetCachedState()
{
    for (VertexBuffer*& buffer : vertexBuffers_)
        buffer = nullptr;
    for (unsigned i = 0; i < MAX_TEXTURE_UNITS; ++i)
    {
        textures_[i] = nullptr;
        impl_->textureTypes_[i] = 0;
    }
    for (RenderSurface*& target : renderTargets_)
        target = nullptr;
    depthStencil_ = nullptr;
    indexBuffer_ = nullptr;
    vertexShader_ = nullptr;
    pixelShader_ = nullptr;
    impl_->shaderProgram_ = nullptr;

    viewport_ = IntRect(0, 0, 0, 0);
    textureAnisotropy_ = 1;
    blendMode_ = BLEND_REPLACE;
    colorWrite_ = true;
    cullMode_ = CULL_NONE;
    constantDepthBias_ = 0.0f;
    slopeScaledDepthBias_ = 0.0f;
    depthTestMode_ = CMP_ALWAYS;
    depthWrite_ = false;
    fillMode_ = FILL_SOLID;
    scissorRect_ = IntRect::ZERO;
    scissorTest_ = false;
    stencilTestMode_ = CMP_ALWAYS;
    stencilPass_ = OP_KEEP;
    stencilFail_ = OP_KEEP;
    stencilZFail_ = OP_KEEP;
    stencilRef_ = 0;
    stencilCompareMask_ = 0xffffffff;
    stencilWriteMask_ = 0xffffffff;
    stencilTest_ = false;
    useClipPlane_ = false;

    impl_->activeTexture_ = 0;
    impl_->enabledVertexAttributes_ = 0;
    impl_->usedVertexAttributes_ = 0;
    impl_->instancingVertexAttributes_ = 0;
    impl_->lastInstanceOffset_ = 0;
    impl_->boundVBO_ = 0;
    impl_->boundUBO_ = 0;
    impl_->boundFBO_ = impl_->systemFBO_;
    impl_->sRGBWrite_ = false;

    if (impl_->context_)
    {
        SetDefaultGLState(gl3Support);
        // The cache now holds values GL does not: these always reach it.
        glEnable(GL_DEPTH_TEST);
        SetCullMode(CULL_CCW);
        SetDepthTest(CMP_LESSEQUAL);
        SetDepthWrite(true);
    }

    // With no buffer recorded in the slots, the next program SetShaders makes current has its
    // buffers bound again.
    for (ConstantBuffer*& buffer : impl_->constantBuffers_)
        buffer = nullptr;
    impl_->dirtyConstantBuffers_.Clear();
}

void Graphics::SetTextureUnitMappings()
{
    for (const auto& entry : samplerNames)
        textureUnits_[entry.name] = entry.unit;
}

// MAX_TEXTURE_UNITS stands for an unknown name. It is one past the last valid index, so test for
// it before indexing an array.
TextureUnit Graphics::GetTextureUnit(const String& name)
{
    HashMap<String, TextureUnit>::Iterator i = textureUnits_.Find(name);
    return i != textureUnits_.End() ? i->second_ : MAX_TEXTURE_UNITS;
}

// Searches the map by value. Two names can share a unit, as DiffMap and DiffCubeMap do, and the
// one met first is returned. A unit without a name gives the empty string.
const String& Graphics::GetTextureUnitName(TextureUnit unit)
{
    for (HashMap<String, TextureUnit>::Iterator i = textureUnits_.Begin(); i != textureUnits_.End(); ++i)
    {
        if (i->second_ == unit)
            return i->first_;
    }
    return String::EMPTY;
}

// Without a context this returns before the cache is touched, so the cache does not claim a mode
// GL never got. Replace just switches blending off and leaves the factors behind; each change to
// another mode sets factors and equation anew.
void Graphics::SetBlendMode(BlendMode mode)
{
    if (mode == blendMode_ || !impl_->context_)
        return;
    if (mode == BLEND_REPLACE)
        glDisable(GL_BLEND);
    else
    {
        glEnable(GL_BLEND);
        glBlendFunc(glSrcBlend[mode], glDestBlend[mode]);
        glBlendEquation(glBlendOp[mode]);
    }
    blendMode_ = mode;
}

void Graphics::SetColorWrite(bool enable)
{
    if (enable == colorWrite_ || !impl_->context_)
        return;
    GLboolean value = enable ? GL_TRUE : GL_FALSE;
    glColorMask(value, value, value, value);
    colorWrite_ = enable;
}

void Graphics::SetCullMode(CullMode mode)
{
    if (mode == cullMode_ || !impl_->context_)
        return;
    if (mode == CULL_NONE)
        glDisable(GL_CULL_FACE);
    else
    {
        glEnable(GL_CULL_FACE);
        // With GL's default winding a counter-clockwise triangle is a front face, so culling
        // counter-clockwise means culling GL_FRONT.
        glCullFace(mode == CULL_CCW ? GL_FRONT : GL_BACK);
    }
    cullMode_ = mode;
}

// Only a non-zero slope bias turns the polygon offset on. A change of the constant bias alone
// still runs through here, because the camera source must be dropped for it.
void Graphics::SetDepthBias(float constantBias, float slopeScaledBias)
{
    if ((constantBias == constantDepthBias_ && slopeScaledBias == slopeScaledDepthBias_) || !impl_->context_)
        return;
    if (slopeScaledBias != 0.0f)
    {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // The factor is the slope bias plus 1, so 0.5 gives 1.5. The units stay 0, as the constant
        // part is not applied here.
        glPolygonOffset(slopeScaledBias + 1.0f, 0.0f);
    }
    else
        glDisable(GL_POLYGON_OFFSET_FILL);
    // The constant bias reaches the GPU through the camera's projection, not through GL: the camera group goes again.
    ClearParameterSource(SP_CAMERA);
    constantDepthBias_ = constantBias;
    slopeScaledDepthBias_ = slopeScaledBias;
}

void Graphics::SetDepthTest(CompareMode mode)
{
    if (mode == depthTestMode_ || !impl_->context_)
        return;
    glDepthFunc(glCmpFunc[mode]);
    depthTestMode_ = mode;
}

void Graphics::SetDepthWrite(bool enable)
{
    if (enable == depthWrite_ || !impl_->context_)
        return;
    glDepthMask(enable ? GL_TRUE : GL_FALSE);
    depthWrite_ = enable;
}

void Graphics::SetFillMode(FillMode mode)
{
    if (mode == fillMode_ || !impl_->context_)
        return;
    glPolygonMode(GL_FRONT_AND_BACK, glFillMode[mode]);
    fillMode_ = mode;
}

// The switch, the function, the write mask and the operations are compared separately. Function,
// reference and compare mask share one GL call, so a change in one sends all three.
void Graphics::SetStencilTest(bool enable, CompareMode mode, StencilOp pass, StencilOp fail, StencilOp zFail,
                              unsigned stencilRef, unsigned compareMask, unsigned writeMask)
{
    if (!impl_->context_)
        return;
    if (enable != stencilTest_)
    {
        if (enable)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        stencilTest_ = enable;
    }
    // With the test off the remaining arguments are dropped, not cached. The cache goes on
    // describing what was last sent, and the next enabling call compares with that.
    if (!enable)
        return;
    if (mode != stencilTestMode_ || stencilRef != stencilRef_ || compareMask != stencilCompareMask_)
    {
        glStencilFunc(glCmpFunc[mode], (GLint)stencilRef, compareMask);
        stencilTestMode_ = mode;
        stencilRef_ = stencilRef;
        stencilCompareMask_ = compareMask;
    }
    if (writeMask != stencilWriteMask_)
    {
        glStencilMask(writeMask);
        stencilWriteMask_ = writeMask;
    }
    if (pass != stencilPass_ || fail != stencilFail_ || zFail != stencilZFail_)
    {
        // GL takes the operations as stencil fail, depth fail, pass, which is not the order of
        // this method's parameters.
        glStencilOp(glStencilOps[fail], glStencilOps[zFail], glStencilOps[pass]);
        stencilPass_ = pass;
        stencilFail_ = fail;
        stencilZFail_ = zFail;
    }
}

// Takes a rectangle from -1 to 1 with y up and turns it into target pixels with y down, placed
// within the current viewport. Set the viewport first: the result depends on it, and SetViewport
// switches the scissor test off.
void Graphics::SetScissorTest(bool enable, const Rect& rect, bool borderInclusive)
{
    if (!impl_->context_)
        return;
    if (rect.min_.x_ <= 0.0f && rect.min_.y_ <= 0.0f && rect.max_.x_ >= 1.0f && rect.max_.y_ >= 1.0f)
        enable = false;
    if (!enable)
    {
        ApplyScissor(false, IntRect::ZERO);
        return;
    }
    IntVector2 size = GetRenderTargetDimensions();
    int viewWidth = viewport_.Width();
    int viewHeight = viewport_.Height();
    int expand = borderInclusive ? 1 : 0;
    IntRect intRect;
    // For an 800 by 600 viewport at 0, 0, x and y from -0.5 to 0.5 give columns 200 to 600 and
    // rows 150 to 450. With borderInclusive the right and bottom edges become 601 and 451. Left
    // and top stop at size - 1, so the corner stays on a pixel of the target.
    intRect.left_ = Clamp(viewport_.left_ + (int)((rect.min_.x_ + 1.0f) * 0.5f * viewWidth), 0, size.x_ - 1);
    intRect.top_ = Clamp(viewport_.top_ + (int)((-rect.max_.y_ + 1.0f) * 0.5f * viewHeight), 0, size.y_ - 1);
    intRect.right_ = Clamp(viewport_.left_ + (int)((rect.max_.x_ + 1.0f) * 0.5f * viewWidth) + expand, 0, size.x_);
    intRect.bottom_ = Clamp(viewport_.top_ + (int)((-rect.min_.y_ + 1.0f) * 0.5f * viewHeight) + expand, 0, size.y_);
    ApplyScissor(true, intRect);
}

// The rectangle is in pixels relative to the viewport's corner, not the target's. With the
// viewport at 100, 50, a rectangle starting at 10, 10 starts at 110, 60 in the target.
void Graphics::SetScissorTest(bool enable, const IntRect& rect)
{
    if (!impl_->context_)
        return;
    if (!enable)
    {
        ApplyScissor(false, IntRect::ZERO);
        return;
    }
    IntVector2 size = GetRenderTargetDimensions();
    IntRect intRect;
    intRect.left_ = Clamp(viewport_.left_ + rect.left_, 0, size.x_ - 1);
    intRect.top_ = Clamp(viewport_.top_ + rect.top_, 0, size.y_ - 1);
    intRect.right_ = Clamp(viewport_.left_ + rect.right_, 0, size.x_);
    intRect.bottom_ = Clamp(viewport_.top_ + rect.bottom_, 0, size.y_);
    ApplyScissor(true, intRect);
}

// Confines scissored output on the target to rect until ClearDrawBounds. ApplyScissor compares
// rect with rows already counted from the bottom, so rect must come in that order, unlike the
// viewport. While another target is current the bounds have no effect.
void Graphics::SetDrawBounds(RenderSurface* target, const IntRect& rect)
{
    boundsTarget_ = target;
    boundsRect_ = rect;
    // Every command sets its viewport, and with it the scissor, before it draws; this covers a draw before that.
    ApplyScissor(false, IntRect::ZERO);
}

void Graphics::ClearDrawBounds()
{
    if (!boundsTarget_)
        return;
    // Must be null before ApplyScissor runs, or the bounds would be applied once more.
    boundsTarget_ = nullptr;
    // What GL holds is the bounds' cut: the next request must be applied whatever the cache says.
    scissorRect_ = IntRect(-1, -1, -1, -1);
    scissorTest_ = true;
    ApplyScissor(false, IntRect::ZERO);
}

// Expects target pixels with rows counted from the top. While the bounds' target is current, the
// test stays on even for a request to disable it, and the rectangle is cut to the bounds.
// Otherwise this works as a cached setter.
void Graphics::ApplyScissor(bool enable, IntRect intRect)
{
    if (boundsTarget_ && GetRenderTarget(0) == boundsTarget_)
    {
        IntVector2 size = GetRenderTargetDimensions();
        IntRect cut(0, 0, size.x_, size.y_);
        // Rows are flipped here: in a target 600 high, rows 100 to 200 from the top become 400 to
        // 500 from the bottom. A disable request or an inverted rectangle starts from the whole
        // target instead.
        if (enable && intRect.right_ >= intRect.left_ && intRect.bottom_ >= intRect.top_)
            cut = IntRect(intRect.left_, size.y_ - intRect.bottom_, intRect.right_, size.y_ - intRect.top_);
        cut.left_ = Max(cut.left_, boundsRect_.left_);
        cut.top_ = Max(cut.top_, boundsRect_.top_);
        // Taking at least the left and top edge keeps the size from going negative, which
        // glScissor rejects. Rows 400 to 500 with bounds 0 to 450 leave 400 to 450; with bounds 0
        // to 300 they leave height 0, and no pixel passes.
        cut.right_ = Max(cut.left_, Min(cut.right_, boundsRect_.right_));
        cut.bottom_ = Max(cut.top_, Min(cut.bottom_, boundsRect_.bottom_));
        glScissor(cut.left_, cut.top_, cut.Width(), cut.Height());
        if (!scissorTest_)
            glEnable(GL_SCISSOR_TEST);
        scissorTest_ = true;
        // Cached as nothing a caller can ask for, so the first request after the bounds reaches GL.
        scissorRect_ = IntRect(-1, -1, -1, -1);
        return;
    }
    // An enabled rectangle is widened below to at least one pixel, so it never equals the zero
    // rectangle, and the first one after a disable is sent to GL again.
    if (!enable)
        scissorRect_ = IntRect::ZERO;
    else
    {
        if (intRect.right_ == intRect.left_)
            intRect.right_++;
        if (intRect.bottom_ == intRect.top_)
            intRect.bottom_++;
        // An empty rectangle turns the test off and keeps the stored one.
        if (intRect.right_ < intRect.left_ || intRect.bottom_ < intRect.top_)
            enable = false;
        else if (intRect != scissorRect_)
        {
            glScissor(intRect.left_, GetRenderTargetDimensions().y_ - intRect.bottom_, intRect.Width(),
                      intRect.Height());
            scissorRect_ = intRect;
        }
    }
    if (enable != scissorTest_)
    {
        if (enable)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        scissorTest_ = enable;
    }
}

// Clamps the rectangle to the target and stores it with rows counted from the top, the form the
// scissor methods build on. An earlier scissor is ended, as it was placed relative to the old
// viewport.
void Graphics::SetViewport(const IntRect& rect)
{
    if (!impl_->context_)
        return;
    // Pending changes are carried out first, so the viewport call comes after the switch to the
    // framebuffer it is meant for.
    PrepareDraw();
    IntVector2 size = GetRenderTargetDimensions();

    IntRect rectCopy = rect;
    // An empty or inverted rectangle grows to one pixel: 10 to 10 becomes 10 to 11. Clamping comes
    // afterwards, so a rectangle wholly outside the target still ends with size 0.
    if (rectCopy.right_ <= rectCopy.left_)
        rectCopy.right_ = rectCopy.left_ + 1;
    if (rectCopy.bottom_ <= rectCopy.top_)
        rectCopy.bottom_ = rectCopy.top_ + 1;
    rectCopy.left_ = Clamp(rectCopy.left_, 0, size.x_);
    rectCopy.top_ = Clamp(rectCopy.top_, 0, size.y_);
    rectCopy.right_ = Clamp(rectCopy.right_, 0, size.x_);
    rectCopy.bottom_ = Clamp(rectCopy.bottom_, 0, size.y_);

    // OpenGL counts rows from the bottom.
    glViewport(rectCopy.left_, size.y_ - rectCopy.bottom_, rectCopy.Width(), rectCopy.Height());
    viewport_ = rectCopy;
    SetScissorTest(false);
}

// Records the streams without calling GL. A change sets vertexBuffersDirty_, which PrepareDraw
// acts on later, so several changes in a row need one setup. Slots past the end of the list become
// null. A list that is too long is refused before anything is stored. The buffers are kept as
// plain pointers, so they must outlive their use here.
bool Graphics::SetVertexBuffers(const PODVector<VertexBuffer*>& buffers, unsigned instanceOffset)
{
    if (buffers.Size() > MAX_VERTEX_STREAMS)
    {
        RUDI3R_LOGERROR("Too many vertex buffers");
        return false;
    }
    if (instanceOffset != impl_->lastInstanceOffset_)
    {
        impl_->lastInstanceOffset_ = instanceOffset;
        impl_->vertexBuffersDirty_ = true;
    }
    for (unsigned i = 0; i < MAX_VERTEX_STREAMS; ++i)
    {
        VertexBuffer* buffer = i < buffers.Size() ? buffers[i] : nullptr;
        if (buffer != vertexBuffers_[i])
        {
            vertexBuffers_[i] = buffer;
            impl_->vertexBuffersDirty_ = true;
        }
    }
    return true;
}

bool Graphics::SetVertexBuffers(const Vector<SharedPtr<VertexBuffer>>& buffers, unsigned instanceOffset)
{
    PODVector<VertexBuffer*> raw;
    for (const SharedPtr<VertexBuffer>& buffer : buffers)
        raw.Push(buffer.Get());
    return SetVertexBuffers(raw, instanceOffset);
}

bool Graphics::SetVertexBuffer(VertexBuffer* buffer)
{
    PODVector<VertexBuffer*> buffers;
    buffers.Push(buffer);
    return SetVertexBuffers(buffers, 0);
}

void Graphics::SetIndexBuffer(IndexBuffer* buffer)
{
    if (buffer == indexBuffer_ || !impl_->context_)
        return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer ? buffer->GetGPUObjectName() : 0);
    indexBuffer_ = buffer;
}

// Zero is recorded but not bound. The next non-zero object then differs from the record, so it is
// bound even if GL still holds it.
void Graphics::SetVBO(unsigned object)
{
    if (object == impl_->boundVBO_ || !impl_->context_)
        return;
    if (object)
        glBindBuffer(GL_ARRAY_BUFFER, object);
    impl_->boundVBO_ = object;
}

// glClear obeys the write masks and the scissor but not the viewport. So the masks in the way are
// opened, the viewport is turned into a scissor, and the masks are put back afterwards. A scissor
// set by the caller is not restored: the test is off on return unless draw bounds apply.
void Graphics::Clear(unsigned flags, const Color& color, float depth, unsigned stencil)
{
    if (!impl_->context_)
        return;
    PrepareDraw();

    bool oldColorWrite = colorWrite_;
    bool oldDepthWrite = depthWrite_;
    if ((flags & CLEAR_COLOR) && !oldColorWrite)
        SetColorWrite(true);
    if ((flags & CLEAR_DEPTH) && !oldDepthWrite)
    {
        glDepthMask(GL_TRUE);
        depthWrite_ = true;
    }
    // stencilWriteMask_ keeps its value here, because the end of the function restores GL from it.
    if ((flags & CLEAR_STENCIL) && stencilWriteMask_ != 0xffffffff)
        glStencilMask(0xffffffff);

    GLbitfield glFlags = 0;
    if (flags & CLEAR_COLOR)
    {
        glClearColor(color.r_, color.g_, color.b_, color.a_);
        glFlags |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_DEPTH)
    {
        glClearDepth(depth);
        glFlags |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & CLEAR_STENCIL)
    {
        glClearStencil((GLint)stencil);
        glFlags |= GL_STENCIL_BUFFER_BIT;
    }

    // Only the viewport is cleared.
    IntVector2 viewSize = GetRenderTargetDimensions();
    // A viewport that covers the target needs no scissor. Otherwise the rectangle starts at 0, 0,
    // because SetScissorTest adds the viewport's corner itself.
    if (viewport_.left_ == 0 && viewport_.top_ == 0 && viewport_.right_ == viewSize.x_ &&
        viewport_.bottom_ == viewSize.y_)
        SetScissorTest(false);
    else
        SetScissorTest(true, IntRect(0, 0, viewport_.Width(), viewport_.Height()));

    glClear(glFlags);

    SetScissorTest(false);
    SetColorWrite(oldColorWrite);
    if (depthWrite_ != oldDepthWrite)
    {
        glDepthMask(oldDepthWrite ? GL_TRUE : GL_FALSE);
        depthWrite_ = oldDepthWrite;
    }
    if ((flags & CLEAR_STENCIL) && stencilWriteMask_ != 0xffffffff)
        glStencilMask(stencilWriteMask_);
}

// Does the work that setters have only marked: constant buffer writes, target changes and vertex
// streams. It must run before GL draws or clears; Clear and SetViewport call it themselves. With
// nothing pending it costs a few tests.
void Graphics::PrepareDraw()
{
    if (!impl_->context_)
        return;
    if (gl3Support)
        ApplyDirtyConstantBuffers();
    if (impl_->fboDirty_)
        PrepareFramebuffer();
    if (impl_->vertexBuffersDirty_)
        SetupVertexAttributes();
}

}
