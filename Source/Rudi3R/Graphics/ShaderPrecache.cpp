/*
 * Keeps an XML list of shader pairs and replays such a list. The constructor loads an existing
 * document and turns its entries into text keys, StoreShaders appends an element for a pair whose
 * key is new, and the destructor writes the document out. The key set and the document grow
 * together, so a key in the set stands for an element already listed. LoadShaders is static and
 * works on a document of its own.
 */
#include "Rudi3R/Graphics/ShaderPrecache.h"

#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"

namespace Rudi3R
{

namespace
{

// Reading the file and storing a pair both build keys here, so the argument order must stay the
// same. Names A and B with defines X and Y give "A X B Y".
String CombinationKey(const String& vs, const String& vsDefines, const String& ps, const String& psDefines)
{
    return vs + " " + vsDefines + " " + ps + " " + psDefines;
}

}

ShaderPrecache::ShaderPrecache(Context* context, const String& fileName, const String& displayName)
    : Object(context), fileName_(fileName), xmlFile_(new XMLFile(context))
{
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    if (fileSystem && fileSystem->FileExists(fileName_))
    {
        File source(context_, fileName_);
        xmlFile_->Load(source);
        for (XMLElement shader = xmlFile_->GetRoot().GetChild("shader"); shader; shader = shader.GetNext("shader"))
        {
            usedCombinations_.Insert(CombinationKey(shader.GetAttribute("vs"), shader.GetAttribute("vsdefines"),
                                                    shader.GetAttribute("ps"), shader.GetAttribute("psdefines")));
        }
    }
    // StoreShaders appends to the root, so one must exist even when there was no file or it gave
    // no document.
    if (!xmlFile_->GetRoot())
        xmlFile_->CreateRoot("shaders");

    RUDI3R_LOGINFO("Begin dumping shaders to " + displayName);
}

ShaderPrecache::~ShaderPrecache()
{
    RUDI3R_LOGINFO("End dumping shaders");
    // Keys read from the file count too, so an old list is written back even if nothing was added.
    // With no keys the file is never opened for writing.
    if (usedCombinations_.Empty())
        return;

    File dest(context_, fileName_, FILE_WRITE);
    if (!dest.IsOpen() || !xmlFile_->Save(dest))
        RUDI3R_LOGERROR("Could not write shader precache file " + fileName_);
}

void ShaderPrecache::StoreShaders(ShaderVariation* vs, ShaderVariation* ps)
{
    if (!vs || !ps)
        return;

    // The identity test first: a pair seen before costs no string work.
    Pair<ShaderVariation*, ShaderVariation*> pair(vs, ps);
    if (usedPtrCombinations_.Contains(pair))
        return;
    usedPtrCombinations_.Insert(pair);

    String key = CombinationKey(vs->GetName(), vs->GetDefines(), ps->GetName(), ps->GetDefines());
    // New pointers can still carry a listed text, for example on the first use of a pair that an
    // earlier run recorded.
    if (usedCombinations_.Contains(key))
        return;
    usedCombinations_.Insert(key);

    XMLElement shader = xmlFile_->GetRoot().CreateChild("shader");
    shader.SetAttribute("vs", vs->GetName());
    shader.SetAttribute("vsdefines", vs->GetDefines());
    shader.SetAttribute("ps", ps->GetName());
    shader.SetAttribute("psdefines", ps->GetDefines());
}

void ShaderPrecache::LoadShaders(Graphics* graphics, Deserializer& source)
{
    RUDI3R_LOGDEBUG("Begin precaching shaders");

    SharedPtr<XMLFile> xmlFile(new XMLFile(graphics->GetContext()));
    xmlFile->Load(source);
    for (XMLElement shader = xmlFile->GetRoot().GetChild("shader"); shader; shader = shader.GetNext("shader"))
    {
        String vsDefines = shader.GetAttribute("vsdefines");
        String psDefines = shader.GetAttribute("psdefines");
        ShaderVariation* vs = graphics->GetShader(VS, shader.GetAttribute("vs"), vsDefines);
        ShaderVariation* ps = graphics->GetShader(PS, shader.GetAttribute("ps"), psDefines);
        graphics->SetShaders(vs, ps);
    }

    RUDI3R_LOGDEBUG("End precaching shaders");
}

String ShaderPrecache::ResolveFileName(const String& folder, const String& name)
{
    if (folder.Empty() || name.Empty() || name[0] == '/' || name.Back() == '/')
        return String::EMPTY;
    for (unsigned i = 0; i < name.Length(); ++i)
    {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative without the cast and
        // fail the test below 0x20.
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7f || c == '\\')
            return String::EMPTY;
    }
    // Whole parts are compared, so "a/../b" is refused while "a..b" passes.
    for (const String& part : name.Split('/', true))
    {
        if (part == "..")
            return String::EMPTY;
    }
    return folder.Back() == '/' ? folder + name : folder + "/" + name;
}

}
