#pragma once

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Scene/AttributeAccessors.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <cstddef>
#include <memory>

namespace Rudi3R
{

class Deserializer;
class JSONValue;
class Serializer;
class XMLElement;

/// One bit per network attribute; only the first 64 can be marked.
struct DirtyBits
{
    static const unsigned MAX_BITS = 64;

    void Set(unsigned index)
    {
        if (index < MAX_BITS)
            bits_ |= 1ull << index;
    }
    void Clear(unsigned index)
    {
        if (index < MAX_BITS)
            bits_ &= ~(1ull << index);
    }
    void ClearAll() { bits_ = 0; }
    bool IsSet(unsigned index) const { return index < MAX_BITS && (bits_ >> index) & 1; }
    bool Any() const { return bits_ != 0; }

    unsigned long long bits_ = 0;
};

/// What an object keeps for replication, made on demand: the network attribute list it was made for, the current
/// and previous values, the replication states and previous variables (unused here) and the intercept mask.
struct NetworkState
{
    const Vector<AttributeInfo>* attributes_ = nullptr;
    Vector<Variant> currentValues_;
    Vector<Variant> previousValues_;
    PODVector<void*> replicationStates_;
    VariantMap previousVars_;
    unsigned long long interceptMask_ = 0;
};

/// Base of every engine object with registered attributes (nodes, components, the scene through Animatable). It
/// reads and writes an attribute by index or by name, in place or through the attribute's accessor, keeps
/// per-instance defaults, and loads and saves its attribute block in binary, XML and JSON. The attribute list
/// belongs to the type and lives in the Context, so an instance pays only for its own three fields. Lives on the
/// engine's main thread; failures are a false or empty result and one log line.
class Serializable : public Object
{
    RUDI3R_OBJECT(Serializable, Object)

public:
    explicit Serializable(Context* context);
    ~Serializable() override;

    /// Raw write and read of one attribute, without any type check: through the accessor when it has one, else at
    /// its place in the object. Subclasses react to single attributes here, then call these.
    virtual void OnSetAttribute(const AttributeInfo& attr, const Variant& src);
    virtual void OnGetAttribute(const AttributeInfo& attr, Variant& dest) const;
    /// The type's attribute list, or null when it registered none.
    virtual const Vector<AttributeInfo>* GetAttributes() const;
    /// The network state's list when the state exists, else the type's network list.
    virtual const Vector<AttributeInfo>* GetNetworkAttributes() const;
    /// The binary block: the file attributes' data in registration order, defaults included, no type bytes.
    virtual bool Load(Deserializer& source, bool setInstanceDefault = false);
    virtual bool Save(Serializer& dest) const;
    /// The XML block: one "attribute" child per saved attribute, values equal to their default left out.
    virtual bool LoadXML(const XMLElement& source, bool setInstanceDefault = false);
    virtual bool SaveXML(XMLElement& dest) const;
    /// The JSON block: the member "attributes", an object in registration order (null when nothing qualifies).
    virtual bool LoadJSON(const JSONValue& source, bool setInstanceDefault = false);
    virtual bool SaveJSON(JSONValue& dest) const;
    /// Acts on a complete set of attribute values; called by loaders after loading, never by the setters.
    virtual void ApplyAttributes() {}
    /// True keeps attributes equal to their defaults in XML and JSON.
    virtual bool SaveDefaultAttributes() const { return false; }
    virtual void MarkNetworkUpdate() {}

    /// Checked writes: the value's type must be exactly the attribute's.
    bool SetAttribute(unsigned index, const Variant& value);
    bool SetAttribute(const String& name, const Variant& value);
    /// Empty on failure.
    Variant GetAttribute(unsigned index) const;
    Variant GetAttribute(const String& name) const;
    /// The instance default when there is one, else the registered default; empty on failure.
    Variant GetAttributeDefault(unsigned index) const;
    Variant GetAttributeDefault(const String& name) const;
    unsigned GetNumAttributes() const;

    /// Instance defaults are keyed by the hash of the name, so their lookups ignore letter case.
    void SetInstanceDefault(const String& name, const Variant& defaultValue);
    Variant GetInstanceDefault(const String& name) const;
    /// Drops every instance default.
    void RemoveInstanceDefault();
    /// Writes the default into every attribute that is no ID and not AM_NOEDIT; ApplyAttributes is not called.
    void ResetToDefault();

    void SetTemporary(bool enable);
    bool IsTemporary() const { return temporary_; }

    void AllocateNetworkState();
    NetworkState* GetNetworkState() const { return networkState_.get(); }
    unsigned GetNumNetworkAttributes() const;
    void SetInterceptNetworkUpdate(const String& attributeName, bool enable);
    bool GetInterceptNetworkUpdate(const String& attributeName) const;
    /// Delta updates: a time-stamp byte, a mask of one bit per network attribute, then the marked values' data.
    /// The initial update marks every attribute.
    bool WriteInitialDeltaUpdate(Serializer& dest, unsigned char timeStamp);
    bool WriteDeltaUpdate(Serializer& dest, const DirtyBits& attributeBits, unsigned char timeStamp);
    /// A time-stamp byte, then every AM_LATESTDATA network attribute's data.
    bool WriteLatestDataUpdate(Serializer& dest, unsigned char timeStamp);
    /// Applies received values, or sends "InterceptNetworkUpdate" for intercepted attributes; false when the
    /// source ends early.
    bool ReadDeltaUpdate(Deserializer& source);
    bool ReadLatestDataUpdate(Deserializer& source);

protected:
    std::unique_ptr<NetworkState> networkState_;

private:
    /// Logs the error and answers null when there is no list or the index is out of range.
    const AttributeInfo* FindAttribute(unsigned index) const;
    /// The first attribute of exactly that name; logs the error and answers null when none.
    const AttributeInfo* FindAttribute(const String& name) const;
    /// The index of the attribute of that name that loading takes, searching from and updating the start position.
    int FindAttributeRotating(const Vector<AttributeInfo>& attributes, const String& name, unsigned& start) const;
    /// Writes a loaded value, storing it as instance default when asked.
    void ApplyLoadedValue(const AttributeInfo& attr, const Variant& value, bool setInstanceDefault);
    /// The enum value named by the text (ignoring case), or -1 with the warning.
    int ParseEnumValue(const AttributeInfo& attr, const String& text) const;
    /// Whether a file attribute's value goes into XML and JSON (it differs from its default, or defaults are kept).
    bool IsSavedAsText(unsigned index, const Variant& value) const;
    bool ReadNetworkValues(Deserializer& source, unsigned char timeStamp, bool latestDataOnly,
                           const DirtyBits* bits);
    bool WriteNetworkValues(Serializer& dest, const DirtyBits* bits, bool latestDataOnly);

    std::unique_ptr<VariantMap> instanceDefaultValues_;
    bool temporary_;
};

/// The text of an enum attribute's value: its name when the index is inside the name list, else the number.
String EnumValueName(const AttributeInfo& attr, int value);

}

// Registration helpers for a class's RegisterObject: `context` is the Context and ClassName the class.

// offsetof is well defined here for GCC (no virtual bases), which warns only because the classes are polymorphic.
#define RUDI3R_OFFSET(className, variable)                                                                             \
    ([]() {                                                                                                            \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return offsetof(       \
            className, variable);                                                                                      \
        _Pragma("GCC diagnostic pop")                                                                                  \
    }())

/// An attribute held in the object itself.
#define RUDI3R_ATTRIBUTE(name, variantType, variable, defaultValue, mode)                                              \
    context->RegisterAttribute<ClassName>(Rudi3R::AttributeInfo(variantType, name, RUDI3R_OFFSET(ClassName, variable), \
                                                                Rudi3R::Variant(defaultValue), mode))
/// An enumeration held in the object as one byte, written to files by name.
#define RUDI3R_ENUM_ATTRIBUTE(name, variable, enumNames, defaultValue, mode)                                           \
    context->RegisterAttribute<ClassName>(Rudi3R::MakeEnumAttribute(                                                   \
        Rudi3R::AttributeInfo(Rudi3R::VAR_INT, name, RUDI3R_OFFSET(ClassName, variable), Rudi3R::Variant((int)(defaultValue)), \
                              mode),                                                                                   \
        enumNames))
/// Through a getter returning U by value (bool, int, unsigned, float) or by const reference, and a setter.
#define RUDI3R_ACCESSOR_ATTRIBUTE(name, getFunction, setFunction, typeName, defaultValue, mode)                        \
    context->RegisterAttribute<ClassName>(Rudi3R::AttributeInfo(                                                       \
        Rudi3R::Variant(typeName()).GetType(), name,                                                                   \
        new Rudi3R::AttributeAccessorImpl<ClassName, typeName, Rudi3R::AttributeTrait<typeName>>(                      \
            &ClassName::getFunction, &ClassName::setFunction),                                                         \
        Rudi3R::Variant(defaultValue), mode))
/// Through a getter that builds its value on each call.
#define RUDI3R_MIXED_ACCESSOR_ATTRIBUTE(name, getFunction, setFunction, typeName, defaultValue, mode)                  \
    context->RegisterAttribute<ClassName>(Rudi3R::AttributeInfo(                                                       \
        Rudi3R::Variant(typeName()).GetType(), name,                                                                   \
        new Rudi3R::AttributeAccessorImpl<ClassName, typeName, Rudi3R::MixedAttributeTrait<typeName>>(                 \
            &ClassName::getFunction, &ClassName::setFunction),                                                         \
        Rudi3R::Variant(defaultValue), mode))
/// An enumeration through a getter and a setter of the enum type.
#define RUDI3R_ENUM_ACCESSOR_ATTRIBUTE(name, getFunction, setFunction, typeName, enumNames, defaultValue, mode)         \
    context->RegisterAttribute<ClassName>(Rudi3R::MakeEnumAttribute(                                                   \
        Rudi3R::AttributeInfo(Rudi3R::VAR_INT, name,                                                                   \
                              new Rudi3R::EnumAttributeAccessorImpl<ClassName, typeName>(&ClassName::getFunction,      \
                                                                                         &ClassName::setFunction),     \
                              Rudi3R::Variant((int)(defaultValue)), mode),                                             \
        enumNames))
#define RUDI3R_COPY_BASE_ATTRIBUTES(sourceClassName) context->CopyBaseAttributes<sourceClassName, ClassName>()
#define RUDI3R_REMOVE_ATTRIBUTE(name) context->RemoveAttribute(ClassName::GetTypeStatic(), name)
#define RUDI3R_UPDATE_ATTRIBUTE_DEFAULT_VALUE(name, defaultValue)                                                      \
    context->UpdateAttributeDefaultValue(ClassName::GetTypeStatic(), name, defaultValue)
