#pragma once

// The resource behind one GLSL file holding both stages: a vertex function "void VS(" and a pixel function
// "void PS(". Loading expands the include lines (relative to the including file, through the resource cache, so
// names cannot leave the resource roots; a cycle or a nesting deeper than MAX_SHADER_INCLUDE_DEPTH fails the load)
// and keeps one text per stage with the other stage's function commented out and its own renamed "void main(".
// Hands out variations by stage and define text, each made once; they compile lazily. Main thread only.

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class ShaderVariation;

/// Deepest chain of nested includes a shader may have.
static const unsigned MAX_SHADER_INCLUDE_DEPTH = 16;

class Shader : public Resource
{
    RUDI3R_OBJECT(Shader, Resource)

public:
    explicit Shader(Context* context);
    ~Shader() override;

    static void RegisterObject(Context* context);

    bool BeginLoad(Deserializer& source) override;
    /// Releases the GL objects of every variation made so far, so they compile again from the new text.
    bool EndLoad() override;

    /// The variation for the stage and defines (words in any order and spacing, letter case ignored); never null.
    ShaderVariation* GetVariation(ShaderType type, const String& defines);
    ShaderVariation* GetVariation(ShaderType type, const char* defines);

    const String& GetSourceCode(ShaderType type) const { return type == VS ? vsSourceCode_ : psSourceCode_; }
    unsigned GetTimeStamp() const { return timeStamp_; }
    unsigned GetNumVariations() const { return numVariations_; }

    /// The define words split at spaces, sorted, joined by single spaces.
    static String NormalizeDefines(const String& defines);

private:
    bool ProcessSource(String& code, Deserializer& source, unsigned depth, Vector<String>& openFiles);
    void RefreshMemoryUse();

    String vsSourceCode_;
    String psSourceCode_;
    HashMap<StringHash, SharedPtr<ShaderVariation>> vsVariations_;
    HashMap<StringHash, SharedPtr<ShaderVariation>> psVariations_;
    unsigned timeStamp_;
    unsigned numVariations_;
};

}
