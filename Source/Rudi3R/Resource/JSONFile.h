#pragma once

#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

/// A JSON document as a resource: its root value, loaded from any stream (the root must be an object or an array)
/// and saved as indented text. Loading replaces the whole tree; a failed load leaves the previous one. Used on the
/// engine's main thread; the parsed document and the printed text exist only while a load or save runs.
class JSONFile : public Resource
{
    RUDI3R_OBJECT(JSONFile, Resource)

public:
    explicit JSONFile(Context* context);
    ~JSONFile() override;
    static void RegisterObject(Context* context);

    /// Errors: "Zero sized JSON data in NAME" (named empty source), "Could not parse JSON data from NAME (why)".
    bool BeginLoad(Deserializer& source) override;
    /// One tab per level.
    bool Save(Serializer& dest) const override;
    /// Each level indented by the first character of indentation repeated by its length; no final line break.
    /// False (with an error line) for numbers that are not finite, text that is not UTF-8, nesting deeper than
    /// JSON text allows and indentation that is not blanks, tabs or line breaks; false when dest takes fewer bytes.
    bool Save(Serializer& dest, const String& indentation) const;
    /// Loads from text in memory; false at once for an empty text.
    bool FromString(const String& source);

    JSONValue& GetRoot() { return root_; }
    const JSONValue& GetRoot() const { return root_; }

private:
    JSONValue root_;
};

}
