#pragma once

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class XMLElement;

/// What a property-list value holds. The numbers are part of the engine's interface.
enum PListKind
{
    PLIST_NONE = 0,
    PLIST_INT = 1,
    PLIST_BOOL = 2,
    PLIST_FLOAT = 3,
    PLIST_STRING = 4,
    PLIST_MAP = 5,
    PLIST_VECTOR = 6,
};

class PListValue;

/// A dictionary of a property list: keys unique, case-sensitive, kept in insertion order.
typedef HashMap<String, PListValue> PListValueMap;
/// An array of a property list.
typedef Vector<PListValue> PListValueVector;

/// One value of a property list: nothing, an integer, a bool, a float, or an owned string, dictionary or array.
/// A value owns its payload alone; copies copy the whole subtree, and changing the kind frees the old payload.
/// Typed reads never change the value and give a default on another kind. Used on the engine's thread.
class PListValue
{
public:
    PListValue();
    PListValue(int value);
    PListValue(bool value);
    PListValue(float value);
    PListValue(const String& value);
    PListValue(PListValueMap& valueMap);
    PListValue(PListValueVector& valueVector);
    PListValue(const PListValue& value);
    ~PListValue();

    PListValue& operator=(const PListValue& rhs);

    /// Frees the payload and becomes PLIST_NONE.
    void Reset();

    void SetInt(int value);
    void SetBool(bool value);
    void SetFloat(float value);
    /// A string value keeps its string object and takes the new text.
    void SetString(const String& value);
    /// A dictionary is emptied (any other kind becomes one), then takes copies of the entries in order.
    void SetValueMap(const PListValueMap& valueMap);
    /// An array is emptied (any other kind becomes one), then takes copies of the elements in order.
    void SetValueVector(const PListValueVector& valueVector);

    /// The value's own dictionary or array for editing; another kind is reset to an empty one first.
    PListValueMap& ConvertToValueMap();
    PListValueVector& ConvertToValueVector();

    PListKind GetKind() const { return kind_; }
    int GetInt() const { return kind_ == PLIST_INT ? int_ : 0; }
    bool GetBool() const { return kind_ == PLIST_BOOL ? bool_ : false; }
    float GetFloat() const { return kind_ == PLIST_FLOAT ? float_ : 0.0f; }
    const String& GetString() const { return kind_ == PLIST_STRING ? *string_ : String::EMPTY; }
    /// From a string "{{x,y},{w,h}}": left x, top y, right x + w, bottom y + h. Numbers a partial match does not
    /// supply are 0; IntRect::ZERO on another kind.
    IntRect GetIntRect() const;
    /// From a string "{x,y}"; numbers a partial match does not supply are 0; IntVector2::ZERO on another kind.
    IntVector2 GetIntVector2() const;
    const PListValueMap& GetValueMap() const;
    const PListValueVector& GetValueVector() const;

private:
    friend class PListFile;
    /// Exchanges payloads without copying, so the reader can place a finished subtree.
    void Swap(PListValue& rhs);

    PListKind kind_;
    union
    {
        int int_;
        bool bool_;
        float float_;
        String* string_;
        PListValueMap* valueMap_;
        PListValueVector* valueVector_;
    };
};

/// Shared empty fallbacks of the typed reads; never modified.
extern const PListValueMap EMPTY_VALUEMAP;
extern const PListValueVector EMPTY_VALUEVECTOR;

/// A property list in its XML form ("plist" root, top-level "dict") as a resource: a tree of PListValue under one
/// root dictionary. Reading only: saving fails as in the base class. Used on the engine's main thread; the XML
/// document exists only while a load runs.
class PListFile : public Resource
{
    RUDI3R_OBJECT(PListFile, Resource)

public:
    explicit PListFile(Context* context);
    ~PListFile() override;
    static void RegisterObject(Context* context);

    /// Errors: "Could not load property list" (the XML did not load), "Invalid property list file" (no "plist"
    /// root), "Supported value type" (an element that is no value kind). A plist without a "dict" child fails
    /// without a line; what was read before a failure stays in the root dictionary.
    bool BeginLoad(Deserializer& source) override;

    const PListValueMap& GetRootDict() const { return root_; }

    /// Pairs each "key" child with its next sibling of any kind; a key with nothing after it is ignored.
    bool LoadDict(PListValueMap& dict, const XMLElement& dictElem);
    bool LoadArray(PListValueVector& array, const XMLElement& arrayElem);
    bool LoadValue(PListValue& value, const XMLElement& valueElem);

private:
    PListValueMap root_;
};

}
