// The device's side of shaders on OpenGL: finding variations, making a pair current (compiling and linking once),
// binding uniform blocks to the shared constant buffers, and writing parameters into buffers or uniforms.

#include "Rudi3R/Graphics/Graphics.h"

#include "Rudi3R/Graphics/ConstantBuffer.h"
#include "Rudi3R/Graphics/OGLGraphicsImpl.h"
#include "Rudi3R/Graphics/Shader.h"
#include "Rudi3R/Graphics/ShaderPrecache.h"
#include "Rudi3R/Graphics/ShaderProgram.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Matrix3.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace Rudi3R
{

ShaderVariation* Graphics::GetShader(ShaderType type, const String& name, const String& defines)
{
    return GetShader(type, name.CString(), defines.CString());
}

// Remembers only the last shader asked for. Repeated calls for one name, such as a vertex and then
// a pixel variation, go straight to lastShader_; another name goes through the resource cache and
// replaces it. The name is stored even when the load gave null, so a repeated miss can be told
// from a new name.
ShaderVariation* Graphics::GetShader(ShaderType type, const char* name, const char* defines)
{
    if (lastShaderName_ == name && lastShader_)
        return lastShader_->GetVariation(type, defines);

    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (!cache)
        return nullptr;
    String fullName = shaderPath_ + name + shaderExtension_;
    // A shader that failed to load is asked of the cache (and reported by it) only once.
    if (lastShaderName_ == name && !cache->Exists(fullName))
        return nullptr;
    lastShader_ = cache->GetResource<Shader>(fullName);
    lastShaderName_ = name;
    return lastShader_ ? lastShader_->GetVariation(type, defines) : nullptr;
}

// Makes the pair current. A shader without a GL object is compiled here and a pair not seen before
// is linked here. One unusable shader turns the whole pair off, since a program is made only from
// both.
void Graphics::SetShaders(ShaderVariation* vs, ShaderVariation* ps)
{
    // Compares the arguments as given. After a failed compile both members are null, so asking for
    // the same pair again does not stop here and runs through the checks below.
    if (vs == vertexShader_ && ps == pixelShader_)
        return;
    if (!impl_->context_)
        return;

    // Compiler output beside a missing GL name marks an earlier failed attempt: the shader is
    // dropped without a second compile or a second log line.
    if (vs && !vs->GetGPUObjectName())
    {
        if (!vs->GetCompilerOutput().Empty())
            vs = nullptr;
        else if (vs->Create())
            RUDI3R_LOGDEBUG("Compiled vertex shader " + vs->GetFullName());
        else
        {
            RUDI3R_LOGERROR("Failed to compile vertex shader " + vs->GetFullName() + ":\n" + vs->GetCompilerOutput());
            vs = nullptr;
        }
    }
    if (ps && !ps->GetGPUObjectName())
    {
        if (!ps->GetCompilerOutput().Empty())
            ps = nullptr;
        else if (ps->Create())
            RUDI3R_LOGDEBUG("Compiled pixel shader " + ps->GetFullName());
        else
        {
            RUDI3R_LOGERROR("Failed to compile pixel shader " + ps->GetFullName() + ":\n" + ps->GetCompilerOutput());
            ps = nullptr;
        }
    }

    if (vs && ps)
    {
        // Stored before the program is known to link, so a pair that fails to link stays recorded
        // and the next call with it returns at the top.
        vertexShader_ = vs;
        pixelShader_ = ps;
        Pair<ShaderVariation*, ShaderVariation*> key(vs, ps);
        HashMap<Pair<ShaderVariation*, ShaderVariation*>, SharedPtr<ShaderProgram>>::Iterator i =
            impl_->shaderPrograms_.Find(key);
        if (i != impl_->shaderPrograms_.End())
        {
            ShaderProgram* program = i->second_;
            glUseProgram(program->GetGPUObjectName());
            // A program named 0 counts as none: glUseProgram(0) leaves nothing in use, and the
            // null pointer makes the parameter setters return early.
            impl_->shaderProgram_ = program->GetGPUObjectName() ? program : nullptr;
        }
        else
        {
            SharedPtr<ShaderProgram> program(new ShaderProgram(this, vs, ps));
            // Stored whatever the outcome, so a pair that fails to link is not linked again.
            impl_->shaderPrograms_[key] = program;
            if (program->Link())
            {
                RUDI3R_LOGDEBUG("Linked vertex shader " + vs->GetFullName() + " and pixel shader " +
                                ps->GetFullName());
                impl_->shaderProgram_ = program;
            }
            else
            {
                RUDI3R_LOGERROR("Failed to link vertex shader " + vs->GetFullName() + " and pixel shader " +
                                ps->GetFullName() + ":\n" + program->GetLinkerOutput());
                glUseProgram(0);
                impl_->shaderProgram_ = nullptr;
            }
        }
    }
    else
    {
        glUseProgram(0);
        vertexShader_ = nullptr;
        pixelShader_ = nullptr;
        impl_->shaderProgram_ = nullptr;
    }

    if (gl3Support && impl_->shaderProgram_)
    {
        const SharedPtr<ConstantBuffer>* buffers = impl_->shaderProgram_->GetConstantBuffers();
        for (unsigned slot = 0; slot < MAX_CONSTANT_BUFFERS; ++slot)
        {
            ConstantBuffer* buffer = buffers[slot];
            if (buffer == impl_->constantBuffers_[slot])
                continue;
            unsigned object = buffer ? buffer->GetGPUObjectName() : 0;
            glBindBufferBase(GL_UNIFORM_BUFFER, slot, object);
            // Binding a buffer to a point also binds it to the generic uniform buffer target.
            impl_->boundUBO_ = object;
            impl_->constantBuffers_[slot] = buffer;
            // Slots past the group count wrap round to the same groups. The buffer now in the slot
            // need not hold what was last written for the group, so the remembered source is
            // dropped.
            ShaderProgram::ClearGlobalParameterSource((ShaderParameterGroup)(slot % MAX_SHADER_PARAMETER_GROUPS));
        }
        // Sent on each change of program, as the new program may not have the current plane. With
        // clipping off the plane is (0, 0, 0, 1): a point with w = 1 gets the distance 0 + 0 + 0 +
        // 1 = 1, positive wherever it lies.
        SetShaderParameter(VSP_CLIPPLANE, useClipPlane_ ? clipPlane_ : Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    }

    if (shaderPrecache_)
        shaderPrecache_->StoreShaders(vertexShader_, pixelShader_);

    if (impl_->shaderProgram_)
    {
        impl_->usedVertexAttributes_ = impl_->shaderProgram_->GetUsedVertexAttributes();
        impl_->vertexAttributes_ = &impl_->shaderProgram_->GetVertexAttributes();
    }
    else
    {
        impl_->usedVertexAttributes_ = 0;
        impl_->vertexAttributes_ = nullptr;
    }
    // Attribute locations belong to a program, so the streams must be matched again at the next
    // PrepareDraw even if the buffers stay the same.
    impl_->vertexBuffersDirty_ = true;
}

// The slash is needed because BeginDumpShaders appends its folder name directly: data becomes
// data/ and then data/shadercache/.
void Graphics::SetDataFolder(const String& dataFolder)
{
    dataFolder_ = AddTrailingSlash(dataFolder);
}

namespace
{

/// The path with its symbolic links resolved; empty when it does not exist.
String RealPath(const String& path)
{
    char* resolved = realpath(path.CString(), nullptr);
    if (!resolved)
        return String::EMPTY;
    String result(resolved);
    free(resolved);
    // The slash makes a prefix test stop at a folder boundary: cache/ is not a prefix of cache2/,
    // while cache would be.
    return AddTrailingSlash(result);
}

}

// Starts recording the pairs SetShaders stores. The name is checked twice, by ResolveFileName and
// then on disk through resolved folders. A refusal returns before the Reset, so a recording
// already running goes on.
void Graphics::BeginDumpShaders(const String& fileName)
{
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    String folder = dataFolder_.Empty() ? String::EMPTY : dataFolder_ + "shadercache/";
    String fullName = ShaderPrecache::ResolveFileName(folder, fileName);
    if (fullName.Empty() || !fileSystem)
    {
        RUDI3R_LOGERROR("Refused to dump shaders to " + fileName + ": only a name inside the shader cache folder is allowed");
        return;
    }
    // The name's folders are made inside the cache folder; a link among them must not lead out of it.
    String parent = GetPath(fullName);
    // The folder is made first because realpath fails on a path that does not exist. A folder that
    // cannot be made gives an empty string, which the test below refuses.
    String realFolder = fileSystem->CreateDir(folder) ? RealPath(folder) : String::EMPTY;
    String realParent = fileSystem->CreateDir(parent) ? RealPath(parent) : String::EMPTY;
    struct stat info;
    // lstat looks at the link itself, not at its target. It fails for a file that does not exist
    // yet, which counts as not linked, so a new file is accepted.
    bool linked = lstat(fullName.CString(), &info) == 0 && S_ISLNK(info.st_mode);
    if (realFolder.Empty() || !realParent.StartsWith(realFolder) || linked)
    {
        RUDI3R_LOGERROR("Refused to dump shaders to " + fileName + ": it leads out of the shader cache folder");
        return;
    }

    // The running recording saves first, so a new one on the same file reads what it stored.
    shaderPrecache_.Reset();
    shaderPrecache_ = new ShaderPrecache(context_, fullName, fileName);
}

void Graphics::EndDumpShaders()
{
    shaderPrecache_.Reset();
}

void Graphics::PrecacheShaders(Deserializer& source)
{
    ShaderPrecache::LoadShaders(this, source);
}

ShaderProgram* Graphics::GetShaderProgram() const
{
    return impl_->shaderProgram_;
}

namespace
{

// The parameter of the current program, or null.
const ShaderParameter* FindParameter(GraphicsImpl* impl, StringHash param)
{
    return impl->shaderProgram_ ? impl->shaderProgram_->GetParameter(param) : nullptr;
}

}

// IsDirty is asked before the write: a buffer already dirty is taken to be on the list, so ten
// writes between two draws give one entry. PrepareDraw later applies the list.
void Graphics::WriteToConstantBuffer(ConstantBuffer* buffer, unsigned offset, unsigned size, const void* data)
{
    if (!buffer->IsDirty())
        impl_->dirtyConstantBuffers_.Push(buffer);
    buffer->SetParameter(offset, size, data);
}

// A parameter lives either in a constant buffer, where location_ is a byte offset, or in a plain
// uniform, where it is a GL location. One the current program lacks is ignored, so callers need
// not ask first.
void Graphics::SetShaderParameter(StringHash param, const float* data, unsigned count)
{
    const ShaderParameter* info = FindParameter(impl_, param);
    if (!info)
        return;
    if (info->bufferPtr_)
    {
        WriteToConstantBuffer(info->bufferPtr_, (unsigned)info->location_, count * sizeof(float), data);
        return;
    }
    // The count is in floats but GL wants elements, so it is divided by the size of the type: 8
    // floats for a vec4 give 2 vectors. The division rounds down, so 3 floats for a vec4 give 0
    // and nothing is written.
    switch (info->glType_)
    {
    case GL_FLOAT:
        glUniform1fv(info->location_, count, data);
        break;
    case GL_FLOAT_VEC2:
        glUniform2fv(info->location_, count / 2, data);
        break;
    case GL_FLOAT_VEC3:
        glUniform3fv(info->location_, count / 3, data);
        break;
    case GL_FLOAT_VEC4:
        glUniform4fv(info->location_, count / 4, data);
        break;
    case GL_FLOAT_MAT3:
        glUniformMatrix3fv(info->location_, count / 9, GL_FALSE, data);
        break;
    case GL_FLOAT_MAT4:
        glUniformMatrix4fv(info->location_, count / 16, GL_FALSE, data);
        break;
    default:
        break;
    }
}

void Graphics::SetShaderParameter(StringHash param, float value)
{
    const ShaderParameter* info = FindParameter(impl_, param);
    if (!info)
        return;
    if (info->bufferPtr_)
        WriteToConstantBuffer(info->bufferPtr_, (unsigned)info->location_, sizeof(float), &value);
    else
        glUniform1fv(info->location_, 1, &value);
}

void Graphics::SetShaderParameter(StringHash param, bool value)
{
    const ShaderParameter* info = FindParameter(impl_, param);
    if (!info)
        return;
    if (info->bufferPtr_)
        WriteToConstantBuffer(info->bufferPtr_, (unsigned)info->location_, sizeof(bool), &value);
    else
        glUniform1i(info->location_, (int)value);
}

// The array form lets the uniform's type decide what is used: a vec4 takes all four values, a vec3
// gets 4 / 3 = 1 vector and leaves alpha out.
void Graphics::SetShaderParameter(StringHash param, const Color& color)
{
    SetShaderParameter(param, color.Data(), 4);
}

// Unlike the array form, this sends at most one vector to a plain uniform. A uniform with more
// components than were given keeps its old value: a Vector2 sent to a vec3 changes nothing.
void Graphics::SetVectorParameter(StringHash param, const float* data, unsigned components)
{
    const ShaderParameter* info = FindParameter(impl_, param);
    if (!info)
        return;
    if (info->bufferPtr_)
    {
        WriteToConstantBuffer(info->bufferPtr_, (unsigned)info->location_, components * sizeof(float), data);
        return;
    }
    // A uniform with fewer components takes the leading ones.
    switch (info->glType_)
    {
    case GL_FLOAT:
        glUniform1fv(info->location_, 1, data);
        break;
    case GL_FLOAT_VEC2:
        if (components >= 2)
            glUniform2fv(info->location_, 1, data);
        break;
    case GL_FLOAT_VEC3:
        if (components >= 3)
            glUniform3fv(info->location_, 1, data);
        break;
    case GL_FLOAT_VEC4:
        if (components >= 4)
            glUniform4fv(info->location_, 1, data);
        break;
    default:
        break;
    }
}

void Graphics::SetShaderParameter(StringHash param, const Vector2& vector)
{
    SetVectorParameter(param, vector.Data(), 2);
}

void Graphics::SetShaderParameter(StringHash param, const Vector3& vector)
{
    SetVectorParameter(param, vector.Data(), 3);
}

void Graphics::SetShaderParameter(StringHash param, const Vector4& vector)
{
    SetVectorParameter(param, vector.Data(), 4);
}

void Graphics::SetShaderParameter(StringHash param, const Matrix3& matrix)
{
    const ShaderParameter* info = FindParameter(impl_, param);
    if (!info)
        return;
    if (info->bufferPtr_)
    {
        if (!info->bufferPtr_->IsDirty())
            impl_->dirtyConstantBuffers_.Push(info->bufferPtr_);
        // Written as three vectors because in the std140 block layout each column of a mat3 starts
        // on a 16 byte boundary; nine floats copied in one piece would be packed at 12 byte steps.
        info->bufferPtr_->SetVector3ArrayParameter((unsigned)info->location_, 3, matrix.Data());
        return;
    }
    glUniformMatrix3fv(info->location_, 1, GL_FALSE, matrix.Data());
}

void Graphics::SetShaderParameter(StringHash param, const Matrix4& matrix)
{
    const ShaderParameter* info = FindParameter(impl_, param);
    if (!info)
        return;
    if (info->bufferPtr_)
        WriteToConstantBuffer(info->bufferPtr_, (unsigned)info->location_, sizeof(Matrix4), matrix.Data());
    else
        glUniformMatrix4fv(info->location_, 1, GL_FALSE, matrix.Data());
}

// The lookup here saves the conversion to a Matrix4 when the program has no such parameter; the
// Matrix4 overload looks it up again.
void Graphics::SetShaderParameter(StringHash param, const Matrix3x4& matrix)
{
    if (!FindParameter(impl_, param))
        return;
    SetShaderParameter(param, matrix.ToMatrix4());
}

// Picks the overload by the type stored in the variant. A type not listed is ignored without a log
// line.
void Graphics::SetShaderParameter(StringHash param, const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_BOOL:
        SetShaderParameter(param, value.GetBool());
        break;
    case VAR_FLOAT:
        SetShaderParameter(param, value.GetFloat());
        break;
    case VAR_VECTOR2:
        SetShaderParameter(param, value.GetVector2());
        break;
    case VAR_VECTOR3:
        SetShaderParameter(param, value.GetVector3());
        break;
    case VAR_VECTOR4:
        SetShaderParameter(param, value.GetVector4());
        break;
    case VAR_COLOR:
        SetShaderParameter(param, value.GetColor().Data(), 4);
        break;
    case VAR_MATRIX3:
        SetShaderParameter(param, value.GetMatrix3());
        break;
    case VAR_MATRIX3X4:
        SetShaderParameter(param, value.GetMatrix3x4());
        break;
    case VAR_MATRIX4:
        SetShaderParameter(param, value.GetMatrix4());
        break;
    case VAR_BUFFER:
    {
        const PODVector<unsigned char>& buffer = value.GetBuffer();
        // The bytes are read as whole floats: 18 bytes give 4 floats and the last 2 bytes are
        // dropped. Fewer than 4 bytes send nothing.
        if (buffer.Size() >= sizeof(float))
            SetShaderParameter(param, reinterpret_cast<const float*>(buffer.Buffer()), buffer.Size() / sizeof(float));
        break;
    }
    default:
        break;
    }
}

// Without a program the answer is false, so a caller can skip preparing data that has nowhere to
// go.
bool Graphics::NeedParameterUpdate(ShaderParameterGroup group, const void* source)
{
    return impl_->shaderProgram_ ? impl_->shaderProgram_->NeedParameterUpdate(group, source) : false;
}

void Graphics::ClearParameterSource(ShaderParameterGroup group)
{
    if (impl_->shaderProgram_)
        impl_->shaderProgram_->ClearParameterSource(group);
}

// Uses a static method of ShaderProgram, so unlike the single-group form it needs no current
// program.
void Graphics::ClearParameterSources()
{
    ShaderProgram::ClearParameterSources();
}

void Graphics::ClearTransformSources()
{
    if (impl_->shaderProgram_)
    {
        impl_->shaderProgram_->ClearParameterSource(SP_CAMERA);
        impl_->shaderProgram_->ClearParameterSource(SP_OBJECT);
    }
}

bool Graphics::HasShaderParameter(StringHash param)
{
    return impl_->shaderProgram_ && impl_->shaderProgram_->HasParameter(param);
}

bool Graphics::HasTextureUnit(TextureUnit unit)
{
    return impl_->shaderProgram_ && impl_->shaderProgram_->HasTextureUnit(unit);
}

// Erases the programs built with the variation on either side. The map's keys are plain addresses,
// so this must run before the variation's memory is reused: a new variation at the same address
// would find the old program.
void Graphics::CleanupShaderPrograms(ShaderVariation* variation)
{
    for (HashMap<Pair<ShaderVariation*, ShaderVariation*>, SharedPtr<ShaderProgram>>::Iterator i =
             impl_->shaderPrograms_.Begin();
         i != impl_->shaderPrograms_.End();)
    {
        if (i->first_.first_ == variation || i->first_.second_ == variation)
            i = impl_->shaderPrograms_.Erase(i);
        else
            ++i;
    }
    // The map held a reference to the program, so the plain pointer must not outlive the entry.
    if (vertexShader_ == variation || pixelShader_ == variation)
        impl_->shaderProgram_ = nullptr;
}

// Requests with the same index and size share one buffer, which lets SetShaders skip binds. The
// map keeps the reference; the caller gets a plain pointer. The type takes no part in the lookup,
// so blocks are kept apart by index and size alone.
ConstantBuffer* Graphics::GetOrCreateConstantBuffer(ShaderType type, unsigned index, unsigned size)
{
    // The index sits above the low 16 bits: index 2 with size 64 gives 131072 + 64 = 131136. Sizes
    // below 65536 stay clear of the index bits.
    unsigned key = (index << 16) | size;
    HashMap<unsigned, SharedPtr<ConstantBuffer>>::Iterator i = impl_->allConstantBuffers_.Find(key);
    if (i != impl_->allConstantBuffers_.End())
        return i->second_;
    SharedPtr<ConstantBuffer> buffer(new ConstantBuffer(context_));
    buffer->SetSize(size);
    impl_->allConstantBuffers_[key] = buffer;
    return buffer;
}

// Zero changes only the record and leaves GL's binding alone. The next non-zero object then
// differs from the record and is really bound.
void Graphics::SetUBO(unsigned object)
{
    if (object == impl_->boundUBO_ || !impl_->context_)
        return;
    if (object)
        glBindBuffer(GL_UNIFORM_BUFFER, object);
    impl_->boundUBO_ = object;
}

// The list is emptied after the pass, so the next write to a buffer that is no longer dirty enters
// it again.
void Graphics::ApplyDirtyConstantBuffers()
{
    for (ConstantBuffer* buffer : impl_->dirtyConstantBuffers_)
        buffer->Apply();
    impl_->dirtyConstantBuffers_.Clear();
}

}
