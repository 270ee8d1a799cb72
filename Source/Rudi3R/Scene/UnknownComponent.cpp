/*
 * Carries component data through load and save without understanding it, and finds a readable name
 * for a type known only by its hash. Each load first drops what the last one kept and records
 * whether the new data is bytes or text; each save writes type and ID, then the kept block, with a
 * warning when the kept form does not fit the format. Text loads append names and values in step
 * and bind the value addresses at the end, because a growing list can move its strings. Names
 * found by the search are cached.
 */
#include "Rudi3R/Scene/UnknownComponent.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/Serializer.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/XMLElement.h"

namespace Rudi3R
{

namespace
{

// Only index 51, the "Z" of the fallback name, is read; the search computes its letters.
const char* LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Sizes the letter buffers and bounds the search: five letters mean up to 26^4 = 456,976 prefixes
// for the last length.
const unsigned MAX_NAME_LENGTH = 5;
// Must be the factor StringHash itself uses, or the names found would not hash back to the type.
const unsigned HASH_FACTOR = 65599;

/// Names found so far, for the life of the process.
HashMap<StringHash, String>& NameCache()
{
    static HashMap<StringHash, String> cache;
    return cache;
}

}

// Tries the lengths from short to long and stops after the first length with a match. Example:
// "bc" hashes to 98 x 65599 + 99 = 6428801. Length 1 fails because 6428801 is no letter; at length
// 2 the prefix "b" leaves 99, which is "c". All 26 prefixes of that length are still tried, so
// candidates becomes 1 + 26 = 27.
String UnknownComponent::GenerateName(StringHash typeHash, unsigned* candidates)
{
    // h(name) = h(all but the last letter) x 65599 + last letter (letter case ignored), so for every prefix the
    // last letter is found by one subtraction. An upper-case letter has the same hash as its lower-case one and
    // comes later in the count, so the first match is all lower case; among matches of one length the first in
    // the count is the one smallest when compared from the last letter backwards.
    unsigned target = typeHash.Value();
    unsigned hashed = 0;
    for (unsigned length = 1; length <= MAX_NAME_LENGTH; ++length)
    {
        unsigned prefixLength = length - 1;
        unsigned prefixCount = 1;
        for (unsigned i = 0; i < prefixLength; ++i)
            prefixCount *= 26;

        char best[MAX_NAME_LENGTH + 1] = {};
        bool found = false;
        char prefix[MAX_NAME_LENGTH] = {};
        // The loop does not stop at a match: the last letter ranks highest in the order, so a
        // later prefix may still give an earlier name.
        for (unsigned k = 0; k < prefixCount; ++k)
        {
            unsigned rest = k;
            unsigned hash = 0;
            for (unsigned i = 0; i < prefixLength; ++i)
            {
                // Reads k as a base-26 number with its lowest digit first: for two letters, k = 28
                // gives "cb".
                prefix[i] = (char)('a' + rest % 26);
                rest /= 26;
                hash = hash * HASH_FACTOR + (unsigned char)prefix[i];
            }
            ++hashed;
            // Unsigned arithmetic wraps modulo 2^32 just as the hash does, so the difference is
            // exact even when the product is larger than the target.
            unsigned last = target - hash * HASH_FACTOR;
            if (last < 'a' || last > 'z')
                continue;
            // Zero-filled, which supplies the terminator that the copied prefix lacks.
            char candidate[MAX_NAME_LENGTH + 1] = {};
            memcpy(candidate, prefix, prefixLength);
            candidate[prefixLength] = (char)last;
            bool earlier = !found;
            // Runs from the last letter to the first and lets the first difference decide. It is
            // skipped for the first match, which has nothing to beat.
            for (unsigned i = length; !earlier && i-- > 0;)
            {
                if (candidate[i] != best[i])
                {
                    earlier = candidate[i] < best[i];
                    break;
                }
            }
            if (earlier)
            {
                memcpy(best, candidate, sizeof best);
                found = true;
            }
        }
        if (found)
        {
            if (candidates)
                *candidates = hashed;
            return String(best);
        }
    }
    // Reached after 1 + 26 + 676 + 17,576 + 456,976 = 475,255 prefixes.
    if (candidates)
        *candidates = hashed;
    // The last candidate of the full count.
    return String(LETTERS[51], MAX_NAME_LENGTH);
}

UnknownComponent::UnknownComponent(Context* context) : Component(context), useXML_(false)
{
}

UnknownComponent::~UnknownComponent() = default;

void UnknownComponent::RegisterObject(Context* context)
{
    context->RegisterFactory<UnknownComponent>();
}

void UnknownComponent::SetTypeName(const String& typeName)
{
    typeName_ = typeName;
    typeHash_ = StringHash(typeName);
}

void UnknownComponent::SetType(StringHash typeHash)
{
    HashMap<StringHash, String>& cache = NameCache();
    HashMap<StringHash, String>::ConstIterator i = cache.Find(typeHash);
    // The search can be long, so each hash is searched for once per process.
    if (i == cache.End())
        i = cache.Insert(MakePair(typeHash, GenerateName(typeHash)));
    typeName_ = i->second_;
    // Taken from the argument and not from the name: the fallback name need not hash back to this
    // type, and the saved record must keep the original hash.
    typeHash_ = typeHash;
}

void UnknownComponent::DiscardKept(bool textMode)
{
    // Animations refer to the kept values by address.
    Vector<String> animated;
    for (HashMap<String, SharedPtr<AttributeAnimationInfo>>::ConstIterator i = attributeAnimationInfos_.Begin();
         i != attributeAnimationInfos_.End(); ++i)
        animated.Push(i->first_);
    // Works from a copied list of names, so that removing an animation cannot disturb the walk
    // over the map. It must come before the values are cleared below.
    for (const String& name : animated)
        RemoveAttributeAnimation(name);

    useXML_ = textMode;
    xmlAttributeInfos_.Clear();
    xmlAttributes_.Clear();
    binaryAttributes_.Clear();
}

// Both lists grow together, and index i means the same attribute in each. The data pointer is left
// unset here, since a later Push may move the strings.
void UnknownComponent::KeepTextAttribute(const String& name, const String& value)
{
    xmlAttributeInfos_.Push(AttributeInfo(VAR_STRING, name.CString(), (size_t)0, Variant(String::EMPTY), AM_FILE));
    xmlAttributes_.Push(value);
}

// Call after the last KeepTextAttribute of a load; another append could leave these pointers
// behind.
void UnknownComponent::BindAttributes()
{
    for (unsigned i = 0; i < xmlAttributeInfos_.Size(); ++i)
        xmlAttributeInfos_[i].ptr_ = &xmlAttributes_[i];
}

// An empty rest is a valid component without attributes. A read shorter than announced returns
// false.
bool UnknownComponent::Load(Deserializer& source, bool setInstanceDefault)
{
    DiscardKept(false);
    unsigned dataSize = source.GetRemaining();
    if (!dataSize)
        return true;
    binaryAttributes_.Resize(dataSize);
    return source.Read(binaryAttributes_.Buffer(), dataSize) == dataSize;
}

// Writes the hash and ID that Load expects to be already consumed, then the bytes unchanged. Data
// kept as text is not converted: the record then ends after the ID.
bool UnknownComponent::Save(Serializer& dest) const
{
    if (useXML_)
        WriteLogMessage(LOG_WARNING, "UnknownComponent loaded in XML mode, attributes will be empty for binary save");
    if (!dest.WriteStringHash(GetType()) || !dest.WriteUInt(id_))
        return false;
    if (binaryAttributes_.Empty())
        return true;
    return dest.Write(binaryAttributes_.Buffer(), binaryAttributes_.Size()) == binaryAttributes_.Size();
}

bool UnknownComponent::LoadXML(const XMLElement& source, bool setInstanceDefault)
{
    DiscardKept(true);
    for (XMLElement attrElem = source.GetChild("attribute"); attrElem; attrElem = attrElem.GetNext("attribute"))
    {
        String name = attrElem.GetAttribute("name");
        // An entry without a name is dropped, and the load still succeeds.
        if (!name.Empty())
            KeepTextAttribute(name, attrElem.GetAttribute("value"));
    }
    BindAttributes();
    return true;
}

bool UnknownComponent::SaveXML(XMLElement& dest) const
{
    if (dest.IsNull())
    {
        WriteLogMessage(LOG_ERROR, ("Could not save " + GetTypeName() + ", null destination element").CString());
        return false;
    }
    if (!useXML_)
        WriteLogMessage(LOG_WARNING,
                        "UnknownComponent loaded in binary or JSON mode, attributes will be empty for XML save");
    // Type and ID are written even when no text attributes are held, so the component keeps its
    // place in the file.
    if (!dest.SetString("type", GetTypeName()) || !dest.SetInt("id", (int)id_))
        return false;
    for (unsigned i = 0; i < xmlAttributeInfos_.Size(); ++i)
    {
        XMLElement attrElem = dest.CreateChild("attribute");
        attrElem.SetAttribute("name", xmlAttributeInfos_[i].name_);
        attrElem.SetAttribute("value", xmlAttributes_[i]);
    }
    return true;
}

bool UnknownComponent::LoadJSON(const JSONValue& source, bool setInstanceDefault)
{
    // JSON counts as text mode too, so data loaded here can also be saved as XML, and the reverse.
    DiscardKept(true);
    const JSONArray& attributes = source.Get("attributes").GetArrayItems();
    for (unsigned i = 0; i < attributes.Size(); ++i)
    {
        const JSONValue& attrVal = attributes[i];
        String name = attrVal.Get("name").GetString();
        if (!name.Empty())
            KeepTextAttribute(name, attrVal.Get("value").GetString());
    }
    BindAttributes();
    return true;
}

bool UnknownComponent::SaveJSON(JSONValue& dest) const
{
    if (!useXML_)
        WriteLogMessage(LOG_WARNING, "UnknownComponent loaded in binary mode, attributes will be empty for JSON save");
    dest.Set("type", JSONValue(GetTypeName()));
    dest.Set("id", JSONValue((int)id_));
    // With nothing kept, this still leaves an empty array in the output.
    JSONValue& attributes = dest["attributes"];
    attributes.SetType(JSON_ARRAY);
    attributes.Resize(xmlAttributeInfos_.Size());
    for (unsigned i = 0; i < xmlAttributeInfos_.Size(); ++i)
    {
        attributes[i]["name"] = xmlAttributeInfos_[i].name_;
        attributes[i]["value"] = xmlAttributes_[i];
    }
    return true;
}

}
