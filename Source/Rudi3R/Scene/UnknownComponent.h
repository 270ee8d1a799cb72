#pragma once

#include "Rudi3R/Scene/Component.h"

namespace Rudi3R
{

/// Stands in for a component of a type the context does not know, so that loading and saving a file loses nothing:
/// it keeps the attribute block as it arrived (the raw bytes of a binary record, or name and value texts from XML
/// or JSON, reachable as String attributes) and writes it back in the same form, answering the stored type hash and
/// name as its own. Its factory is filed under "Component". Engine main thread only.
class UnknownComponent : public Component
{
public:
    explicit UnknownComponent(Context* context);
    ~UnknownComponent() override;
    static void RegisterObject(Context* context);

    StringHash GetType() const override { return typeHash_; }
    const String& GetTypeName() const override { return typeName_; }
    const Vector<AttributeInfo>* GetAttributes() const override { return &xmlAttributeInfos_; }

    /// Keeps the rest of the source (positioned after the record's hash and ID).
    bool Load(Deserializer& source, bool setInstanceDefault = false) override;
    bool Save(Serializer& dest) const override;
    bool LoadXML(const XMLElement& source, bool setInstanceDefault = false) override;
    bool SaveXML(XMLElement& dest) const override;
    bool LoadJSON(const JSONValue& source, bool setInstanceDefault = false) override;
    bool SaveJSON(JSONValue& dest) const override;

    /// The name and its hash.
    void SetTypeName(const String& typeName);
    /// The hash and a name found for it (the first short name with that hash, else "ZZZZZ").
    void SetType(StringHash typeHash);

    const PODVector<unsigned char>& GetBinaryAttributes() const { return binaryAttributes_; }
    bool GetUseXML() const { return useXML_; }

    /// The first name of one to five letters, in the order of counting with the first letter least significant
    /// over "a".."z" then "A".."Z", whose hash is the given one; "ZZZZZ" when none. Sets candidates to the number of
    /// names hashed (the search solves for the last letter instead of trying every one).
    static String GenerateName(StringHash typeHash, unsigned* candidates = nullptr);

private:
    /// Drops what an earlier load kept, attribute animations of the kept values included.
    void DiscardKept(bool textMode);
    /// Appends a kept text attribute; the data pointers are bound once the list is complete.
    void KeepTextAttribute(const String& name, const String& value);
    void BindAttributes();

    StringHash typeHash_;
    String typeName_;
    Vector<AttributeInfo> xmlAttributeInfos_;
    Vector<String> xmlAttributes_;
    PODVector<unsigned char> binaryAttributes_;
    bool useXML_;
};

}
