#pragma once

// Records the vertex/pixel shader variation pairs the device switches to into an XML list, and replays such a
// list so that a later run compiles and links every pair before its first frame.

#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Container/Pair.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Resource/XMLFile.h"

namespace Rudi3R
{

class Deserializer;
class Graphics;
class ShaderVariation;

/// One recording: the file's document (what the file held, then one "shader" element per new combination of
/// names and defines), the pairs already seen (by identity) and the combination keys in the document. Owned by the
/// graphics device from BeginDumpShaders to EndDumpShaders; the file is written whole when the recording ends, and
/// only when it holds combinations. Main thread only. Errors: an ERROR line when the file cannot be written.
class ShaderPrecache : public Object
{
    RUDI3R_OBJECT(ShaderPrecache, Object)

public:
    /// Reads fileName when it exists (any root name; its "shader" children count as stored); logs
    /// "Begin dumping shaders to " + displayName.
    ShaderPrecache(Context* context, const String& fileName, const String& displayName);
    /// Logs "End dumping shaders", then saves the document when it lists combinations.
    ~ShaderPrecache() override;

    /// Records the pair unless either is null, the same pair was seen, or its combination is listed already.
    void StoreShaders(ShaderVariation* vs, ShaderVariation* ps);

    /// Compiles and links every pair the stream lists, through the device's GetShader and SetShaders.
    static void LoadShaders(Graphics* graphics, Deserializer& source);

    /// The full path of a recording named by untrusted text inside the folder: a bare name or a relative one
    /// without "..", empty or absolute names and control characters refused (empty result).
    static String ResolveFileName(const String& folder, const String& name);

private:
    String fileName_;
    SharedPtr<XMLFile> xmlFile_;
    HashSet<Pair<ShaderVariation*, ShaderVariation*>> usedPtrCombinations_;
    HashSet<String> usedCombinations_;
};

}
