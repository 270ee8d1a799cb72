/*
 * Turns one shader source plus a list of defines into a compiled GL shader object for the vertex
 * or pixel stage. Create first releases the old object, assembles the text, normally passes it
 * through the GLSL optimizer and compiles the result. The outcome lives in two shared fields:
 * object_ holds the GL name, and compilerOutput_ holds the failure text. Release undoes Create and
 * also detaches the shader from Graphics.
 */
#include "Rudi3R/Graphics/ShaderVariation.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Shader.h"
#include "Rudi3R/IO/Log.h"

#include "gl_loader.h"
#include "glsl_optimizer.h"

namespace Rudi3R
{

// Indexed by semantic value, so the order has to follow the enum; the assert below checks only the
// count. The null entry ends a loop over the names.
const char* ShaderVariation::elementSemanticNames[] = {
    "POS", "NORMAL", "BINORMAL", "TANGENT", "TEXCOORD", "COLOR", "BLENDWEIGHT", "BLENDINDICES", "OBJECTINDEX", nullptr,
};
static_assert(sizeof(ShaderVariation::elementSemanticNames) / sizeof(const char*) == MAX_VERTEX_ELEMENT_SEMANTICS + 1,
              "one name per semantic and the end");

ShaderVariation::ShaderVariation(Shader* owner, ShaderType type)
    : GPUObject(owner ? owner->GetSubsystem<Graphics>() : nullptr), owner_(owner), type_(type)
{
}

ShaderVariation::~ShaderVariation()
{
    Release();
}

Shader* ShaderVariation::GetOwner() const
{
    return owner_;
}

void ShaderVariation::OnDeviceLost()
{
    GPUObject::OnDeviceLost();
    compilerOutput_.Clear();
}

void ShaderVariation::Release()
{
    // With no GL object there may still be the text of a failed attempt, which must not survive
    // into the next one.
    if (!object_)
    {
        compilerOutput_.Clear();
        return;
    }
    Graphics* graphics = GetGraphics();
    if (!graphics)
        return;
    // After a device loss the GL name is already gone, so it is only forgotten. The linked
    // programs that use this variation are cleaned up in both cases.
    if (!graphics->IsDeviceLost())
    {
        ShaderVariation* current = type_ == VS ? graphics->GetVertexShader() : graphics->GetPixelShader();
        if (current == this)
            graphics->SetShaders(nullptr, nullptr);
        glDeleteShader(object_);
    }
    object_ = 0;
    graphics->CleanupShaderPrograms(this);
    compilerOutput_.Clear();
}

String ShaderVariation::AssembleSource(const String& source) const
{
    String text;
    unsigned directiveEnd = 0;
    unsigned hash = source.Find('#');
    bool versionTaken = hash != String::NPOS && source.Substring(hash + 1, 7) == "version";
    if (versionTaken)
    {
        // Skips "#version " (nine characters), then the digits: with the directive at 0, "#version
        // 150" gives 12. GLSL wants this directive ahead of the defines, so it is moved to the
        // front.
        directiveEnd = hash + 9;
        while (directiveEnd < source.Length() && source[directiveEnd] >= '0' && source[directiveEnd] <= '9')
            ++directiveEnd;
        // Source that stops right after "#version" has length 8 while the start is 9, so the end
        // is pulled back.
        if (directiveEnd > source.Length())
            directiveEnd = source.Length();
        text += source.Substring(hash, directiveEnd - hash) + "\n";
    }
    else if (Graphics::GetGL3Support())
        text += "#version 150\n";

    text += type_ == VS ? "#define COMPILEVS\n" : "#define COMPILEPS\n";
    text += "#define MAXBONES " + String(Graphics::GetMaxBones()) + "\n";
    // "A=1 B" becomes "#define A 1" and "#define B".
    Vector<String> words = defines_.Split(' ');
    for (const String& word : words)
        text += "#define " + word.Replaced('=', ' ') + " \n";
    if (Graphics::GetGL3Support())
        text += "#define GL3\n";

    text += versionTaken ? source.Substring(directiveEnd) : source;
    return text;
}

bool ShaderVariation::Create()
{
    Release();
    Shader* owner = owner_;
    if (!owner)
    {
        compilerOutput_ = "Owner shader has expired";
        return false;
    }
    object_ = glCreateShader(type_ == VS ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (!object_)
    {
        compilerOutput_ = "Could not create shader object";
        return false;
    }

    String text = AssembleSource(owner->GetSourceCode(type_));
    if (!text.Contains("_DISABLE_GLSL_OPTIMIZER"))
    {
        glslopt_ctx* optimizer = glslopt_initialize(kGlslTargetOpenGL);
        glslopt_shader* shader = glslopt_optimize(
            optimizer, type_ == VS ? kGlslOptShaderVertex : kGlslOptShaderFragment, text.CString(), 0);
        bool optimized = glslopt_get_status(shader) != 0;
        if (optimized)
        {
            // The output and log belong to the optimizer's shader, so they are read before it is
            // deleted.
            const char* output = glslopt_get_output(shader);
            text = output ? output : "";
        }
        else
        {
            const char* log = glslopt_get_log(shader);
            compilerOutput_ = log ? log : "";
            RUDI3R_LOGWARNING("Failed to optimize shader " + GetFullName() + ": " + compilerOutput_);
        }
        glslopt_shader_delete(shader);
        glslopt_cleanup(optimizer);
        if (!optimized)
        {
            glDeleteShader(object_);
            object_ = 0;
            return false;
        }
    }

    const char* sources[] = {text.CString()};
    glShaderSource(object_, 1, sources, nullptr);
    glCompileShader(object_);
    GLint compiled = 0;
    glGetShaderiv(object_, GL_COMPILE_STATUS, &compiled);
    if (compiled)
    {
        compilerOutput_.Clear();
        return true;
    }

    GLint length = 0;
    glGetShaderiv(object_, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating zero in this length but not in written: a 20 character log gives
    // 21, then 20, and the second resize drops the zero.
    compilerOutput_.Resize(length > 0 ? (unsigned)length : 0);
    if (length > 0)
    {
        GLsizei written = 0;
        glGetShaderInfoLog(object_, length, &written, &compilerOutput_[0]);
        compilerOutput_.Resize((unsigned)(written > 0 ? written : 0));
    }
    glDeleteShader(object_);
    object_ = 0;
    // An empty log would read as "never tried": keep a failure text.
    if (compilerOutput_.Empty())
        compilerOutput_ = "Compile failed";
    return false;
}

}
