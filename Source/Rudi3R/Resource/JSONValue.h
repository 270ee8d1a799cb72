#pragma once

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/Variant.h"

namespace Rudi3R
{

class Context;

/// The kind of a JSON value; the numbers are fixed (they form the upper half of the type word).
enum JSONValueType
{
    JSON_NULL = 0,
    JSON_BOOL,
    JSON_NUMBER,
    JSON_STRING,
    JSON_ARRAY,
    JSON_OBJECT,
};

/// What a number was set from; the numbers are fixed (the lower half of the type word). Files print a number by it.
enum JSONNumberType
{
    JSONNUM_NONE = 0,
    JSONNUM_INT,
    JSONNUM_UINT,
    JSONNUM_REAL,
};

class JSONValue;
typedef Vector<JSONValue> JSONArray;
typedef HashMap<String, JSONValue> JSONObject;
typedef JSONObject::Iterator JSONObjectIterator;
typedef JSONObject::ConstIterator ConstJSONObjectIterator;

/// One JSON value owning everything below it: null, a bool, a number (always stored as a double, with a note of
/// what it was set from), a string, an array of values or an object of named values that keeps its members in
/// insertion order. Copies are deep. Reads of another kind give defaults and never convert; writes that need an
/// array or an object turn the value into one. It also holds engine variants in their JSON forms. Used on the
/// engine's thread only; a value has no locks.
///
/// A value given to an operation may lie anywhere inside the target's own tree (an element, a member, deeper):
/// it is copied before the target changes.
class JSONValue
{
public:
    JSONValue() : type_(0) { data_.number_ = 0.0; }
    JSONValue(bool value) : JSONValue() { *this = value; }
    JSONValue(int value) : JSONValue() { *this = value; }
    JSONValue(unsigned value) : JSONValue() { *this = value; }
    JSONValue(float value) : JSONValue() { *this = value; }
    JSONValue(double value) : JSONValue() { *this = value; }
    JSONValue(const String& value) : JSONValue() { *this = value; }
    JSONValue(const char* value) : JSONValue() { *this = value; }
    JSONValue(const JSONArray& value) : JSONValue() { *this = value; }
    JSONValue(const JSONObject& value) : JSONValue() { *this = value; }
    JSONValue(const JSONValue& value);
    ~JSONValue() { SetType(JSON_NULL, JSONNUM_NONE); }

    JSONValue& operator=(bool rhs);
    JSONValue& operator=(int rhs);
    JSONValue& operator=(unsigned rhs);
    JSONValue& operator=(float rhs);
    JSONValue& operator=(double rhs);
    JSONValue& operator=(const String& rhs);
    JSONValue& operator=(const char* rhs);
    JSONValue& operator=(const JSONArray& rhs);
    JSONValue& operator=(const JSONObject& rhs);
    JSONValue& operator=(const JSONValue& rhs);

    /// Exchanges the two values' kinds and payloads without copying.
    void Swap(JSONValue& other);

    /// Keeps the payload when the type word is unchanged; otherwise frees it and makes an empty string, array or
    /// object (a bool or number payload is left zero for the assignment that follows).
    void SetType(JSONValueType valueType, JSONNumberType numberType = JSONNUM_NONE);
    JSONValueType GetValueType() const { return (JSONValueType)(type_ >> 16); }
    JSONNumberType GetNumberType() const { return (JSONNumberType)(type_ & 0x7fff); }
    /// A real number assigned from a float: files print it as the shortest text that reads back as that float.
    bool IsSetFromFloat() const { return (type_ & FROM_FLOAT) != 0; }
    bool IsNull() const { return GetValueType() == JSON_NULL; }
    bool IsBool() const { return GetValueType() == JSON_BOOL; }
    bool IsNumber() const { return GetValueType() == JSON_NUMBER; }
    bool IsString() const { return GetValueType() == JSON_STRING; }
    bool IsArray() const { return GetValueType() == JSON_ARRAY; }
    bool IsObject() const { return GetValueType() == JSON_OBJECT; }

    bool GetBool() const { return IsBool() ? data_.bool_ : false; }
    /// Truncated toward zero; beyond the range the nearest end, NaN 0.
    int GetInt() const;
    /// The low 32 bits of the number truncated toward zero to 64 bits (so -1 reads 4294967295); beyond the 64-bit
    /// range the nearest end, NaN 0.
    unsigned GetUInt() const;
    float GetFloat() const { return IsNumber() ? (float)data_.number_ : 0.0f; }
    double GetDouble() const { return IsNumber() ? data_.number_ : 0.0; }
    const String& GetString() const { return IsString() ? *data_.string_ : String::EMPTY; }
    const JSONArray& GetArrayItems() const { return IsArray() ? *data_.array_ : emptyArray; }
    const JSONObject& GetObjectMembers() const { return IsObject() ? *data_.object_ : emptyObject; }

    // Arrays.
    unsigned Size() const { return IsArray() ? data_.array_->Size() : 0; }
    /// The element, or EMPTY on a non-array. The index must be below Size().
    const JSONValue& operator[](unsigned index) const;
    /// Turns the value into an array and gives the element. The index must be below Size().
    JSONValue& operator[](unsigned index);
    void Push(const JSONValue& value);
    /// Only on an array: inserts before pos, or at the end when pos lies beyond it.
    void Insert(unsigned pos, const JSONValue& value);
    /// Only on an array: nothing when length is 0 or the range runs past the end.
    void Erase(unsigned pos, unsigned length = 1);
    /// Turns the value into an array of the size; new elements are null.
    void Resize(unsigned newSize);
    /// Only on a non-empty array: removes the last element.
    void Pop();
    /// Empties an array or an object; other values are left alone.
    void Clear();

    // Objects.
    /// The member, or EMPTY; never adds anything.
    const JSONValue& Get(const String& key) const;
    bool Contains(const String& key) const;
    /// EMPTY on a non-object; otherwise the member, appended as null when missing (so this read grows the object).
    const JSONValue& operator[](const String& key) const;
    /// Turns the value into an object and gives the member, appended as null when missing.
    JSONValue& operator[](const String& key);
    void Set(const String& key, const JSONValue& value);
    /// Only on an object: true when a member was removed.
    bool Erase(const String& key);
    ConstJSONObjectIterator Begin() const { return GetObjectMembers().Begin(); }
    ConstJSONObjectIterator End() const { return GetObjectMembers().End(); }
    JSONObjectIterator Begin();
    JSONObjectIterator End();
    /// The member names in order; on a non-object an ERROR line and nothing.
    Vector<String> GetFields() const;

    // Variants.
    /// The self-describing form: an object with "type" (the type's name) and then "value".
    void SetVariant(const Variant& variant, Context* context = nullptr);
    /// The value form only; references need the context for their type names.
    void SetVariantValue(const Variant& variant, Context* context = nullptr);
    /// Appends each entry's self-describing form.
    void SetVariantVector(const VariantVector& vector, Context* context = nullptr);
    /// Each entry's self-describing form under the decimal text of its key's hash value.
    void SetVariantMap(const VariantMap& map, Context* context = nullptr);
    Variant GetVariant() const;
    Variant GetVariantValue(VariantType type) const;
    VariantVector GetVariantVector() const;
    VariantMap GetVariantMap() const;

    static const JSONValue EMPTY;
    static const JSONArray emptyArray;
    static const JSONObject emptyObject;

private:
    /// Finds the member or appends a null one; the value must be an object.
    JSONValue& FindOrAppend(const String& key) const;

    /// Beside the number type in the type word; copies and swaps carry it, every other assignment clears it.
    static const unsigned FROM_FLOAT = 0x8000;

    unsigned type_;
    union
    {
        bool bool_;
        double number_;
        String* string_;
        JSONArray* array_;
        JSONObject* object_;
    } data_;
};

/// A null, bool or number value, or a string whose text owns exactly the buffer its copy would take, is carried over
/// by its bytes when a JSONArray reallocates: its copy would be the same. Arrays and objects are copied, which sizes
/// their storage afresh.
template <> struct ElementRelocation<JSONValue>
{
    static constexpr bool MAY_TAKE_BYTES = true;
    static bool TakesBytes(const JSONValue& value)
    {
        switch (value.GetValueType())
        {
        case JSON_NULL:
        case JSON_BOOL:
        case JSON_NUMBER: return true;
        case JSON_STRING: return ElementRelocation<String>::TakesBytes(value.GetString());
        default: return false;
        }
    }
};

}
