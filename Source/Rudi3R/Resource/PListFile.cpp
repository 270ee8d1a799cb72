/*
 * Reads an XML property list into a tree of values that callers query by type. BeginLoad parses
 * the document, then LoadDict and LoadArray walk the elements and call LoadValue, which picks a
 * reader from a table by element name; the readers for containers call back into the first two, so
 * the recursion follows the nesting of the document. PListValue is a tagged union: kind_ says
 * which member is live, and a change of kind goes through Reset so the old payload is freed first.
 * Rectangles and vectors stay strings in the tree and are parsed at each read.
 */
#include "Rudi3R/Resource/PListFile.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/Resource/XMLFile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Rudi3R
{

// GetValueMap and GetValueVector hand out references to these two, so they have to be objects that
// outlive the call.
const PListValueMap EMPTY_VALUEMAP;
const PListValueVector EMPTY_VALUEVECTOR;

namespace
{

/// Reads text against a pattern of literal characters and "%d" fields, as sscanf would, but stops quietly at the
/// first mismatch (the fields not reached keep 0) and saturates numbers that do not fit an int.
void ScanInts(const char* text, const char* pattern, int* fields, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        fields[i] = 0;
    unsigned field = 0;
    // "{10, 20}" against "{%d,%d}": the brace matches, 10 is read, the comma matches, the blank is
    // skipped and 20 is read. With "{10;20}" the walk stops at the semicolon and the fields are 10
    // and 0. Whitespace is accepted in front of a number, not in front of a literal character.
    while (*pattern)
    {
        if (pattern[0] == '%' && pattern[1] == 'd')
        {
            while (isspace((unsigned char)*text))
                ++text;
            char* end = nullptr;
            errno = 0;
            long long number = strtoll(text, &end, 10);
            // No digits here is a mismatch. The test of field keeps a pattern with more "%d" than
            // the caller's array has room for from writing past its end.
            if (end == text || field >= count)
                return;
            // strtoll pins a number too long for it to its own limits, so this range test catches
            // that case as well: 99999999999 becomes INT_MAX.
            if (number > INT_MAX)
                number = INT_MAX;
            else if (number < INT_MIN)
                number = INT_MIN;
            fields[field++] = (int)number;
            text = end;
            pattern += 2;
        }
        else
        {
            if (*text != *pattern)
                return;
            ++text;
            ++pattern;
        }
    }
}

/// Sums that wrap like the 32-bit arithmetic of the rectangle's users instead of overflowing.
int WrappingSum(int a, int b)
{
    // Unsigned addition wraps by definition, where signed overflow would be undefined: INT_MAX and
    // 1 give INT_MIN after the cast back.
    return (int)((unsigned)a + (unsigned)b);
}

}

PListValue::PListValue() : kind_(PLIST_NONE), int_(0) {}

PListValue::PListValue(int value) : kind_(PLIST_INT), int_(value) {}

PListValue::PListValue(bool value) : kind_(PLIST_BOOL), bool_(value) {}

PListValue::PListValue(float value) : kind_(PLIST_FLOAT), float_(value) {}

// Starts out as an empty value because the setter looks at kind_ and may call Reset; an unset tag
// could make that delete a wild pointer. The constructors below do the same for the same reason.
PListValue::PListValue(const String& value) : kind_(PLIST_NONE), int_(0)
{
    SetString(value);
}

PListValue::PListValue(PListValueMap& valueMap) : kind_(PLIST_NONE), int_(0)
{
    SetValueMap(valueMap);
}

PListValue::PListValue(PListValueVector& valueVector) : kind_(PLIST_NONE), int_(0)
{
    SetValueVector(valueVector);
}

PListValue::PListValue(const PListValue& value) : kind_(PLIST_NONE), int_(0)
{
    *this = value;
}

PListValue::~PListValue()
{
    Reset();
}

PListValue& PListValue::operator=(const PListValue& rhs)
{
    // Self-assignment ends here. A source from inside this value's own subtree is handled by the
    // setters, which take their input before they free the old payload.
    if (&rhs == this)
        return *this;
    switch (rhs.kind_)
    {
    case PLIST_NONE: Reset(); break;
    case PLIST_INT: SetInt(rhs.int_); break;
    case PLIST_BOOL: SetBool(rhs.bool_); break;
    case PLIST_FLOAT: SetFloat(rhs.float_); break;
    case PLIST_STRING: SetString(*rhs.string_); break;
    case PLIST_MAP: SetValueMap(*rhs.valueMap_); break;
    case PLIST_VECTOR: SetValueVector(*rhs.valueVector_); break;
    }
    return *this;
}

void PListValue::Swap(PListValue& rhs)
{
    // The kind and a payload that is a scalar or an owning pointer: exchanging the bytes moves ownership.
    unsigned char bytes[sizeof(PListValue)];
    // This works as long as no member refers to the address of the object itself; a payload object
    // held directly in the union instead of by pointer could break it.
    memcpy(bytes, static_cast<void*>(this), sizeof bytes);
    memcpy(static_cast<void*>(this), static_cast<void*>(&rhs), sizeof bytes);
    memcpy(static_cast<void*>(&rhs), bytes, sizeof bytes);
}

void PListValue::Reset()
{
    switch (kind_)
    {
    case PLIST_STRING: delete string_; break;
    case PLIST_MAP: delete valueMap_; break;
    case PLIST_VECTOR: delete valueVector_; break;
    default: break;
    }
    // Back to a kind without a payload, so a second Reset or the destructor does not delete the
    // same pointer again.
    kind_ = PLIST_NONE;
    int_ = 0;
}

void PListValue::SetInt(int value)
{
    // A change of kind needs Reset first, because writing int_ over an owning pointer in the union
    // would leak what it points to. The other scalar setters follow the same pattern.
    if (kind_ != PLIST_INT)
    {
        Reset();
        kind_ = PLIST_INT;
    }
    int_ = value;
}

void PListValue::SetBool(bool value)
{
    if (kind_ != PLIST_BOOL)
    {
        Reset();
        kind_ = PLIST_BOOL;
    }
    bool_ = value;
}

void PListValue::SetFloat(float value)
{
    if (kind_ != PLIST_FLOAT)
    {
        Reset();
        kind_ = PLIST_FLOAT;
    }
    float_ = value;
}

void PListValue::SetString(const String& value)
{
    if (kind_ == PLIST_STRING)
    {
        *string_ = value;
        return;
    }
    // The source may live inside this value's own subtree: copy it before the subtree goes.
    String* fresh = new String(value);
    Reset();
    kind_ = PLIST_STRING;
    string_ = fresh;
}

void PListValue::SetValueMap(const PListValueMap& valueMap)
{
    // Copying first keeps a source that is this value's own dictionary, or lies inside it, intact.
    PListValueMap copy;
    for (PListValueMap::ConstIterator i = valueMap.Begin(); i != valueMap.End(); ++i)
        copy[i->first_] = i->second_;
    // The conversion may free the subtree that valueMap lies in, so valueMap must not be read from
    // here on.
    PListValueMap& target = ConvertToValueMap();
    target.Clear();
    target.Swap(copy);
}

void PListValue::SetValueVector(const PListValueVector& valueVector)
{
    PListValueVector copy(valueVector);
    PListValueVector& target = ConvertToValueVector();
    target.Clear();
    target.Swap(copy);
}

PListValueMap& PListValue::ConvertToValueMap()
{
    if (kind_ != PLIST_MAP)
    {
        Reset();
        kind_ = PLIST_MAP;
        valueMap_ = new PListValueMap();
    }
    return *valueMap_;
}

PListValueVector& PListValue::ConvertToValueVector()
{
    if (kind_ != PLIST_VECTOR)
    {
        Reset();
        kind_ = PLIST_VECTOR;
        valueVector_ = new PListValueVector();
    }
    return *valueVector_;
}

IntRect PListValue::GetIntRect() const
{
    if (kind_ != PLIST_STRING)
        return IntRect::ZERO;
    int n[4];
    ScanInts(string_->CString(), "{{%d,%d},{%d,%d}}", n, 4);
    // "{{2,4},{30,40}}" gives n = 2, 4, 30, 40 and the rectangle 2, 4, 32, 44: position and size
    // become two corners.
    return IntRect(n[0], n[1], WrappingSum(n[0], n[2]), WrappingSum(n[1], n[3]));
}

IntVector2 PListValue::GetIntVector2() const
{
    if (kind_ != PLIST_STRING)
        return IntVector2::ZERO;
    int n[2];
    ScanInts(string_->CString(), "{%d,%d}", n, 2);
    return IntVector2(n[0], n[1]);
}

const PListValueMap& PListValue::GetValueMap() const
{
    return kind_ == PLIST_MAP ? *valueMap_ : EMPTY_VALUEMAP;
}

const PListValueVector& PListValue::GetValueVector() const
{
    return kind_ == PLIST_VECTOR ? *valueVector_ : EMPTY_VALUEVECTOR;
}

PListFile::PListFile(Context* context) : Resource(context) {}

PListFile::~PListFile() {}

void PListFile::RegisterObject(Context* context)
{
    context->RegisterFactory<PListFile>();
}

bool PListFile::BeginLoad(Deserializer& source)
{
    // A name set beforehand is kept, as when ResourceCache::GetResource names the resource and
    // then loads it.
    if (GetName().Empty())
        SetName(source.GetName());

    SharedPtr<XMLFile> xmlFile(new XMLFile(context_));
    if (!xmlFile->Load(source))
    {
        WriteLogMessage(LOG_ERROR, "Could not load property list");
        return false;
    }

    XMLElement plistElem = xmlFile->GetRoot("plist");
    if (!plistElem)
    {
        WriteLogMessage(LOG_ERROR, "Invalid property list file");
        return false;
    }

    // Cleared after the root element was found, so a reload that fails before this point keeps the
    // earlier tree.
    root_.Clear();
    XMLElement dictElem = plistElem.GetChild("dict");
    if (!LoadDict(root_, dictElem))
        return false;

    SetMemoryUse(source.GetSize());
    return true;
}

bool PListFile::LoadDict(PListValueMap& dict, const XMLElement& dictElem)
{
    if (!dictElem)
        return false;

    // The walk steps from a key to its value and from the value to the next key: "key a, integer
    // 1, key b, true" gives a = 1 and b = true. In a dictionary without keys the loop does not
    // run, and the empty result counts as success.
    XMLElement keyElem = dictElem.GetChild("key");
    XMLElement valueElem = keyElem.GetNext();
    while (keyElem && valueElem)
    {
        String key = keyElem.GetValue();
        // Fresh for each pair. After the swap it holds what the entry had before, so for a
        // repeated key the last value wins and the earlier one is freed at the end of the round.
        PListValue value;
        if (!LoadValue(value, valueElem))
            return false;
        // Moved, not copied: a nested dictionary would otherwise be copied once per level.
        dict[key].Swap(value);

        keyElem = valueElem.GetNext("key");
        valueElem = keyElem.GetNext();
    }
    return true;
}

bool PListFile::LoadArray(PListValueVector& array, const XMLElement& arrayElem)
{
    if (!arrayElem)
        return false;

    for (XMLElement valueElem = arrayElem.GetChild(); valueElem; valueElem = valueElem.GetNext())
    {
        PListValue value;
        if (!LoadValue(value, valueElem))
            return false;
        // An empty element goes in first and is then filled by the swap; pushing the finished
        // value would copy its whole subtree.
        array.Push(PListValue());
        array.Back().Swap(value);
    }
    return true;
}

namespace
{

// The readers are lambdas without captures, which is what lets them convert to a plain function
// pointer; the file and the value come in as arguments.
typedef bool (*ValueReader)(PListFile& file, PListValue& value, const XMLElement& element);

struct ValueKind
{
    const char* element;
    ValueReader read;
};

// LoadValue compares the element name with these rows in order, so a further value type needs one
// more row. The rows for containers turn the value into an empty container, fill it in place and
// pass on the result of the nested load. For "true" and "false" the element name alone is the
// value.
const ValueKind VALUE_KINDS[] = {
    {"string", [](PListFile&, PListValue& value, const XMLElement& element) { value.SetString(element.GetValue()); return true; }},
    {"real", [](PListFile&, PListValue& value, const XMLElement& element) { value.SetFloat(ToFloat(element.GetValue())); return true; }},
    {"integer", [](PListFile&, PListValue& value, const XMLElement& element) { value.SetInt(ToInt(element.GetValue(), 10)); return true; }},
    {"true", [](PListFile&, PListValue& value, const XMLElement&) { value.SetBool(true); return true; }},
    {"false", [](PListFile&, PListValue& value, const XMLElement&) { value.SetBool(false); return true; }},
    {"dict", [](PListFile& file, PListValue& value, const XMLElement& element) { return file.LoadDict(value.ConvertToValueMap(), element); }},
    {"array", [](PListFile& file, PListValue& value, const XMLElement& element) { return file.LoadArray(value.ConvertToValueVector(), element); }},
};

}

bool PListFile::LoadValue(PListValue& value, const XMLElement& valueElem)
{
    String name = valueElem.GetName();
    for (const ValueKind& kind : VALUE_KINDS)
    {
        if (name == kind.element)
            return kind.read(*this, value, valueElem);
    }
    WriteLogMessage(LOG_ERROR, "Supported value type");
    // The false passes up through the enclosing LoadDict and LoadArray calls to BeginLoad, so one
    // unknown element ends the whole load.
    return false;
}

}
