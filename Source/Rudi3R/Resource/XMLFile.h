#pragma once

#include "Rudi3R/Resource/Resource.h"
#include "Rudi3R/Resource/XMLElement.h"

#include <memory>

namespace pugi
{
class xml_document;
class xml_node;
class xpath_node;
}

namespace Rudi3R
{

/// An XML document as a resource, parsed with pugixml. A file whose root has the attribute "inherit" is a copy of
/// that parent XML resource (obtained through the resource cache) changed by the patch operations that are the
/// root's children: "add", "replace" and "remove", each aimed by an XPath selector in "sel". Patches can also be
/// applied by call. Elements point into the document and hold the file weakly. Used on the engine's main thread;
/// the source buffer lives only while a load runs.
class XMLFile : public Resource
{
    RUDI3R_OBJECT(XMLFile, Resource)

public:
    explicit XMLFile(Context* context);
    ~XMLFile() override;
    static void RegisterObject(Context* context);

    /// Errors: "Zero sized XML data in NAME" (named empty source), "Could not parse XML data from NAME" (the
    /// document is emptied), "Could not find inherited XML file: NAME" (also for a chain of inheritance that leads
    /// back to a file still loading).
    bool BeginLoad(Deserializer& source) override;
    /// With one tab per level.
    bool Save(Serializer& dest) const override;
    /// A declaration, then the nodes indented by one copy of indentation per level, UTF-8 without a byte-order
    /// mark; false when dest took fewer bytes than it was given.
    bool Save(Serializer& dest, const String& indentation) const;
    /// False at once for an empty text.
    bool FromString(const String& source);
    String ToString(const String& indentation = "\t") const;

    /// Empties the document and gives it a root element of the name.
    XMLElement CreateRoot(const String& name);
    /// The root element; null when there is none or a non-empty name differs from it.
    XMLElement GetRoot(const String& name = String::EMPTY);
    pugi::xml_document* GetDocument() const { return document_.get(); }

    /// Applies the patch operations under the other file's root.
    void Patch(XMLFile* patchFile);
    /// Applies the patch operations that are the children of the element's node; each failure is logged and
    /// skips only its own operation.
    void Patch(XMLElement patchElement);

private:
    bool Inherit(const String& parentName, unsigned sourceSize);
    void PatchAdd(const pugi::xml_node& patch, pugi::xpath_node& original) const;
    void PatchReplace(const pugi::xml_node& patch, pugi::xpath_node& original) const;
    void PatchRemove(const pugi::xpath_node& original) const;
    void AddNode(const pugi::xml_node& patch, const pugi::xpath_node& original) const;
    void AddAttribute(const pugi::xml_node& patch, const pugi::xpath_node& original) const;

    std::unique_ptr<pugi::xml_document> document_;
};

}
