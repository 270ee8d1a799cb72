/*
 * Moves attribute values between objects and binary streams, XML, JSON and network messages,
 * driven by the AttributeInfo list of the object's type. Reads and writes of a value funnel
 * through OnGetAttribute and OnSetAttribute, which use an accessor when there is one and otherwise
 * touch memory directly. Binary and network data carry no names, so reader and writer must agree
 * on the order and types of the descriptors; XML and JSON match by name and may leave out values
 * equal to their defaults. Network calls use a separate, usually shorter list whose positions
 * differ from those of the full one.
 */
#include "Rudi3R/Scene/Serializable.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/Serializer.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/XMLElement.h"

namespace Rudi3R
{

namespace
{

void Error(const String& message)
{
    WriteLogMessage(LOG_ERROR, message.CString());
}

void Warning(const String& message)
{
    WriteLogMessage(LOG_WARNING, message.CString());
}

// An unchecked cast: the caller must know that the memory really holds a T. The attribute code
// relies on the descriptor's type for that.
template <class T> T& At(void* place)
{
    return *static_cast<T*>(place);
}

template <class T> const T& At(const void* place)
{
    return *static_cast<const T*>(place);
}

/// Counts the bytes a value takes in a stream.
class SizeCounter : public Serializer
{
public:
    // Reports the full size as written, so the value's writer carries on to the end and the total
    // is complete.
    unsigned Write(const void* data, unsigned size) override
    {
        size_ += size;
        return size;
    }
    unsigned size_ = 0;
};

// Lets Load compare the size a value should have with the bytes the stream actually gave.
unsigned WrittenSize(const Variant& value)
{
    SizeCounter counter;
    counter.WriteVariantData(value);
    return counter.size_;
}

// The table must end with a null pointer, which is not counted.
unsigned NumEnumNames(const char** enumNames)
{
    unsigned count = 0;
    while (enumNames[count])
        ++count;
    return count;
}

/// The index in the full list of the attribute a network attribute stands for: the first with the same accessor,
/// or without one the first at the same offset; the network index when none matches.
unsigned RemapAttributeIndex(const Vector<AttributeInfo>* attributes, const AttributeInfo& netAttr, unsigned netIndex)
{
    if (!attributes)
        return netIndex;
    // Listeners look attributes up in the full list, so a network position needs translating. If
    // network attribute 0 shares its accessor with entry 3 of the full list, the result is 3.
    for (unsigned i = 0; i < attributes->Size(); ++i)
    {
        const AttributeInfo& attr = attributes->At(i);
        if (netAttr.accessor_.NotNull() ? attr.accessor_.Get() == netAttr.accessor_.Get()
                                        : attr.accessor_.Null() && attr.offset_ == netAttr.offset_)
            return i;
    }
    return netIndex;
}

}

Serializable::Serializable(Context* context) : Object(context), temporary_(false)
{
}

Serializable::~Serializable() = default;

// The value's type is not checked here; SetAttribute does that before calling. Overrides see
// values from loading, resetting and the network as well, since those also come through this
// method.
void Serializable::OnSetAttribute(const AttributeInfo& attr, const Variant& src)
{
    if (attr.accessor_)
    {
        // Returns before the MarkNetworkUpdate below, which covers direct memory writes only.
        attr.accessor_->Set(this, src);
        return;
    }

    // A descriptor's own pointer wins over the offset. The offset counts from the Serializable
    // part of the object, so it must have been measured from there too.
    void* dest = attr.ptr_ ? attr.ptr_ : reinterpret_cast<unsigned char*>(this) + attr.offset_;
    // Each case writes the exact C++ type of the field, so a descriptor whose type differs from
    // its member would overwrite neighbouring memory or misread it.
    switch (attr.type_)
    {
    case VAR_INT:
        // An enumeration held directly is one byte.
        if (attr.enumNames_)
            At<unsigned char>(dest) = (unsigned char)src.GetInt();
        else
            At<int>(dest) = src.GetInt();
        break;
    case VAR_BOOL: At<bool>(dest) = src.GetBool(); break;
    case VAR_FLOAT: At<float>(dest) = src.GetFloat(); break;
    case VAR_DOUBLE: At<double>(dest) = src.GetDouble(); break;
    case VAR_VECTOR2: At<Vector2>(dest) = src.GetVector2(); break;
    case VAR_VECTOR3: At<Vector3>(dest) = src.GetVector3(); break;
    case VAR_VECTOR4: At<Vector4>(dest) = src.GetVector4(); break;
    case VAR_QUATERNION: At<Quaternion>(dest) = src.GetQuaternion(); break;
    case VAR_COLOR: At<Color>(dest) = src.GetColor(); break;
    case VAR_INTRECT: At<IntRect>(dest) = src.GetIntRect(); break;
    case VAR_INTVECTOR2: At<IntVector2>(dest) = src.GetIntVector2(); break;
    case VAR_STRING: At<String>(dest) = src.GetString(); break;
    case VAR_BUFFER: At<PODVector<unsigned char>>(dest) = src.GetBuffer(); break;
    case VAR_RESOURCEREF: At<ResourceRef>(dest) = src.GetResourceRef(); break;
    case VAR_RESOURCEREFLIST: At<ResourceRefList>(dest) = src.GetResourceRefList(); break;
    case VAR_VARIANTVECTOR: At<VariantVector>(dest) = src.GetVariantVector(); break;
    case VAR_VARIANTMAP: At<VariantMap>(dest) = src.GetVariantMap(); break;
    case VAR_STRINGVECTOR: At<StringVector>(dest) = src.GetStringVector(); break;
    // Nothing was stored, so this leaves without marking a network update.
    default: Error("Unsupported attribute type for OnSetAttribute()"); return;
    }

    if (attr.mode_ & AM_NET)
        MarkNetworkUpdate();
}

// The mirror of OnSetAttribute: the two switches must list the same types with the same memory
// layout, or a value would not survive a round trip.
void Serializable::OnGetAttribute(const AttributeInfo& attr, Variant& dest) const
{
    if (attr.accessor_)
    {
        attr.accessor_->Get(this, dest);
        return;
    }

    const void* src = attr.ptr_ ? attr.ptr_ : reinterpret_cast<const unsigned char*>(this) + attr.offset_;
    switch (attr.type_)
    {
    case VAR_INT:
        // The field is a single byte, so it is widened to int; reading a whole int here would take
        // in the bytes that follow it.
        if (attr.enumNames_)
            dest = (int)At<unsigned char>(src);
        else
            dest = At<int>(src);
        break;
    case VAR_BOOL: dest = At<bool>(src); break;
    case VAR_FLOAT: dest = At<float>(src); break;
    case VAR_DOUBLE: dest = At<double>(src); break;
    case VAR_VECTOR2: dest = At<Vector2>(src); break;
    case VAR_VECTOR3: dest = At<Vector3>(src); break;
    case VAR_VECTOR4: dest = At<Vector4>(src); break;
    case VAR_QUATERNION: dest = At<Quaternion>(src); break;
    case VAR_COLOR: dest = At<Color>(src); break;
    case VAR_INTRECT: dest = At<IntRect>(src); break;
    case VAR_INTVECTOR2: dest = At<IntVector2>(src); break;
    case VAR_STRING: dest = At<String>(src); break;
    case VAR_BUFFER: dest = At<PODVector<unsigned char>>(src); break;
    case VAR_RESOURCEREF: dest = At<ResourceRef>(src); break;
    case VAR_RESOURCEREFLIST: dest = At<ResourceRefList>(src); break;
    case VAR_VARIANTVECTOR: dest = At<VariantVector>(src); break;
    case VAR_VARIANTMAP: dest = At<VariantMap>(src); break;
    case VAR_STRINGVECTOR: dest = At<StringVector>(src); break;
    // The destination keeps whatever it held before, which matters to callers that reuse one
    // Variant across attributes.
    default: Error("Unsupported attribute type for OnGetAttribute()"); break;
    }
}

const Vector<AttributeInfo>* Serializable::GetAttributes() const
{
    return context_->GetAttributes(GetType());
}

// Once network state exists, its stored list is used, which keeps positions in step with the value
// arrays sized from that same list.
const Vector<AttributeInfo>* Serializable::GetNetworkAttributes() const
{
    return networkState_ ? networkState_->attributes_ : context_->GetNetworkAttributes(GetType());
}

// The stream holds bare values, so attributes are read by position, in descriptor order, skipping
// those without AM_FILE just as Save does. A type without attributes loads successfully. On
// failure the values applied so far stay applied.
bool Serializable::Load(Deserializer& source, bool setInstanceDefault)
{
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
        return true;

    // Setting one attribute may change the list (a class name brings the members of its object), so the list and
    // its length are read again at every step, and the step works on its own copy of the entry.
    for (unsigned i = 0; (attributes = GetAttributes()) && i < attributes->Size(); ++i)
    {
        const AttributeInfo attr = attributes->At(i);
        if (!(attr.mode_ & AM_FILE))
            continue;
        if (source.IsEof())
        {
            Error("Could not load " + GetTypeName() + ", stream not open or at end");
            return false;
        }
        // Remembered to measure how much the read consumed. For an int with two bytes left, the
        // position moves by 2 while the value needs 4, so it is refused; an int ending exactly at
        // the end of the stream gives 4 and 4 and is accepted.
        unsigned start = source.GetPosition();
        Variant value = source.ReadVariant(attr.type_);
        // A value cut short by the end of the stream (its missing bytes read as zero) is not applied.
        if (source.IsEof() && WrittenSize(value) != source.GetPosition() - start)
        {
            Error("Could not load " + GetTypeName() + ", stream not open or at end");
            return false;
        }
        ApplyLoadedValue(attr, value, setInstanceDefault);
    }
    return true;
}

// Defaults are written too: without names in the stream, leaving one out would shift the values
// after it.
bool Serializable::Save(Serializer& dest) const
{
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
        return true;

    Variant value;
    for (const AttributeInfo& attr : *attributes)
    {
        if (!(attr.mode_ & AM_FILE))
            continue;
        OnGetAttribute(attr, value);
        // A value of another type than the descriptor's (an accessor may answer so) is written as the descriptor's
        // type would read it back.
        if (value.GetType() != attr.type_)
        {
            Variant converted;
            converted.SetType(attr.type_);
            value = converted;
        }
        if (!dest.WriteVariantData(value))
        {
            Error("Could not save " + GetTypeName() + ", writing to stream failed");
            return false;
        }
    }
    return true;
}

// Elements may come in any order. Unknown names and unreadable values are skipped and the load
// still succeeds; an attribute with no element is not touched and keeps its current value.
bool Serializable::LoadXML(const XMLElement& source, bool setInstanceDefault)
{
    if (source.IsNull())
    {
        Error("Could not load " + GetTypeName() + ", null source element");
        return false;
    }
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
        return true;

    // Carries the search position from one element to the next; see FindAttributeRotating.
    unsigned start = 0;
    for (XMLElement attrElem = source.GetChild("attribute"); attrElem; attrElem = attrElem.GetNext("attribute"))
    {
        String name = attrElem.GetAttribute("name");
        int index = FindAttributeRotating(*attributes, name, start);
        if (index < 0)
        {
            Warning("Unknown attribute " + name + " in XML data");
            continue;
        }
        const AttributeInfo& attr = attributes->At((unsigned)index);
        // Enumerations are stored by name, so the text is turned into its index first. An unknown
        // name gives -1 and leaves the attribute unchanged.
        if (attr.enumNames_)
        {
            int enumValue = ParseEnumValue(attr, attrElem.GetAttribute("value"));
            if (enumValue >= 0)
                ApplyLoadedValue(attr, Variant(enumValue), setInstanceDefault);
            continue;
        }
        Variant value = attrElem.GetVariantValue(attr.type_);
        // An empty Variant means that no value of this type came out of the element, so the
        // current one stays.
        if (!value.IsEmpty())
            ApplyLoadedValue(attr, value, setInstanceDefault);
    }
    return true;
}

// Children are written in descriptor order, which lets LoadXML find each with a single probe when
// it reads them back in that order.
bool Serializable::SaveXML(XMLElement& dest) const
{
    if (dest.IsNull())
    {
        Error("Could not save " + GetTypeName() + ", null destination element");
        return false;
    }
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
        return true;

    Variant value;
    for (unsigned i = 0; i < attributes->Size(); ++i)
    {
        const AttributeInfo& attr = attributes->At(i);
        if (!(attr.mode_ & AM_FILE))
            continue;
        OnGetAttribute(attr, value);
        // Values equal to their default are left out unless SaveDefaultAttributes says otherwise,
        // so a reader depends on the object starting from the same defaults.
        if (!IsSavedAsText(i, value))
            continue;
        XMLElement attrElem = dest.CreateChild("attribute");
        attrElem.SetAttribute("name", attr.name_);
        if (attr.enumNames_)
            attrElem.SetAttribute("value", EnumValueName(attr, value.GetInt()));
        else
            attrElem.SetVariantValue(value);
    }
    return true;
}

// Follows LoadXML, with one member of the "attributes" object for each attribute. Only a null
// source fails; a missing or malformed "attributes" member still counts as a successful load.
bool Serializable::LoadJSON(const JSONValue& source, bool setInstanceDefault)
{
    if (source.IsNull())
    {
        Error("Could not load " + GetTypeName() + ", null JSON source element");
        return false;
    }
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
        return true;

    const JSONValue& attributesValue = source.Get("attributes");
    // Normal input, not an error: SaveJSON writes null here when no attribute differed from its
    // default.
    if (attributesValue.IsNull())
        return true;
    if (!attributesValue.IsObject())
    {
        Warning("'attributes' object is present in " + GetTypeName() + " but is not a JSON object; skipping load");
        return true;
    }

    unsigned start = 0;
    for (ConstJSONObjectIterator i = attributesValue.Begin(); i != attributesValue.End(); ++i)
    {
        const String& name = i->first_;
        int index = FindAttributeRotating(*attributes, name, start);
        if (index < 0)
        {
            Warning("Unknown attribute " + name + " in JSON data");
            continue;
        }
        const AttributeInfo& attr = attributes->At((unsigned)index);
        if (attr.enumNames_)
        {
            int enumValue = ParseEnumValue(attr, i->second_.GetString());
            if (enumValue >= 0)
                ApplyLoadedValue(attr, Variant(enumValue), setInstanceDefault);
            continue;
        }
        Variant value = i->second_.GetVariantValue(attr.type_);
        if (!value.IsEmpty())
            ApplyLoadedValue(attr, value, setInstanceDefault);
    }
    return true;
}

// Members are collected in a local value and swapped into the destination at the end, which avoids
// copying the finished object.
bool Serializable::SaveJSON(JSONValue& dest) const
{
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
        return true;

    JSONValue attributesValue;
    Variant value;
    for (unsigned i = 0; i < attributes->Size(); ++i)
    {
        const AttributeInfo& attr = attributes->At(i);
        if (!(attr.mode_ & AM_FILE))
            continue;
        OnGetAttribute(attr, value);
        if (!IsSavedAsText(i, value))
            continue;
        // Filled in place: the member starts null.
        JSONValue& member = attributesValue[attr.name_];
        if (attr.enumNames_)
            member = EnumValueName(attr, value.GetInt());
        else
            member.SetVariantValue(value, context_);
    }
    // Null when nothing qualified.
    dest["attributes"].Swap(attributesValue);
    return true;
}

// The index refers to the full list, not the network one. The type must match exactly and nothing
// is converted: a float given to an int attribute is logged and refused, and the object stays
// unchanged.
bool Serializable::SetAttribute(unsigned index, const Variant& value)
{
    const AttributeInfo* attr = FindAttribute(index);
    if (!attr)
        return false;
    if (value.GetType() != attr->type_)
    {
        Error("Could not set attribute " + attr->name_ + ": expected type " + Variant::GetTypeName(attr->type_) +
              " but got " + value.GetTypeName());
        return false;
    }
    OnSetAttribute(*attr, value);
    return true;
}

bool Serializable::SetAttribute(const String& name, const Variant& value)
{
    const AttributeInfo* attr = FindAttribute(name);
    if (!attr)
        return false;
    if (value.GetType() != attr->type_)
    {
        Error("Could not set attribute " + attr->name_ + ": expected type " + Variant::GetTypeName(attr->type_) +
              " but got " + value.GetTypeName());
        return false;
    }
    OnSetAttribute(*attr, value);
    return true;
}

// A failed lookup is logged by FindAttribute and gives an empty Variant, so callers can test for
// that.
Variant Serializable::GetAttribute(unsigned index) const
{
    Variant ret;
    if (const AttributeInfo* attr = FindAttribute(index))
        OnGetAttribute(*attr, ret);
    return ret;
}

Variant Serializable::GetAttribute(const String& name) const
{
    Variant ret;
    if (const AttributeInfo* attr = FindAttribute(name))
        OnGetAttribute(*attr, ret);
    return ret;
}

// The index is checked first, so a bad one gives an empty Variant. After that, a default recorded
// on this object goes before the one shared by its type.
Variant Serializable::GetAttributeDefault(unsigned index) const
{
    const AttributeInfo* attr = FindAttribute(index);
    if (!attr)
        return Variant();
    Variant instanceDefault = GetInstanceDefault(attr->name_);
    return instanceDefault.IsEmpty() ? attr->defaultValue_ : instanceDefault;
}

Variant Serializable::GetAttributeDefault(const String& name) const
{
    // The instance default answers even for a name that is no attribute.
    Variant instanceDefault = GetInstanceDefault(name);
    if (!instanceDefault.IsEmpty())
        return instanceDefault;
    const AttributeInfo* attr = FindAttribute(name);
    return attr ? attr->defaultValue_ : Variant();
}

unsigned Serializable::GetNumAttributes() const
{
    const Vector<AttributeInfo>* attributes = GetAttributes();
    return attributes ? attributes->Size() : 0;
}

// The map is created on first use, so objects without defaults of their own pay only for a null
// pointer. A second call for the same name replaces the value.
void Serializable::SetInstanceDefault(const String& name, const Variant& defaultValue)
{
    if (!instanceDefaultValues_)
        instanceDefaultValues_.reset(new VariantMap());
    (*instanceDefaultValues_)[StringHash(name)] = defaultValue;
}

// An empty Variant means that there is no default, so storing an empty one has the same effect as
// storing none.
Variant Serializable::GetInstanceDefault(const String& name) const
{
    if (!instanceDefaultValues_)
        return Variant();
    VariantMap::ConstIterator i = instanceDefaultValues_->Find(StringHash(name));
    return i != instanceDefaultValues_->End() ? i->second_ : Variant();
}

void Serializable::RemoveInstanceDefault()
{
    instanceDefaultValues_.reset();
}

// Goes through the full list, including attributes that are not saved to files. The object's own
// defaults win, so an object loaded with setInstanceDefault returns to its loaded values and not
// to those of its type.
void Serializable::ResetToDefault()
{
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
        return;
    for (const AttributeInfo& attr : *attributes)
    {
        if (attr.mode_ & AM_SKIP_ON_RESET)
            continue;
        Variant defaultValue = GetInstanceDefault(attr.name_);
        OnSetAttribute(attr, defaultValue.IsEmpty() ? attr.defaultValue_ : defaultValue);
    }
}

void Serializable::SetTemporary(bool enable)
{
    // Listeners hear about real changes only; setting the same value again sends nothing.
    if (enable == temporary_)
        return;
    temporary_ = enable;

    VariantMap& eventData = GetEventDataMap();
    eventData[TemporaryChanged::P_SERIALIZABLE] = this;
    SendEvent(E_TEMPORARYCHANGED, eventData);
}

void Serializable::AllocateNetworkState()
{
    if (networkState_)
        return;
    // Fetched before networkState_ is created: afterwards GetNetworkAttributes would answer with
    // the new state's own list, which is not filled in yet.
    const Vector<AttributeInfo>* networkAttributes = GetNetworkAttributes();
    networkState_.reset(new NetworkState());
    networkState_->attributes_ = networkAttributes;
    if (networkAttributes)
    {
        // One slot for each network attribute, so both arrays are indexed by network position.
        networkState_->currentValues_.Resize(networkAttributes->Size());
        networkState_->previousValues_.Resize(networkAttributes->Size());
    }
}

unsigned Serializable::GetNumNetworkAttributes() const
{
    const Vector<AttributeInfo>* attributes = GetNetworkAttributes();
    return attributes ? attributes->Size() : 0;
}

// Creates the network state if needed, even when no attribute has this name. Without a network
// list it does nothing.
void Serializable::SetInterceptNetworkUpdate(const String& attributeName, bool enable)
{
    const Vector<AttributeInfo>* attributes = GetNetworkAttributes();
    if (!attributes)
        return;
    AllocateNetworkState();
    for (unsigned i = 0; i < attributes->Size(); ++i)
    {
        if (attributes->At(i).name_ != attributeName)
            continue;
        unsigned long long bit = 1ull << (i % 64);
        if (enable)
            networkState_->interceptMask_ |= bit;
        else
            networkState_->interceptMask_ &= ~bit;
        return;
    }
}

bool Serializable::GetInterceptNetworkUpdate(const String& attributeName) const
{
    const Vector<AttributeInfo>* attributes = GetNetworkAttributes();
    if (!networkState_ || !attributes)
        return false;
    for (unsigned i = 0; i < attributes->Size(); ++i)
    {
        if (attributes->At(i).name_ == attributeName)
            return (networkState_->interceptMask_ >> (i % 64)) & 1;
    }
    return false;
}

// Marks every network attribute and sends an ordinary delta update, so the receiver reads it with
// ReadDeltaUpdate.
bool Serializable::WriteInitialDeltaUpdate(Serializer& dest, unsigned char timeStamp)
{
    DirtyBits all;
    for (unsigned i = 0; i < GetNumNetworkAttributes(); ++i)
        all.Set(i);
    return WriteDeltaUpdate(dest, all, timeStamp);
}

// Layout: one byte of time stamp, the bit mask, then the values of the marked attributes in list
// order. ReadDeltaUpdate must consume exactly the same.
bool Serializable::WriteDeltaUpdate(Serializer& dest, const DirtyBits& attributeBits, unsigned char timeStamp)
{
    if (!dest.WriteUByte(timeStamp))
        return false;
    // Rounds up to whole bytes: 10 attributes need (10 + 7) / 8 = 2. Attribute 9 then sits in byte
    // 1 as bit 1, since the lowest bits go first.
    unsigned numBytes = (GetNumNetworkAttributes() + 7) / 8;
    for (unsigned i = 0; i < numBytes; ++i)
    {
        unsigned char byte = i < 8 ? (unsigned char)(attributeBits.bits_ >> (i * 8)) : 0;
        if (!dest.WriteUByte(byte))
            return false;
    }
    return WriteNetworkValues(dest, &attributeBits, false);
}

// Sends no mask. Both ends pick the attributes by AM_LATESTDATA, so their descriptors must agree
// on that flag.
bool Serializable::WriteLatestDataUpdate(Serializer& dest, unsigned char timeStamp)
{
    return dest.WriteUByte(timeStamp) && WriteNetworkValues(dest, nullptr, true);
}

bool Serializable::ReadDeltaUpdate(Deserializer& source)
{
    if (source.IsEof())
        return false;
    unsigned char timeStamp = source.ReadUByte();
    unsigned numBytes = (GetNumNetworkAttributes() + 7) / 8;
    // Checked before the mask is read, so a message that ends too early is refused with no
    // attribute changed.
    if (source.GetRemaining() < numBytes)
        return false;
    DirtyBits bits;
    for (unsigned i = 0; i < numBytes; ++i)
    {
        // Read even when it lies beyond the eighth byte and is then dropped, because the values
        // start only after the whole mask.
        unsigned char byte = source.ReadUByte();
        if (i < 8)
            bits.bits_ |= (unsigned long long)byte << (i * 8);
    }
    return ReadNetworkValues(source, timeStamp, false, &bits);
}

bool Serializable::ReadLatestDataUpdate(Deserializer& source)
{
    if (source.IsEof())
        return false;
    unsigned char timeStamp = source.ReadUByte();
    return ReadNetworkValues(source, timeStamp, true, nullptr);
}

// A null mask means no filtering by bits. The values carry neither index nor type, so this filter
// and that of ReadNetworkValues have to stay identical.
bool Serializable::WriteNetworkValues(Serializer& dest, const DirtyBits* bits, bool latestDataOnly)
{
    const Vector<AttributeInfo>* attributes = GetNetworkAttributes();
    if (!attributes)
        return true;
    Variant value;
    for (unsigned i = 0; i < attributes->Size(); ++i)
    {
        const AttributeInfo& attr = attributes->At(i);
        if ((bits && !bits->IsSet(i)) || (latestDataOnly && !(attr.mode_ & AM_LATESTDATA)))
            continue;
        OnGetAttribute(attr, value);
        if (!dest.WriteVariantData(value))
            return false;
    }
    return true;
}

bool Serializable::ReadNetworkValues(Deserializer& source, unsigned char timeStamp, bool latestDataOnly,
                                     const DirtyBits* bits)
{
    const Vector<AttributeInfo>* attributes = GetNetworkAttributes();
    if (!attributes)
        return true;
    for (unsigned i = 0; i < attributes->Size(); ++i)
    {
        const AttributeInfo& attr = attributes->At(i);
        if ((bits && !bits->IsSet(i)) || (latestDataOnly && !(attr.mode_ & AM_LATESTDATA)))
            continue;
        // Attributes already set or handed to listeners stay that way when the message runs out
        // here.
        if (source.IsEof())
            return false;
        // Read before the intercept test, because an intercepted value has to leave the stream as
        // well or the next attribute would start in the wrong place.
        Variant value = source.ReadVariant(attr.type_);
        if (networkState_ && ((networkState_->interceptMask_ >> (i % 64)) & 1))
        {
            VariantMap& eventData = GetEventDataMap();
            eventData[InterceptNetworkUpdate::P_SERIALIZABLE] = this;
            eventData[InterceptNetworkUpdate::P_TIMESTAMP] = (unsigned)timeStamp;
            // The position in the full list, so a listener can pass it to SetAttribute to apply
            // the value itself.
            eventData[InterceptNetworkUpdate::P_INDEX] = RemapAttributeIndex(GetAttributes(), attr, i);
            eventData[InterceptNetworkUpdate::P_NAME] = attr.name_;
            eventData[InterceptNetworkUpdate::P_VALUE] = value;
            SendEvent(E_INTERCEPTNETWORKUPDATE, eventData);
        }
        else
            OnSetAttribute(attr, value);
    }
    return true;
}

// Returns a pointer into the shared list, so it is good only while that list stays unchanged. Null
// has already been logged when it comes back.
const AttributeInfo* Serializable::FindAttribute(unsigned index) const
{
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
    {
        Error(GetTypeName() + " has no attributes");
        return nullptr;
    }
    if (index >= attributes->Size())
    {
        Error("Attribute index out of bounds");
        return nullptr;
    }
    return &attributes->At(index);
}

// A linear search that returns the first entry whose name matches.
const AttributeInfo* Serializable::FindAttribute(const String& name) const
{
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
    {
        Error(GetTypeName() + " has no attributes");
        return nullptr;
    }
    for (const AttributeInfo& attr : *attributes)
    {
        if (attr.name_ == name)
            return &attr;
    }
    Error("Could not find attribute " + name + " in " + GetTypeName());
    return nullptr;
}

// Starts where the last match ended and wraps around, so data in descriptor order costs one probe
// per name. With 5 attributes, start 3 and a match at 1, it tries 3, 4, 0, 1 and leaves start at
// 2. Entries without AM_FILE do not match, and a miss leaves start alone.
int Serializable::FindAttributeRotating(const Vector<AttributeInfo>& attributes, const String& name,
                                        unsigned& start) const
{
    unsigned size = attributes.Size();
    for (unsigned probe = 0, index = start; probe < size; ++probe, index = index + 1 < size ? index + 1 : 0)
    {
        const AttributeInfo& attr = attributes[index];
        if ((attr.mode_ & AM_FILE) && attr.name_ == name)
        {
            start = index + 1 < size ? index + 1 : 0;
            return (int)index;
        }
    }
    return -1;
}

// Loaders store the value itself as the instance default, so a later reset brings back what the
// record held.
void Serializable::ApplyLoadedValue(const AttributeInfo& attr, const Variant& value, bool setInstanceDefault)
{
    OnSetAttribute(attr, value);
    if (setInstanceDefault)
        SetInstanceDefault(attr.name_, value);
}

// The position in the table is the enumeration's value, so the names must be listed in value order
// starting from zero. Negative results mean no match.
int Serializable::ParseEnumValue(const AttributeInfo& attr, const String& text) const
{
    for (int i = 0; attr.enumNames_[i]; ++i)
    {
        if (text.Compare(attr.enumNames_[i], false) == 0)
            return i;
    }
    Warning("Unknown enum value " + text + " in attribute " + attr.name_);
    return -1;
}

// Compares against GetAttributeDefault, so a default recorded on this object decides before that
// of its type. The index must be from the full list.
bool Serializable::IsSavedAsText(unsigned index, const Variant& value) const
{
    return SaveDefaultAttributes() || value != GetAttributeDefault(index);
}

// With three names, value 1 gives the second name, while 3 or -1 lies outside the table and is
// written as a number instead of reading past its end.
String EnumValueName(const AttributeInfo& attr, int value)
{
    if (value >= 0 && (unsigned)value < NumEnumNames(attr.enumNames_))
        return String(attr.enumNames_[value]);
    return String(value);
}

}
