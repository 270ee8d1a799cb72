/*
 * Loads a shader file into separate vertex and pixel sources and hands out one variation for each
 * set of defines. BeginLoad expands the includes through ProcessSource, then makes two copies of
 * the text, each with the other stage's function commented out and its own renamed to main.
 * EndLoad releases the variations made from earlier source but keeps them in their maps, so
 * pointers already handed out still refer to the same objects. GetVariation creates variations on
 * demand and shares them between different orderings of the same defines.
 */
#include "Rudi3R/Graphics/Shader.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"

namespace Rudi3R
{

namespace
{

// Comments out the function that starts with the signature, up to the brace that closes its body. Braces in
// comments and strings count too; without a closing brace the comment runs to the end.
void CommentOutFunction(String& code, const String& signature)
{
    unsigned startPos = code.Find(signature);
    if (startPos == String::NPOS)
        return;
    code.Insert(startPos, "/*");
    int braceLevel = 0;
    // The start skips the signature and the two characters just inserted. For a body such as "{ if
    // (a) { } }" the level goes 1, 2, 1, 0, and the comment closes after the last brace.
    for (unsigned i = startPos + signature.Length() + 2; i < code.Length(); ++i)
    {
        if (code[i] == '{')
            ++braceLevel;
        else if (code[i] == '}')
        {
            --braceLevel;
            if (braceLevel == 0)
            {
                code.Insert(i + 1, "*/");
                return;
            }
        }
    }
}

}

Shader::Shader(Context* context) : Resource(context), timeStamp_(0), numVariations_(0)
{
    RefreshMemoryUse();
}

Shader::~Shader()
{
    // Dependencies were stored under this object's address, so they must go before the address
    // becomes invalid.
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (cache)
        cache->ResetDependencies(this);
}

void Shader::RegisterObject(Context* context)
{
    context->RegisterFactory<Shader>();
}

bool Shader::BeginLoad(Deserializer& source)
{
    if (!GetSubsystem<Graphics>())
        return false;

    // ProcessSource only raises the stamp, so a reload has to start from 0 to end with the newest
    // time among the files.
    timeStamp_ = 0;
    String shaderCode;
    Vector<String> openFiles;
    if (!ProcessSource(shaderCode, source, 0, openFiles))
        return false;

    // Assigned only after every include was expanded, so a failed load keeps the previous sources.
    vsSourceCode_ = shaderCode;
    psSourceCode_ = shaderCode;
    CommentOutFunction(vsSourceCode_, "void PS(");
    CommentOutFunction(psSourceCode_, "void VS(");
    vsSourceCode_.Replace("void VS(", "void main(");
    psSourceCode_.Replace("void PS(", "void main(");

    RefreshMemoryUse();
    return true;
}

bool Shader::EndLoad()
{
    // A variation can sit in a map under two hashes, so Release may run on it more than once.
    for (HashMap<StringHash, SharedPtr<ShaderVariation>>::Iterator i = vsVariations_.Begin(); i != vsVariations_.End();
         ++i)
        i->second_->Release();
    for (HashMap<StringHash, SharedPtr<ShaderVariation>>::Iterator i = psVariations_.Begin(); i != psVariations_.End();
         ++i)
        i->second_->Release();
    return true;
}

// Appends the source line by line and calls itself at each include, so included text lands exactly
// where its line stood. Any failure below ends the whole load.
bool Shader::ProcessSource(String& code, Deserializer& source, unsigned depth, Vector<String>& openFiles)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    const String& sourceName = source.GetName();
    // A file that includes itself, directly or through others, would expand without end.
    if (depth >= MAX_SHADER_INCLUDE_DEPTH || openFiles.Contains(sourceName))
    {
        RUDI3R_LOGERROR("Shader include cycle or nesting too deep at " + sourceName + " in " + GetName());
        return false;
    }

    File* file = dynamic_cast<File*>(&source);
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    if (cache && fileSystem && file && !file->IsPackaged())
    {
        unsigned modified = fileSystem->GetLastModifiedTime(cache->GetResourceFileName(sourceName));
        if (modified > timeStamp_)
            timeStamp_ = modified;
    }
    // Only included files are recorded, not the shader's own file.
    if (cache && sourceName != GetName())
        cache->StoreResourceDependency(this, sourceName);

    // Holds just the chain of files now being expanded. The Pop at the end lets two neighbouring
    // lines include the same file, while a file inside itself is refused.
    openFiles.Push(sourceName);
    while (!source.IsEof())
    {
        String line = source.ReadLine();
        if (!line.StartsWith("#include"))
        {
            code += line;
            code += "\n";
            continue;
        }
        // The path is relative to the including file's folder. In "Shaders/A.glsl", the line
        // #include "B.glsl" loses its first nine characters and its quotes and gives
        // "Shaders/B.glsl".
        String includeFileName = GetPath(sourceName) + line.Substring(9).Replaced("\"", "").Trimmed();
        SharedPtr<File> includeFile = cache ? cache->GetFile(includeFileName) : SharedPtr<File>();
        if (!includeFile || !ProcessSource(code, *includeFile, depth + 1, openFiles))
            return false;
    }
    openFiles.Pop();

    code += "\n";
    return true;
}

ShaderVariation* Shader::GetVariation(ShaderType type, const String& defines)
{
    return GetVariation(type, defines.CString());
}

// Looks up the raw text first, so a spelling seen before skips the splitting and sorting. Asking
// for "B A" after "A B" finds the existing object and stores it under the second hash too. The
// maps own the variations; callers get a plain pointer.
ShaderVariation* Shader::GetVariation(ShaderType type, const char* defines)
{
    HashMap<StringHash, SharedPtr<ShaderVariation>>& variations = type == VS ? vsVariations_ : psVariations_;
    StringHash definesHash(defines);
    HashMap<StringHash, SharedPtr<ShaderVariation>>::Iterator i = variations.Find(definesHash);
    if (i != variations.End())
        return i->second_;

    // A raw text seen for the first time: one object per normalised text, remembered under both.
    String normalizedDefines = NormalizeDefines(defines);
    StringHash normalizedHash(normalizedDefines);
    i = variations.Find(normalizedHash);
    if (i != variations.End())
    {
        variations.Insert(MakePair(definesHash, i->second_));
        return i->second_;
    }

    SharedPtr<ShaderVariation> variation(new ShaderVariation(this, type));
    variations[normalizedHash] = variation;
    if (definesHash != normalizedHash)
        variations[definesHash] = variation;
    variation->SetName(GetFileName(GetName()));
    variation->SetDefines(normalizedDefines);
    // Counts objects, not map entries, so a second spelling does not add to the memory figure.
    ++numVariations_;
    RefreshMemoryUse();
    return variation;
}

// Sorting makes the order of the words irrelevant, but repeated words stay, so "A A" and "A" are
// different variations.
String Shader::NormalizeDefines(const String& defines)
{
    Vector<String> words = defines.Split(' ');
    Sort(words.Begin(), words.End());
    return String::Joined(words, " ");
}

// Has to run again whenever the sources or the number of variations change, as the figure is not
// updated by itself.
void Shader::RefreshMemoryUse()
{
    SetMemoryUse((unsigned)(sizeof(Shader) + vsSourceCode_.Length() + psSourceCode_.Length() +
                            numVariations_ * sizeof(ShaderVariation)));
}

}
