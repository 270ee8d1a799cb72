/*
 * Links a vertex and a pixel shader into a GL program and builds the tables needed to feed it:
 * vertex attribute locations, constant buffers, parameters and texture units. Link fills them by
 * asking GL for the active names and reading meaning from prefixes, group names and digits, and
 * Release empties them again. During drawing, NeedParameterUpdate tells whether a parameter group
 * must be written again. It compares sources with a static table shared by the programs for groups
 * in constant buffers, and with the program's own table for single uniforms.
 */
#include "Rudi3R/Graphics/ShaderProgram.h"

#include "Rudi3R/Graphics/ConstantBuffer.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/IO/Log.h"

#include "gl_loader.h"

namespace Rudi3R
{

namespace
{

// The position in this list is the group index, and Link takes the first name found in a block's
// name. Reordering the list would change the binding points.
const char* shaderParameterGroups[] = {"frame", "camera", "zone", "light", "material", "object", "custom"};
static_assert(sizeof(shaderParameterGroups) / sizeof(shaderParameterGroups[0]) == MAX_SHADER_PARAMETER_GROUPS,
              "one name per group");

const unsigned MAX_NAME_LENGTH = 256;

// The first run of digits in the name, or all bits set when there is none.
unsigned NumberPostfix(const String& name)
{
    for (unsigned i = 0; i < name.Length(); ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            continue;
        // Here end stops one past the last digit. For "ab12c3", i is 2 and end is 4, so the result
        // is 12 and the later 3 is ignored.
        unsigned end = i;
        while (end < name.Length() && name[end] >= '0' && name[end] <= '9')
            ++end;
        return ToUInt(name.Substring(i, end - i));
    }
    return 0xffffffff;
}

}

// Marks an entry as having no source yet. It differs from null so that a null source can be
// recorded like another one.
const void* const ShaderProgram::unsetSource = (const void*)(uintptr_t)0xffffffffu;
const void* ShaderProgram::globalParameterSources[MAX_SHADER_PARAMETER_GROUPS] = {};
unsigned ShaderProgram::globalFrameNumber = 0;

// Only stores the shaders and marks the sources as unset; no GL object exists until Link succeeds.
ShaderProgram::ShaderProgram(Graphics* graphics, ShaderVariation* vertexShader, ShaderVariation* pixelShader)
    : GPUObject(graphics), vertexShader_(vertexShader), pixelShader_(pixelShader), usedVertexAttributes_(0),
      frameNumber_(0)
{
    for (bool& used : useTextureUnits_)
        used = false;
    for (const void*& source : parameterSources_)
        source = unsetSource;
}

ShaderProgram::~ShaderProgram()
{
    if (object_)
        Release();
}

ShaderVariation* ShaderProgram::GetVertexShader() const
{
    return vertexShader_;
}

ShaderVariation* ShaderProgram::GetPixelShader() const
{
    return pixelShader_;
}

const ShaderParameter* ShaderProgram::GetParameter(StringHash param) const
{
    HashMap<StringHash, ShaderParameter>::ConstIterator i = parameters_.Find(param);
    return i != parameters_.End() ? &i->second_ : nullptr;
}

void ShaderProgram::OnDeviceLost()
{
    GPUObject::OnDeviceLost();
    Graphics* graphics = GetGraphics();
    // The device must not keep a program as current once its GL object is gone.
    if (graphics && graphics->GetShaderProgram() == this)
        graphics->SetShaders(nullptr, nullptr);
    linkerOutput_.Clear();
}

void ShaderProgram::Release()
{
    Graphics* graphics = GetGraphics();
    if (!object_ || !graphics)
        return;
    if (!graphics->IsDeviceLost())
    {
        // The program is taken out of use first, since GL only marks a current program for
        // deletion and keeps it until it is no longer in use.
        if (graphics->GetShaderProgram() == this)
            graphics->SetShaders(nullptr, nullptr);
        glDeleteProgram(object_);
    }
    object_ = 0;
    linkerOutput_.Clear();
    parameters_.Clear();
    vertexAttributes_.Clear();
    usedVertexAttributes_ = 0;
    for (bool& used : useTextureUnits_)
        used = false;
    for (SharedPtr<ConstantBuffer>& buffer : constantBuffers_)
        buffer.Reset();
}

// Release runs first, so linking again starts from empty tables. On failure it returns false with
// no program object left. When GL reported the failure, linkerOutput_ holds the reason; when a
// shader or the device is unavailable, it returns before any text is set.
bool ShaderProgram::Link()
{
    Release();
    ShaderVariation* vs = vertexShader_;
    ShaderVariation* ps = pixelShader_;
    Graphics* graphics = GetGraphics();
    if (!vs || !ps || !vs->GetGPUObjectName() || !ps->GetGPUObjectName() || !graphics)
        return false;

    object_ = glCreateProgram();
    if (!object_)
    {
        linkerOutput_ = "Could not create shader program";
        return false;
    }
    glAttachShader(object_, vs->GetGPUObjectName());
    glAttachShader(object_, ps->GetGPUObjectName());
    glLinkProgram(object_);
    GLint linked = 0;
    glGetProgramiv(object_, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        GLint length = 0;
        glGetProgramiv(object_, GL_INFO_LOG_LENGTH, &length);
        linkerOutput_.Resize(length > 0 ? (unsigned)length : 0);
        if (length > 0)
        {
            GLsizei written = 0;
            glGetProgramInfoLog(object_, length, &written, &linkerOutput_[0]);
            // The reported length includes the closing null and the written count does not, so
            // this trims it: a length of 51 normally leaves 50 characters.
            linkerOutput_.Resize((unsigned)(written > 0 ? written : 0));
        }
        // A driver may fail without a log, and callers still get some text.
        if (linkerOutput_.Empty())
            linkerOutput_ = "Link failed";
        glDeleteProgram(object_);
        object_ = 0;
        return false;
    }
    linkerOutput_.Clear();
    // glUniform1iv below writes to the program in use, so this has to come before the samplers are
    // assigned. The program stays in use when Link returns.
    glUseProgram(object_);

    char nameBuffer[MAX_NAME_LENGTH];
    GLsizei nameLength = 0;
    GLint elementCount = 0;
    GLenum type = 0;
    String programName = vs->GetFullName() + " " + ps->GetFullName();

    GLint attributeCount = 0;
    glGetProgramiv(object_, GL_ACTIVE_ATTRIBUTES, &attributeCount);
    for (GLint i = 0; i < attributeCount; ++i)
    {
        glGetActiveAttrib(object_, (GLuint)i, MAX_NAME_LENGTH, &nameLength, &elementCount, &type, nameBuffer);
        String name(nameBuffer, (unsigned)Clamp(nameLength, 0, (GLsizei)MAX_NAME_LENGTH - 1));
        // From the last name down, so BINORMAL is found before NORMAL.
        int semantic = -1;
        for (int j = MAX_VERTEX_ELEMENT_SEMANTICS - 1; j >= 0; --j)
        {
            if (name.Contains(ShaderVariation::elementSemanticNames[j], false))
            {
                semantic = j;
                break;
            }
        }
        if (semantic < 0)
        {
            RUDI3R_LOGWARNING("Found vertex attribute " + name + " with no known semantic in shader program " +
                              programName);
            continue;
        }
        unsigned index = NumberPostfix(name);
        unsigned char semanticIndex = index == 0xffffffff ? 0 : (unsigned char)index;
        GLint location = glGetAttribLocation(object_, name.CString());
        // The location must fit a bit of the 32-bit usedVertexAttributes_ mask. Built-in inputs
        // report -1 and are left out too.
        if (location < 0 || location >= 32)
            continue;
        // The key holds the semantic in the low 16 bits and its index above them: semantic 3 with
        // index 1 gives 65539. A name without digits counts as index 0.
        vertexAttributes_[(unsigned)semantic | ((unsigned)semanticIndex << 16)] = (unsigned)location;
        usedVertexAttributes_ |= 1u << location;
    }

    // Binding point of each block this link accepted.
    HashMap<int, unsigned> blockToBinding;
    if (Graphics::GetGL3Support())
    {
        GLint blockCount = 0;
        glGetProgramiv(object_, GL_ACTIVE_UNIFORM_BLOCKS, &blockCount);
        for (GLint i = 0; i < blockCount; ++i)
        {
            glGetActiveUniformBlockName(object_, (GLuint)i, MAX_NAME_LENGTH, &nameLength, nameBuffer);
            String name(nameBuffer, (unsigned)Clamp(nameLength, 0, (GLsizei)MAX_NAME_LENGTH - 1));
            GLuint blockIndex = glGetUniformBlockIndex(object_, name.CString());

            unsigned group = MAX_SHADER_PARAMETER_GROUPS;
            for (unsigned j = 0; j < MAX_SHADER_PARAMETER_GROUPS; ++j)
            {
                if (name.Contains(shaderParameterGroups[j], false))
                {
                    group = j;
                    break;
                }
            }
            // Without a group name, the digits in the block's name choose the group, so "Block3"
            // goes to group 3. A name without digits yields all bits set, which fails the next
            // test as well.
            if (group >= MAX_SHADER_PARAMETER_GROUPS)
                group = NumberPostfix(name);
            if (group >= MAX_SHADER_PARAMETER_GROUPS)
            {
                RUDI3R_LOGWARNING("Skipping unrecognized uniform block " + name + " in shader program " + programName);
                continue;
            }

            GLint dataSize = 0;
            glGetActiveUniformBlockiv(object_, blockIndex, GL_UNIFORM_BLOCK_DATA_SIZE, &dataSize);
            if (dataSize <= 0)
                continue;

            ShaderType stage = VS;
            // Vertex blocks use bindings 0 to 6 and pixel blocks 7 to 13, as there are seven
            // groups. "cameraPS" is group 1 and gets binding 8. The same number indexes
            // constantBuffers_, which is why other methods look at group and group +
            // MAX_SHADER_PARAMETER_GROUPS.
            unsigned bindingIndex = group;
            if (name.Contains("PS", false))
            {
                bindingIndex += MAX_SHADER_PARAMETER_GROUPS;
                stage = PS;
            }
            glUniformBlockBinding(object_, blockIndex, bindingIndex);
            blockToBinding[(int)blockIndex] = bindingIndex;
            constantBuffers_[bindingIndex] = graphics->GetOrCreateConstantBuffer(stage, bindingIndex, (unsigned)dataSize);
        }
    }

    GLint uniformCount = 0;
    glGetProgramiv(object_, GL_ACTIVE_UNIFORMS, &uniformCount);
    for (GLint i = 0; i < uniformCount; ++i)
    {
        // Cleared so that a failed query gives an empty name instead of the previous uniform's,
        // which the length tests below then skip.
        nameBuffer[0] = 0;
        glGetActiveUniform(object_, (GLuint)i, MAX_NAME_LENGTH, nullptr, &elementCount, &type, nameBuffer);
        nameBuffer[MAX_NAME_LENGTH - 1] = 0;
        String name(nameBuffer);
        GLint location = glGetUniformLocation(object_, name.CString());

        unsigned bracket = name.Find('[');
        if (bracket != String::NPOS)
        {
            // Only the first element stands for an array; later ones are reported separately and skipped.
            if (name.Find("[0]", bracket) == String::NPOS)
                continue;
            // The index is cut off, so "cTint[0]" is stored as the parameter "Tint" and "cTint[1]"
            // never gets this far.
            name = name.Substring(0, bracket);
        }

        if (name.Length() > 1 && name[0] == 'c')
        {
            ShaderParameter parameter;
            parameter.name_ = name.Substring(1);
            parameter.location_ = location;
            parameter.glType_ = type;
            // A uniform inside a block has no location of its own. For these, location_ holds the
            // byte offset in the block and bufferPtr_ the buffer to write to; otherwise location_
            // is the GL location and bufferPtr_ stays unset.
            if (location < 0 && Graphics::GetGL3Support())
            {
                GLuint uniformIndex = (GLuint)i;
                GLint blockIndex = -1;
                GLint blockOffset = -1;
                glGetActiveUniformsiv(object_, 1, &uniformIndex, GL_UNIFORM_BLOCK_INDEX, &blockIndex);
                glGetActiveUniformsiv(object_, 1, &uniformIndex, GL_UNIFORM_OFFSET, &blockOffset);
                if (blockIndex >= 0)
                {
                    HashMap<int, unsigned>::Iterator binding = blockToBinding.Find(blockIndex);
                    // A uniform of a block this link skipped has no buffer to write into.
                    if (binding == blockToBinding.End())
                    {
                        RUDI3R_LOGWARNING("Dropping uniform " + name + " of a skipped uniform block in shader program " +
                                          programName);
                        continue;
                    }
                    parameter.location_ = blockOffset;
                    parameter.bufferPtr_ = constantBuffers_[binding->second_];
                }
            }
            // A uniform with neither a location nor a block offset is still negative here and is
            // not recorded.
            if (parameter.location_ >= 0)
                parameters_[StringHash(parameter.name_)] = parameter;
        }
        else if (location >= 0 && name.Length() > 1 && name[0] == 's')
        {
            // The name after the prefix is looked up first, and if it gives no valid unit the
            // digits in the name are used. The sampler is pointed at its unit once here, so
            // drawing only has to bind textures to units.
            unsigned unit = graphics->GetTextureUnit(name.Substring(1));
            if (unit >= MAX_TEXTURE_UNITS)
                unit = NumberPostfix(name);
            if (unit < MAX_TEXTURE_UNITS)
            {
                useTextureUnits_[unit] = true;
                GLint value = (GLint)unit;
                glUniform1iv(location, 1, &value);
            }
        }
    }

    return true;
}

// Returns true when the group's source differs from the last one recorded, and records it. A
// second call with the same source returns false until the sources are cleared. Only addresses are
// compared, so data changed behind the same pointer needs ClearParameterSource first.
bool ShaderProgram::NeedParameterUpdate(ShaderParameterGroup group, const void* source)
{
    // The program's own table is reset on first use after ClearParameterSources, which spares that
    // method from visiting the programs.
    if (frameNumber_ != globalFrameNumber)
    {
        for (const void*& entry : parameterSources_)
            entry = unsetSource;
        frameNumber_ = globalFrameNumber;
    }
    bool vsBuffer = constantBuffers_[group] != nullptr;
    bool psBuffer = constantBuffers_[group + MAX_SHADER_PARAMETER_GROUPS] != nullptr;
    bool useBuffer = vsBuffer || psBuffer;
    // A group can be in a buffer for one stage and in single uniforms for the other. Both tables
    // are then checked and updated, so neither is left behind when the first already asks for an
    // update.
    bool useIndividual = !vsBuffer || !psBuffer;
    bool needUpdate = false;
    if (useBuffer && globalParameterSources[group] != source)
    {
        globalParameterSources[group] = source;
        needUpdate = true;
    }
    if (useIndividual && parameterSources_[group] != source)
    {
        parameterSources_[group] = source;
        needUpdate = true;
    }
    return needUpdate;
}

// Forgets the source in the same tables NeedParameterUpdate would consult for this group, so its
// next call for it returns true.
void ShaderProgram::ClearParameterSource(ShaderParameterGroup group)
{
    bool vsBuffer = constantBuffers_[group] != nullptr;
    bool psBuffer = constantBuffers_[group + MAX_SHADER_PARAMETER_GROUPS] != nullptr;
    if (vsBuffer || psBuffer)
        globalParameterSources[group] = unsetSource;
    if (!vsBuffer || !psBuffer)
        parameterSources_[group] = unsetSource;
}

void ShaderProgram::ClearParameterSources()
{
    // On wrap-around 0 is skipped, so 0xffffffff is followed by 1. Zero stays the number of a
    // program that has not yet seen a clear.
    if (!++globalFrameNumber)
        ++globalFrameNumber;
    for (const void*& source : globalParameterSources)
        source = unsetSource;
}

void ShaderProgram::ClearGlobalParameterSource(ShaderParameterGroup group)
{
    // Affects groups held in constant buffers only; sources recorded for single uniforms stay in
    // each program.
    globalParameterSources[group] = unsetSource;
}

}
