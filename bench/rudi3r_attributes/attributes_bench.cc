// Attribute blocks of 10,000 objects of the test type with every attribute kind, saved and loaded through the
// attribute machinery, beside code that moves the same fields directly: typed stream calls for the binary block,
// pugixml building and reading the same elements, RapidJSON building and reading the same members (value texts made
// and parsed by the same engine text forms on both sides). ns/op is per object.
//
//   rudi3r_attributes_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Core/ValueParsers.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "probe_object.h"

#include <pugixml.hpp>
#include <rapidjson/document.h>

#include "pairs.h"

#include <memory>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;
using probe::ProbeObject;

namespace
{

// Also the operation count of each pair and the bound of the JSON loops, which index the object
// list and both documents with it.
const unsigned OBJECTS = 10000;

// Each pair builds its own Engine, so a load that overwrites objects can't disturb another pair.
// The context is declared first and therefore destroyed after the objects that were created with
// it.
struct Engine
{
    Engine() : context(new Context())
    {
        RegisterResourceLibrary(context);
        ProbeObject::RegisterObject(context);
        for (unsigned i = 0; i < OBJECTS; ++i)
        {
            objects.push_back(SharedPtr<ProbeObject>(new ProbeObject(context)));
            probe::FillProbe(*objects.back());
            // Set after FillProbe so that the index wins: object 0 holds 0 and object 9999 holds
            // 9999, which makes the records distinguishable.
            objects.back()->int_ = (int)i;
        }
    }
    SharedPtr<Context> context;
    std::vector<SharedPtr<ProbeObject>> objects;
};

// Writes bare values with no names or tags of its own, so the order of the calls is the format.
// ReadDirect must mirror it call for call, and it must also match what ProbeObject::Save produces,
// because BinaryLoad feeds those bytes to ReadDirect.
void WriteDirect(const ProbeObject& p, Serializer& d)
{
    d.WriteInt(p.int_);
    d.WriteBool(p.bool_);
    d.WriteFloat(p.float_);
    d.WriteDouble(p.double_);
    d.WriteVector2(p.vector2_);
    d.WriteVector3(p.vector3_);
    d.WriteVector4(p.vector4_);
    d.WriteQuaternion(p.quaternion_);
    d.WriteColor(p.color_);
    d.WriteIntRect(p.intRect_);
    d.WriteIntVector2(p.intVector2_);
    d.WriteString(p.string_);
    d.WriteBuffer(p.buffer_);
    d.WriteResourceRef(p.resourceRef_);
    d.WriteResourceRefList(p.resourceRefList_);
    d.WriteVariantVector(p.variantVector_);
    d.WriteVariantMap(p.variantMap_);
    d.WriteStringVector(p.stringVector_);
    // Goes out as a full int although the field is narrower; ReadDirect reads an int and casts it
    // back to unsigned char. Writing a single byte here would shift everything after it.
    d.WriteInt(p.shade_);
    // From here to the basis and mood the values come from getters, and ReadDirect hands them to
    // the matching setters, so accessor cost is part of the direct side too.
    d.WriteBool(p.GetFlag());
    d.WriteInt(p.GetCount());
    d.WriteUInt(p.GetMask());
    d.WriteFloat(p.GetScale());
    d.WriteVector3(p.GetPosition());
    d.WriteColor(p.GetTint());
    d.WriteString(p.GetLabel());
    d.WriteMatrix3(p.GetBasis());
    d.WriteInt(p.GetMood());
    d.WriteInt(p.target_);
}

// The stream position is the only guide to which field comes next. One call missing or of the
// wrong width misreads the rest of this object and then all objects after it, since the records
// follow each other without separators.
void ReadDirect(ProbeObject& p, Deserializer& s)
{
    p.int_ = s.ReadInt();
    p.bool_ = s.ReadBool();
    p.float_ = s.ReadFloat();
    p.double_ = s.ReadDouble();
    p.vector2_ = s.ReadVector2();
    p.vector3_ = s.ReadVector3();
    p.vector4_ = s.ReadVector4();
    p.quaternion_ = s.ReadQuaternion();
    p.color_ = s.ReadColor();
    p.intRect_ = s.ReadIntRect();
    p.intVector2_ = s.ReadIntVector2();
    p.string_ = s.ReadString();
    p.buffer_ = s.ReadBuffer();
    p.resourceRef_ = s.ReadResourceRef();
    p.resourceRefList_ = s.ReadResourceRefList();
    p.variantVector_ = s.ReadVariantVector();
    p.variantMap_ = s.ReadVariantMap();
    p.stringVector_ = s.ReadStringVector();
    p.shade_ = (unsigned char)s.ReadInt();
    p.SetFlag(s.ReadBool());
    p.SetCount(s.ReadInt());
    p.SetMask(s.ReadUInt());
    p.SetScale(s.ReadFloat());
    p.SetPosition(s.ReadVector3());
    p.SetTint(s.ReadColor());
    p.SetLabel(s.ReadString());
    p.SetBasis(s.ReadMatrix3());
    // The cast is needed because an int does not convert to an enum implicitly.
    p.SetMood((probe::Shade)s.ReadInt());
    p.target_ = s.ReadInt();
}

// The fields that differ from their defaults, as the text blocks carry them, with their texts.
template <class Put> void PutTexts(const ProbeObject& p, Context* context, Put put)
{
    // The position of each call is the index TakeText switches on: "Int" is 0 and "Target" is 19.
    // Adding, removing or moving a call means renumbering the cases there and adjusting the limit
    // of 20 in JsonLoad.
    put("Int", String(p.int_));
    put("Float", String(p.float_));
    put("Vector2", p.vector2_.ToString());
    put("Vector3", p.vector3_.ToString());
    put("Vector4", p.vector4_.ToString());
    put("Quaternion", p.quaternion_.ToString());
    put("Color", p.color_.ToString());
    put("IntVector2", p.intVector2_.ToString());
    put("String", p.string_);
    // Goes through a Variant to get the text form of a buffer; TakeText takes the same route back
    // with VAR_BUFFER.
    put("Buffer", Variant(p.buffer_).ToString());
    // Type name, semicolon, resource name. The context is needed only here, to turn the stored
    // type into its name.
    put("ResourceRef", context->GetTypeName(p.resourceRef_.type_) + ";" + p.resourceRef_.name_);
    // Stored as the name found at that position in ShadeNames, so TakeText has to search the same
    // list to recover the number.
    put("Shade", String(probe::ShadeNames()[p.shade_]));
    put("Flag", String(p.GetFlag()));
    // The cast makes the text signed: a mask with all 32 bits set is written as -1.
    put("Mask", String((int)p.GetMask()));
    put("Scale", String(p.GetScale()));
    put("Position", p.GetPosition().ToString());
    put("Tint", p.GetTint().ToString());
    put("Label", p.GetLabel());
    put("Basis", p.GetBasis().ToString());
    put("Target", String(p.target_));
}

// Reads the texts back in the order PutTexts wrote them.
void TakeText(ProbeObject& p, unsigned index, const String& text)
{
    // The index counts plain values only, without the three lists. Anything above 19 matches no
    // case and leaves the object unchanged.
    switch (index)
    {
    case 0: p.int_ = ToInt(text); break;
    case 1: p.float_ = ToFloat(text); break;
    case 2: p.vector2_ = ToVector2(text); break;
    case 3: p.vector3_ = ToVector3(text); break;
    case 4: p.vector4_ = ToVector4(text); break;
    case 5: p.quaternion_ = ToQuaternion(text); break;
    case 6: p.color_ = ToColor(text); break;
    case 7: p.intVector2_ = ToIntVector2(text); break;
    case 8: p.string_ = text; break;
    case 9: p.buffer_ = Variant(VAR_BUFFER, text).GetBuffer(); break;
    case 10: p.resourceRef_ = Variant(VAR_RESOURCEREF, text).GetResourceRef(); break;
    case 11: p.shade_ = (unsigned char)GetStringListIndex(text.CString(), probe::ShadeNames(), 0); break;
    case 12: p.SetFlag(ToBool(text)); break;
    case 13: p.SetMask(ToUInt(text)); break;
    case 14: p.SetScale(ToFloat(text)); break;
    case 15: p.SetPosition(ToVector3(text)); break;
    case 16: p.SetTint(ToColor(text)); break;
    case 17: p.SetLabel(text); break;
    case 18: p.SetBasis(ToMatrix3(text)); break;
    case 19: p.target_ = ToInt(text); break;
    }
}

BenchPair BinarySave()
{
    auto engine = std::make_shared<Engine>();
    return {"binary block save (per object)", OBJECTS,
            [=] {
                // A new buffer on each run, here and in the direct side, so both pay for growing
                // it and neither appends to the output of an earlier run.
                VectorBuffer dest;
                for (const auto& object : engine->objects)
                    object->Save(dest);
            },
            [=] {
                VectorBuffer dest;
                for (const auto& object : engine->objects)
                    WriteDirect(*object, dest);
            },
            "typed stream calls"};
}

BenchPair BinaryLoad()
{
    auto engine = std::make_shared<Engine>();
    auto data = std::make_shared<VectorBuffer>();
    // Saved once, outside the closures, so that both sides read the same bytes and no saving
    // happens inside a load.
    for (const auto& object : engine->objects)
        object->Save(*data);
    return {"binary block load (per object)", OBJECTS,
            [=] {
                // A new reader for each run starts again at the first byte. Objects are loaded in
                // the order they were saved, so each gets its own values back and the data stays
                // valid for the next run.
                MemoryBuffer source(data->GetData(), data->GetSize());
                for (const auto& object : engine->objects)
                    object->Load(source);
            },
            [=] {
                MemoryBuffer source(data->GetData(), data->GetSize());
                for (const auto& object : engine->objects)
                    ReadDirect(*object, source);
            },
            "typed stream calls"};
}

// The list values have child elements on both sides.
void PutXmlLists(const ProbeObject& p, pugi::xml_node root)
{
    // A list is an "attribute" element with a name but no value of its own; the items are its
    // children. The reader in XmlLoad tells lists from plain values by that name.
    pugi::xml_node vector = root.append_child("attribute");
    vector.append_attribute("name") = "VariantVector";
    for (const Variant& v : p.variantVector_)
    {
        pugi::xml_node e = vector.append_child("variant");
        e.append_attribute("type") = v.GetTypeName().CString();
        e.append_attribute("value") = v.ToString().CString();
    }
    pugi::xml_node map = root.append_child("attribute");
    map.append_attribute("name") = "VariantMap";
    for (VariantMap::ConstIterator i = p.variantMap_.Begin(); i != p.variantMap_.End(); ++i)
    {
        pugi::xml_node e = map.append_child("variant");
        // The key is written as the numeric hash, which XmlLoad reads with as_uint and wraps in a
        // StringHash again.
        e.append_attribute("hash") = i->first_.Value();
        e.append_attribute("type") = i->second_.GetTypeName().CString();
        e.append_attribute("value") = i->second_.ToString().CString();
    }
    pugi::xml_node strings = root.append_child("attribute");
    strings.append_attribute("name") = "StringVector";
    for (const String& s : p.stringVector_)
        strings.append_child("string").append_attribute("value") = s.CString();
}

BenchPair XmlSave()
{
    auto engine = std::make_shared<Engine>();
    return {"XML block save (per object)", OBJECTS,
            [=] {
                // Created inside the closure and released at its end, so building and freeing the
                // document both count, as they do for the pugixml document on the other side.
                SharedPtr<XMLFile> file(new XMLFile(engine->context));
                XMLElement root = file->CreateRoot("objects");
                for (const auto& object : engine->objects)
                {
                    XMLElement element = root.CreateChild("probe");
                    object->SaveXML(element);
                }
            },
            [=] {
                pugi::xml_document document;
                pugi::xml_node root = document.append_child("objects");
                for (const auto& object : engine->objects)
                {
                    pugi::xml_node element = root.append_child("probe");
                    // PutTexts calls this lambda before it returns, so capturing the loop's
                    // element by reference is fine.
                    PutTexts(*object, engine->context, [&](const char* name, const String& text) {
                        pugi::xml_node attr = element.append_child("attribute");
                        attr.append_attribute("name") = name;
                        // pugixml copies the characters into the document. That matters because
                        // many of the texts are temporaries that end with the put call.
                        attr.append_attribute("value") = text.CString();
                    });
                    PutXmlLists(*object, element);
                }
            },
            "pugixml building the same elements"};
}

BenchPair XmlLoad()
{
    auto engine = std::make_shared<Engine>();
    auto file = std::make_shared<SharedPtr<XMLFile>>(new XMLFile(engine->context));
    // One document serves both sides: the engine reads it through XMLElement, the other side
    // through the pugixml document underneath.
    XMLElement root = (*file)->CreateRoot("objects");
    for (const auto& object : engine->objects)
    {
        XMLElement element = root.CreateChild("probe");
        object->SaveXML(element);
    }
    return {"XML block load (per object)", OBJECTS,
            [=] {
                unsigned i = 0;
                // The counter pairs the n-th "probe" element with the n-th object, which relies on
                // the document holding exactly one element per object.
                for (XMLElement e = (*file)->GetRoot().GetChild("probe"); e; e = e.GetNext("probe"))
                    engine->objects[i++]->LoadXML(e);
            },
            [=] {
                unsigned i = 0;
                pugi::xml_node root = (*file)->GetDocument()->first_child();
                for (pugi::xml_node e = root.child("probe"); e; e = e.next_sibling("probe"))
                {
                    ProbeObject& p = *engine->objects[i++];
                    // Advances only for plain values, so a list between two of them does not shift
                    // the numbering. TakeText ignores the name, therefore SaveXML has to emit the
                    // plain attributes in the order of PutTexts.
                    unsigned index = 0;
                    for (pugi::xml_node a = e.child("attribute"); a; a = a.next_sibling("attribute"))
                    {
                        const char* name = a.attribute("name").value();
                        if (!strcmp(name, "VariantVector"))
                        {
                            // The objects are reused from run to run; without clearing, Push would
                            // make the list longer each time.
                            p.variantVector_.Clear();
                            for (pugi::xml_node v = a.child("variant"); v; v = v.next_sibling("variant"))
                                p.variantVector_.Push(Variant(v.attribute("type").value(), v.attribute("value").value()));
                        }
                        else if (!strcmp(name, "VariantMap"))
                        {
                            // Assignment would replace existing keys, but clearing also drops
                            // those that the document does not have.
                            p.variantMap_.Clear();
                            for (pugi::xml_node v = a.child("variant"); v; v = v.next_sibling("variant"))
                                p.variantMap_[StringHash(v.attribute("hash").as_uint())] =
                                    Variant(v.attribute("type").value(), v.attribute("value").value());
                        }
                        else if (!strcmp(name, "StringVector"))
                        {
                            p.stringVector_.Clear();
                            for (pugi::xml_node v = a.child("string"); v; v = v.next_sibling("string"))
                                p.stringVector_.Push(String(v.attribute("value").value()));
                        }
                        else
                            TakeText(p, index++, String(a.attribute("value").value()));
                    }
                }
            },
            "pugixml reading the same elements"};
}

// The same type as rapidjson::Value, with the default pool allocator.
typedef rapidjson::GenericValue<rapidjson::UTF8<>> RjValue;

void AddJsonLists(const ProbeObject& p, RjValue& attributes, rapidjson::Document::AllocatorType& alloc)
{
    // Copies the characters into the document's pool. Most sources here are temporaries, and a
    // value that only pointed at them would dangle. The literal member names are stored by
    // reference, which works because literals live as long as the program.
    auto text = [&](const String& s) { return RjValue(s.CString(), s.Length(), alloc); };
    RjValue vector(rapidjson::kArrayType);
    for (const Variant& v : p.variantVector_)
    {
        RjValue e(rapidjson::kObjectType);
        e.AddMember("type", text(v.GetTypeName()), alloc);
        e.AddMember("value", text(v.ToString()), alloc);
        // PushBack and AddMember move their argument and leave it null, so e can't be used after
        // this; each pass builds a new one.
        vector.PushBack(e, alloc);
    }
    attributes.AddMember("VariantVector", vector, alloc);
    RjValue map(rapidjson::kObjectType);
    for (VariantMap::ConstIterator i = p.variantMap_.Begin(); i != p.variantMap_.End(); ++i)
    {
        RjValue e(rapidjson::kObjectType);
        e.AddMember("type", text(i->second_.GetTypeName()), alloc);
        e.AddMember("value", text(i->second_.ToString()), alloc);
        // JSON member names must be strings, so the hash becomes decimal text, which TakeJsonLists
        // turns back with ToUInt.
        map.AddMember(text(String(i->first_.Value())), e, alloc);
    }
    attributes.AddMember("VariantMap", map, alloc);
    RjValue strings(rapidjson::kArrayType);
    for (const String& s : p.stringVector_)
        strings.PushBack(text(s), alloc);
    attributes.AddMember("StringVector", strings, alloc);
}

// Finds the lists by name, so their position among the members is irrelevant here. All three must
// exist, because RapidJSON's operator[] requires the member to be present.
void TakeJsonLists(ProbeObject& p, const RjValue& attributes)
{
    p.variantVector_.Clear();
    for (const RjValue& v : attributes["VariantVector"].GetArray())
        p.variantVector_.Push(Variant(v["type"].GetString(), v["value"].GetString()));
    p.variantMap_.Clear();
    for (auto m = attributes["VariantMap"].MemberBegin(); m != attributes["VariantMap"].MemberEnd(); ++m)
        p.variantMap_[StringHash(ToUInt(m->name.GetString()))] =
            Variant(m->value["type"].GetString(), m->value["value"].GetString());
    p.stringVector_.Clear();
    for (const RjValue& v : attributes["StringVector"].GetArray())
        p.stringVector_.Push(String(v.GetString(), v.GetStringLength()));
}

BenchPair JsonSave()
{
    auto engine = std::make_shared<Engine>();
    return {"JSON block save (per object)", OBJECTS,
            [=] {
                JSONValue all;
                // Sized up front so that SaveJSON can fill each element in place.
                all.Resize(OBJECTS);
                for (unsigned i = 0; i < OBJECTS; ++i)
                    engine->objects[i]->SaveJSON(all[i]);
            },
            [=] {
                rapidjson::Document document;
                document.SetArray();
                // Has to be a reference: the values must come from the document's own pool, which
                // is freed together with the document at the end of the run.
                auto& alloc = document.GetAllocator();
                for (const auto& object : engine->objects)
                {
                    const ProbeObject& p = *object;
                    RjValue attributes(rapidjson::kObjectType);
                    auto text = [&](const String& s) { return RjValue(s.CString(), s.Length(), alloc); };
                    PutTexts(p, engine->context, [&](const char* name, const String& value) {
                        attributes.AddMember(RjValue(name, alloc), text(value), alloc);
                    });
                    // The lists come after the twenty texts. JsonLoad reads the texts by position
                    // and would be thrown off by a list placed before them.
                    AddJsonLists(p, attributes, alloc);
                    RjValue value(rapidjson::kObjectType);
                    value.AddMember("attributes", attributes, alloc);
                    document.PushBack(value, alloc);
                }
            },
            "RapidJSON building the same members"};
}

// Unlike the XML pair this one needs two documents, since the engine and RapidJSON have separate
// value types. Both are filled from the same objects before the closures are made.
BenchPair JsonLoad()
{
    auto engine = std::make_shared<Engine>();
    auto ours = std::make_shared<JSONValue>();
    auto theirs = std::make_shared<rapidjson::Document>();
    // A new Document is null, and PushBack requires an array.
    theirs->SetArray();
    // Refers to the pool inside the shared document, which the second closure keeps alive, so the
    // copied strings stay valid during the runs.
    auto& alloc = theirs->GetAllocator();
    for (const auto& object : engine->objects)
    {
        JSONValue value;
        object->SaveJSON(value);
        ours->Push(value);
        RjValue attributes(rapidjson::kObjectType);
        PutTexts(*object, engine->context, [&](const char* name, const String& text) {
            attributes.AddMember(RjValue(name, alloc), RjValue(text.CString(), text.Length(), alloc), alloc);
        });
        AddJsonLists(*object, attributes, alloc);
        RjValue entry(rapidjson::kObjectType);
        entry.AddMember("attributes", attributes, alloc);
        theirs->PushBack(entry, alloc);
    }
    return {"JSON block load (per object)", OBJECTS,
            [=] {
                for (unsigned i = 0; i < OBJECTS; ++i)
                    engine->objects[i]->LoadJSON((*ours)[i]);
            },
            [=] {
                for (unsigned i = 0; i < OBJECTS; ++i)
                {
                    const RjValue& attributes = (*theirs)[i]["attributes"];
                    unsigned index = 0;
                    // Members 0 to 19 are the texts from PutTexts and 20 to 22 are the lists. The
                    // limit stops before the lists, whose values are not strings, so GetString
                    // would not be valid on them.
                    for (auto m = attributes.MemberBegin(); m != attributes.MemberEnd() && index < 20; ++m)
                        TakeText(*engine->objects[i], index++,
                                 String(m->value.GetString(), m->value.GetStringLength()));
                    TakeJsonLists(*engine->objects[i], attributes);
                }
            },
            "RapidJSON reading the same members"};
}

}

int main(int argc, char** argv)
{
    // The table holds functions, not finished pairs, so listing them here creates no objects; each
    // call builds its own 10,000.
    PairList pairs = {{"binary-save", BinarySave}, {"binary-load", BinaryLoad}, {"xml-save", XmlSave},
                      {"xml-load", XmlLoad},       {"json-save", JsonSave},     {"json-load", JsonLoad}};
    return RunPairs(argc, argv, pairs);
}
