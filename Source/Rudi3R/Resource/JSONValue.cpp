/*
 * Keeps trees of JSON values, where a type word tells which member of a small union is live, and
 * converts engine variants to and from such trees. Strings, arrays and objects sit behind owned
 * pointers; SetType frees the old payload and makes a new empty one, and destruction runs through
 * it too. Operations that store a whole value build their copy first, then change the target and
 * hand the copy over by swap or by pointer. Variant writing recurses from SetVariant to
 * SetVariantValue, on to the vector or map form and back to SetVariant for each entry; the
 * GetVariant methods walk the same path in reverse.
 */
#include "Rudi3R/Resource/JSONValue.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Container/StringBuffer.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"

#include <cstdint>
#include <new>
#include <utility>

namespace Rudi3R
{

// Shared results for reads that meet the wrong kind, so those getters can return a reference
// without allocating.
const JSONValue JSONValue::EMPTY;
const JSONArray JSONValue::emptyArray;
const JSONObject JSONValue::emptyObject;

namespace
{

/// The string, array or object a value owns, in a recycled small block: trees of values are built and dropped
/// whole.
template <class T, class... Args> T* NewPayload(Args&&... args)
{
    void* memory = AllocateSmallBlock(sizeof(T));
    try
    {
        return new (memory) T(std::forward<Args>(args)...);
    }
    catch (...)
    {
        // The constructor threw, so there is no object to destroy; only the raw block goes back.
        FreeSmallBlock(memory, sizeof(T));
        throw;
    }
}

// T must be the type the payload was made with, because both the destructor and the size handed
// back depend on it.
template <class T> void DeletePayload(T* payload)
{
    payload->~T();
    FreeSmallBlock(payload, sizeof(T));
}

// A number set from an int is (2 << 16) | 1 = 0x20001. Number types stay far below bit 15, which
// leaves that bit free for FROM_FLOAT.
unsigned TypeWord(JSONValueType valueType, JSONNumberType numberType)
{
    return ((unsigned)valueType << 16) | (unsigned)numberType;
}

}

// Takes over the whole type word, FROM_FLOAT included. Copying an array or object payload copies
// its values through this constructor again, so the recursion goes as deep as the tree.
JSONValue::JSONValue(const JSONValue& value) : type_(value.type_)
{
    data_.number_ = 0.0;
    switch (value.GetValueType())
    {
    case JSON_BOOL: data_.bool_ = value.data_.bool_; break;
    case JSON_NUMBER: data_.number_ = value.data_.number_; break;
    case JSON_STRING: data_.string_ = NewPayload<String>(*value.data_.string_); break;
    case JSON_ARRAY: data_.array_ = NewPayload<JSONArray>(*value.data_.array_); break;
    case JSON_OBJECT: data_.object_ = NewPayload<JSONObject>(*value.data_.object_); break;
    default: break;
    }
}

void JSONValue::Swap(JSONValue& other)
{
    // Only the word and the union change hands, so the cost doesn't depend on the size of the
    // trees. Assignment, Push, Insert, Erase and Set rely on this to place a value without a
    // second deep copy.
    std::swap(type_, other.type_);
    std::swap(data_, other.data_);
}

void JSONValue::SetType(JSONValueType valueType, JSONNumberType numberType)
{
    unsigned word = TypeWord(valueType, numberType);
    // An unchanged word keeps the contents, which lets Push, Resize and the index operators call
    // this on an existing array or object. The number type and FROM_FLOAT count too: a value set
    // from a float has 0x28003, so assigning a double (0x20003) goes on and drops the flag.
    if (word == type_)
        return;

    // Picks the payload to free by the old type word, so this must come before type_ is
    // overwritten.
    switch (GetValueType())
    {
    case JSON_STRING: DeletePayload(data_.string_); break;
    case JSON_ARRAY: DeletePayload(data_.array_); break;
    case JSON_OBJECT: DeletePayload(data_.object_); break;
    default: break;
    }

    type_ = word;
    data_.number_ = 0.0;
    switch (valueType)
    {
    case JSON_STRING: data_.string_ = NewPayload<String>(); break;
    case JSON_ARRAY: data_.array_ = NewPayload<JSONArray>(); break;
    case JSON_OBJECT: data_.object_ = NewPayload<JSONObject>(); break;
    default: break;
    }
}

JSONValue& JSONValue::operator=(bool rhs)
{
    // The type comes first, since SetType may zero the union and would wipe a payload written
    // earlier.
    SetType(JSON_BOOL);
    data_.bool_ = rhs;
    return *this;
}

JSONValue& JSONValue::operator=(int rhs)
{
    SetType(JSON_NUMBER, JSONNUM_INT);
    data_.number_ = rhs;
    return *this;
}

JSONValue& JSONValue::operator=(unsigned rhs)
{
    SetType(JSON_NUMBER, JSONNUM_UINT);
    data_.number_ = rhs;
    return *this;
}

JSONValue& JSONValue::operator=(float rhs)
{
    SetType(JSON_NUMBER, JSONNUM_REAL);
    // Added after SetType, which writes a type word without the flag.
    type_ |= FROM_FLOAT;
    data_.number_ = rhs;
    return *this;
}

JSONValue& JSONValue::operator=(double rhs)
{
    SetType(JSON_NUMBER, JSONNUM_REAL);
    data_.number_ = rhs;
    return *this;
}

JSONValue& JSONValue::operator=(const String& rhs)
{
    if (IsString())
    {
        *data_.string_ = rhs;
        return *this;
    }
    // The text may belong to this value's own tree, which the type change frees.
    String* copy = NewPayload<String>(rhs);
    // Going to null frees the old tree. The word is then set by hand, because SetType(JSON_STRING)
    // would allocate an empty string that the copy's pointer would overwrite and leak.
    SetType(JSON_NULL);
    type_ = TypeWord(JSON_STRING, JSONNUM_NONE);
    data_.string_ = copy;
    return *this;
}

// Without this overload a literal would pick the bool assignment, as the built-in pointer
// conversion ranks above String's constructor.
JSONValue& JSONValue::operator=(const char* rhs)
{
    return *this = String(rhs);
}

JSONValue& JSONValue::operator=(const JSONArray& rhs)
{
    // Copied before the old payload is freed, as rhs may be this value's own array or one nested
    // in it.
    JSONArray* copy = NewPayload<JSONArray>(rhs);
    SetType(JSON_NULL);
    type_ = TypeWord(JSON_ARRAY, JSONNUM_NONE);
    data_.array_ = copy;
    return *this;
}

JSONValue& JSONValue::operator=(const JSONObject& rhs)
{
    JSONObject* copy = NewPayload<JSONObject>(rhs);
    SetType(JSON_NULL);
    type_ = TypeWord(JSON_OBJECT, JSONNUM_NONE);
    data_.object_ = copy;
    return *this;
}

JSONValue& JSONValue::operator=(const JSONValue& rhs)
{
    if (&rhs == this)
        return *this;
    // Copy first: the source may be a member or element of this value.
    JSONValue copy(rhs);
    // The old contents move into the local copy and are freed at its scope's end. If copying
    // throws, this value hasn't been touched.
    Swap(copy);
    return *this;
}

int JSONValue::GetInt() const
{
    // A plain cast from a double that is NaN or out of range would be undefined, hence the helper.
    return IsNumber() ? TruncateToInt(data_.number_) : 0;
}

unsigned JSONValue::GetUInt() const
{
    return IsNumber() ? TruncateToUInt(data_.number_) : 0;
}

const JSONValue& JSONValue::operator[](unsigned index) const
{
    return IsArray() ? (*data_.array_)[index] : EMPTY;
}

JSONValue& JSONValue::operator[](unsigned index)
{
    // A value of another kind loses its contents here and becomes an empty array, in which no
    // index is valid yet; Resize or Push has to come first.
    SetType(JSON_ARRAY);
    return (*data_.array_)[index];
}

void JSONValue::Push(const JSONValue& value)
{
    // The argument may be an element of this array, whose storage the type change or the growth
    // can free.
    JSONValue copy(value);
    SetType(JSON_ARRAY);
    data_.array_->Resize(data_.array_->Size() + 1);
    data_.array_->Back().Swap(copy);
}

void JSONValue::Insert(unsigned pos, const JSONValue& value)
{
    if (!IsArray())
        return;
    JSONValue copy(value);
    JSONArray& items = *data_.array_;
    unsigned oldSize = items.Size();
    // Adds a null at the end, which the loop walks down to pos. Inserting at 1 in [a, b, c] gives
    // [a, b, c, null], [a, b, null, c], then [a, null, b, c], and the null is swapped for the
    // copy.
    items.Resize(oldSize + 1);
    if (pos > oldSize)
        pos = oldSize;
    // Elements move up by exchanging payloads, never by copying their subtrees.
    for (unsigned i = oldSize; i > pos; --i)
        items[i].Swap(items[i - 1]);
    items[pos].Swap(copy);
}

void JSONValue::Erase(unsigned pos, unsigned length)
{
    if (!IsArray() || !length)
        return;
    JSONArray& items = *data_.array_;
    unsigned size = items.Size();
    // Summed in 64 bits so that it can't wrap: pos 2 with length 4294967295 would come to 1 in 32
    // bits and pass the check.
    if ((uint64_t)pos + length > size)
        return;
    // Swaps the survivors down and the erased elements toward the tail, which the Resize cuts off.
    // Erasing 2 at position 1 of [a, b, c, d] gives [a, d, c, b], then [a, d].
    for (unsigned i = pos; i + length < size; ++i)
        items[i].Swap(items[i + length]);
    items.Resize(size - length);
}

void JSONValue::Resize(unsigned newSize)
{
    SetType(JSON_ARRAY);
    data_.array_->Resize(newSize);
}

void JSONValue::Pop()
{
    if (IsArray() && data_.array_->Size())
        data_.array_->Pop();
}

void JSONValue::Clear()
{
    if (IsArray())
        data_.array_->Clear();
    else if (IsObject())
        data_.object_->Clear();
}

// Const only in that the pointer stays the same; the object behind it may gain a member.
JSONValue& JSONValue::FindOrAppend(const String& key) const
{
    return (*data_.object_)[key];
}

const JSONValue& JSONValue::Get(const String& key) const
{
    if (!IsObject())
        return EMPTY;
    // The cast selects the map's const lookup, which gives a pointer, null when the name is
    // missing. The non-const one would append the member.
    const JSONValue* member = (*static_cast<const JSONObject*>(data_.object_))[key];
    return member ? *member : EMPTY;
}

bool JSONValue::Contains(const String& key) const
{
    return IsObject() && data_.object_->Contains(key);
}

const JSONValue& JSONValue::operator[](const String& key) const
{
    // Also keeps the shared EMPTY from growing, as it is null. In a chained read v["a"]["b"] on an
    // object without "a", "a" is appended as null and the second step returns EMPTY.
    if (!IsObject())
        return EMPTY;
    return FindOrAppend(key);
}

// Chained writes build the path: v["a"]["b"] = 1 on a null value makes v an object, appends "a" as
// null, then turns that into an object holding "b".
JSONValue& JSONValue::operator[](const String& key)
{
    if (IsObject())
        return FindOrAppend(key);
    // The name may belong to the tree that the type change frees.
    String name(key);
    SetType(JSON_OBJECT);
    return FindOrAppend(name);
}

void JSONValue::Set(const String& key, const JSONValue& value)
{
    // Copied before the member lookup, which may change this value's kind or grow the object that
    // the argument lies in.
    JSONValue copy(value);
    (*this)[key].Swap(copy);
}

bool JSONValue::Erase(const String& key)
{
    return IsObject() && data_.object_->Erase(key);
}

JSONObjectIterator JSONValue::Begin()
{
    // Asking a non-const value for an iterator discards whatever else it held; the const overload
    // leaves it alone.
    SetType(JSON_OBJECT);
    return data_.object_->Begin();
}

JSONObjectIterator JSONValue::End()
{
    SetType(JSON_OBJECT);
    return data_.object_->End();
}

Vector<String> JSONValue::GetFields() const
{
    if (!IsObject())
    {
        WriteLogMessage(LOG_ERROR, "JSONValue is not a object");
        return Vector<String>();
    }
    return data_.object_->Keys();
}

void JSONValue::SetVariant(const Variant& variant, Context* context)
{
    // Only a warning: an object keeps its other members and gets the two names set, while any
    // other kind is replaced.
    if (!IsNull())
        WriteLogMessage(LOG_WARNING, "JsonValue is not null");
    (*this)["type"] = variant.GetTypeName();
    (*this)["value"].SetVariantValue(variant, context);
}

void JSONValue::SetVariantValue(const Variant& variant, Context* context)
{
    if (!IsNull())
        WriteLogMessage(LOG_WARNING, "JsonValue is not null");

    // The variant's type isn't recorded here, so a reader must pass the same type to
    // GetVariantValue. Types without a case are stored as their text, which FromString parses on
    // the way back.
    switch (variant.GetType())
    {
    case VAR_INT: *this = variant.GetInt(); return;
    case VAR_BOOL: *this = variant.GetBool(); return;
    case VAR_FLOAT: *this = variant.GetFloat(); return;
    case VAR_DOUBLE: *this = variant.GetDouble(); return;
    case VAR_STRING: *this = variant.GetString(); return;
    case VAR_VARIANTVECTOR: SetVariantVector(variant.GetVariantVector(), context); return;
    case VAR_VARIANTMAP: SetVariantMap(variant.GetVariantMap(), context); return;

    case VAR_RESOURCEREF:
    {
        // The reference holds only a type hash, and its name comes from the context. Without one
        // the value stays as it was.
        if (!context)
        {
            WriteLogMessage(LOG_ERROR, "Context must not be null for ResourceRef");
            return;
        }
        const ResourceRef& ref = variant.GetResourceRef();
        *this = context->GetTypeName(ref.type_) + ";" + ref.name_;
        return;
    }

    case VAR_RESOURCEREFLIST:
    {
        if (!context)
        {
            WriteLogMessage(LOG_ERROR, "Context must not be null for ResourceRefList");
            return;
        }
        const ResourceRefList& refs = variant.GetResourceRefList();
        // Type name T with names a and b gives "T;a;b"; an empty list gives just "T".
        String text = context->GetTypeName(refs.type_);
        for (unsigned i = 0; i < refs.names_.Size(); ++i)
        {
            text += ";";
            text += refs.names_[i];
        }
        *this = text;
        return;
    }

    case VAR_STRINGVECTOR:
    {
        const StringVector& strings = variant.GetStringVector();
        // Sizes the array first so that each index below is valid; elements it already had are
        // overwritten.
        Resize(strings.Size());
        for (unsigned i = 0; i < strings.Size(); ++i)
            (*data_.array_)[i] = strings[i];
        return;
    }

    default: *this = variant.ToString(); return;
    }
}

void JSONValue::SetVariantVector(const VariantVector& vector, Context* context)
{
    SetType(JSON_ARRAY);
    JSONArray& items = *data_.array_;
    items.Reserve(items.Size() + vector.Size());
    for (unsigned i = 0; i < vector.Size(); ++i)
    {
        // Adds a null element and fills it in place, which saves copying a finished subtree into
        // the array.
        items.Resize(items.Size() + 1);
        items.Back().SetVariant(vector[i], context);
    }
}

void JSONValue::SetVariantMap(const VariantMap& map, Context* context)
{
    // Members already in an object stay, and one whose name matches a key is reused. A key with
    // hash value 255 is stored as "255", which GetVariantMap parses back in base 10.
    SetType(JSON_OBJECT);
    for (VariantMap::ConstIterator it = map.Begin(); it != map.End(); ++it)
        FindOrAppend(String(it->first_.Value())).SetVariant(it->second_, context);
}

Variant JSONValue::GetVariant() const
{
    // Both lookups use the const operator[], so an object lacking "type" or "value" gains it as
    // null.
    VariantType type = Variant::GetTypeFromName((*this)["type"].GetString());
    return (*this)["value"].GetVariantValue(type);
}

// The requested type decides how the value is read, and a mismatch gives that getter's default:
// VAR_INT on the string "5" yields 0, not 5.
Variant JSONValue::GetVariantValue(VariantType type) const
{
    Variant ret;
    switch (type)
    {
    case VAR_NONE: break;
    case VAR_INT: ret = GetInt(); break;
    case VAR_BOOL: ret = GetBool(); break;
    case VAR_FLOAT: ret = GetFloat(); break;
    case VAR_DOUBLE: ret = GetDouble(); break;
    case VAR_STRING: ret = GetString(); break;
    // Pointers come back as null whatever the value holds.
    case VAR_VOIDPTR: ret = (void*)nullptr; break;
    case VAR_PTR: ret = (RefCounted*)nullptr; break;
    case VAR_VARIANTVECTOR: ret = GetVariantVector(); break;
    case VAR_VARIANTMAP: ret = GetVariantMap(); break;

    case VAR_RESOURCEREF:
    case VAR_RESOURCEREFLIST:
        // A text that makes no reference leaves the empty one in place.
        if (type == VAR_RESOURCEREF)
            ret = ResourceRef();
        else
            ret = ResourceRefList();
        ret.FromString(type, GetString());
        break;

    case VAR_STRINGVECTOR:
    {
        StringVector strings;
        // A non-array gives the shared empty array and so an empty list. Elements that aren't
        // strings become empty strings, which keeps the positions of the others.
        const JSONArray& items = GetArrayItems();
        for (unsigned i = 0; i < items.Size(); ++i)
            strings.Push(items[i].GetString());
        ret = strings;
        break;
    }

    default: ret.FromString(type, GetString()); break;
    }
    return ret;
}

VariantVector JSONValue::GetVariantVector() const
{
    VariantVector ret;
    if (!IsArray())
    {
        WriteLogMessage(LOG_ERROR, "JSONValue is not a array");
        return ret;
    }
    const JSONArray& items = *data_.array_;
    // Each element must be in the self-describing form that SetVariantVector writes, since
    // GetVariant looks up its "type".
    for (unsigned i = 0; i < items.Size(); ++i)
        ret.Push(items[i].GetVariant());
    return ret;
}

VariantMap JSONValue::GetVariantMap() const
{
    VariantMap ret;
    if (!IsObject())
    {
        WriteLogMessage(LOG_ERROR, "JSONValue is not a object");
        return ret;
    }
    // Names that parse to the same number share one entry, and the later member wins.
    for (JSONObject::ConstIterator it = data_.object_->Begin(); it != data_.object_->End(); ++it)
        ret[StringHash(ToUInt(it->first_, 10))] = it->second_.GetVariant();
    return ret;
}

}
