// Serializable objects: raw and checked attribute access with their conversions and errors, accessors of both
// traits, defaults and resets, the three attribute block forms (what they keep, order tolerance, truncation,
// refusals), the temporary flag's event and the network intercept bits with delta updates.
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "log_capture.h"
#include "probe_object.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Rudi3R;
using probe::ProbeObject;

namespace
{

/// A type that registers no attributes.
class Bare : public Serializable
{
    RUDI3R_OBJECT(Bare, Serializable)

public:
    explicit Bare(Context* context) : Serializable(context) {}
};

// Takes a fixed number of bytes in total and then refuses more, like a stream that fills up. The
// data itself is dropped.
class ShortWriter : public Serializer
{
public:
    explicit ShortWriter(unsigned room) : room_(room) {}
    unsigned Write(const void* data, unsigned size) override
    {
        unsigned n = size < room_ ? size : room_;
        room_ -= n;
        // A return value below the requested size is how a Serializer reports that a write fell
        // short.
        return n;
    }

private:
    unsigned room_;
};

class Listener : public Object
{
    RUDI3R_OBJECT(Listener, Object)

public:
    explicit Listener(Context* context) : Object(context) {}
    // Stores raw pointers that keep nothing alive, so they are good for comparison only while the
    // sender exists.
    void Handle(StringHash, VariantMap& data) { senders.push_back(data[TemporaryChanged::P_SERIALIZABLE].GetPtr()); }
    std::vector<RefCounted*> senders;
};

class Interceptor : public Object
{
    RUDI3R_OBJECT(Interceptor, Object)

public:
    explicit Interceptor(Context* context) : Object(context) {}
    // Packs the four parameters into one string that a single comparison can check. Only the
    // latest event is kept.
    void Handle(StringHash, VariantMap& data)
    {
        seen = data[InterceptNetworkUpdate::P_NAME].GetString() + " " +
               String(data[InterceptNetworkUpdate::P_INDEX].GetInt()) + " " +
               data[InterceptNetworkUpdate::P_VALUE].ToString() + " " +
               String(data[InterceptNetworkUpdate::P_TIMESTAMP].GetInt());
    }
    String seen;
};

class SerializableTest : public ::testing::Test
{
protected:
    // The resource library is registered for the XML and JSON files the tests build; the probe's
    // registration supplies the attribute table they all work on.
    SerializableTest() : context(new Context())
    {
        RegisterResourceLibrary(context);
        ProbeObject::RegisterObject(context);
    }

    // A probe with many values away from their defaults, so that an attribute lost on the way to a
    // copy shows as a difference.
    SharedPtr<ProbeObject> Filled()
    {
        SharedPtr<ProbeObject> probe(new ProbeObject(context));
        probe::FillProbe(*probe);
        return probe;
    }

    /// Every attribute of the two objects compares equal.
    void ExpectSameAttributes(const ProbeObject& a, const ProbeObject& b)
    {
        // Walks the first object's table and uses its indices on both, so the two must be of the
        // same type. Attributes that are not saved to files are compared as well.
        for (unsigned i = 0; i < a.GetNumAttributes(); ++i)
            EXPECT_EQ(a.GetAttribute(i), b.GetAttribute(i)) << a.GetAttributes()->At(i).name_.CString();
    }

    SharedPtr<Context> context;
};

}

TEST_F(SerializableTest, RawWritesConvertAsTheStorageTableSays)
{
    ProbeObject probe(context);
    const Vector<AttributeInfo>& attrs = *probe.GetAttributes();
    // Returns a reference into the shared table. For an unknown name it records a failure and
    // gives the first attribute, so that there is still something valid to refer to.
    auto attr = [&](const char* name) -> const AttributeInfo& {
        for (const AttributeInfo& a : attrs)
            if (a.name_ == name)
                return a;
        ADD_FAILURE() << name;
        return attrs[0];
    };
    // Calls the raw write and read directly, which skips the type check of SetAttribute and lets a
    // value of the wrong type through to the conversion.
    auto roundTrip = [&](const char* name, const Variant& in) {
        probe.OnSetAttribute(attr(name), in);
        Variant out;
        probe.OnGetAttribute(attr(name), out);
        return out;
    };

    // The cases run in order on one probe. The text "12" therefore meets the 7 left by the case
    // before it, and reading 0 shows that an unsuitable type overwrites the value instead of
    // leaving it. Numbers lose their fraction towards zero, and one byte keeps 300 - 256 = 44.
    struct Case
    {
        const char* name;
        Variant in;
        Variant expected;
    } cases[] = {
        {"Int", Variant(-2.9f), Variant(-2)},
        {"Int", Variant(7.9), Variant(7)},
        {"Int", Variant("12"), Variant(0)},
        {"Shade", Variant(300), Variant(44)},       // one byte, read back unsigned
        {"Shade", Variant(-1), Variant(255)},
        {"Float", Variant(3), Variant(3.0f)},
        {"Float", Variant(0.25), Variant(0.25f)},
        {"Double", Variant(0.1f), Variant((double)0.1f)},
        {"Bool", Variant(1), Variant(false)},
        {"Vector3", Variant(Vector2(1, 2)), Variant(Vector3::ZERO)},
        {"Quaternion", Variant(Vector4(1, 2, 3, 4)), Variant(Quaternion::IDENTITY)},
        {"Color", Variant(Vector4(0.1f, 0.2f, 0.3f, 0.4f)), Variant(Color(0.1f, 0.2f, 0.3f, 0.4f))},
        {"Color", Variant(3), Variant(Color::WHITE)},
        {"IntVector2", Variant(Vector2(1, 2)), Variant(IntVector2::ZERO)},
        {"String", Variant(5), Variant(String::EMPTY)},
        // Accessors of both traits.
        {"Mask", Variant(-1), Variant(-1)},
        {"Scale", Variant(3), Variant(3.0f)},
        {"Scale", Variant("x"), Variant(0.0f)},
        {"Position", Variant(Color::RED), Variant(Vector3::ZERO)},
        {"Tint", Variant(Vector4(0.5f, 0.5f, 0.5f, 1)), Variant(Color(0.5f, 0.5f, 0.5f, 1))},
        {"Tint", Variant(Vector3::ONE), Variant(Color::WHITE)},
        {"Mood", Variant(2.9f), Variant(2)},
        {"Mood", Variant(-1.5), Variant(-1)},
        {"Mood", Variant("Gamma"), Variant(0)},
        {"Mood", Variant(77), Variant(77)},          // no range check on the way to the setter
        {"Basis", Variant(Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9)), Variant(Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundTrip(c.name, c.in), c.expected) << c.name << " from " << c.in.ToString().CString();

    // The unsigned all-ones value reads as Int -1 and writes back unchanged.
    probe.SetMask(4294967295u);
    EXPECT_EQ(probe.GetAttribute("Mask"), Variant(-1));
    EXPECT_TRUE(probe.SetAttribute("Mask", probe.GetAttribute("Mask")));
    EXPECT_EQ(probe.GetMask(), 4294967295u);

    // Writes into the object's memory of an AM_NET attribute mark a network update; accessors do not.
    int before = probe.networkUpdates_;
    probe.OnSetAttribute(attr("Int"), Variant(1));
    probe.OnSetAttribute(attr("Count"), Variant(1));
    probe.OnSetAttribute(attr("Bool"), Variant(true));
    // Only the write to Int counts. Count goes through an accessor and Bool is not a network
    // attribute. The difference is taken because the cases above have already raised the counter.
    EXPECT_EQ(probe.networkUpdates_, before + 1);
}

TEST_F(SerializableTest, MatrixAttributesHeldInPlaceAreRefused)
{
    ProbeObject probe(context);
    // A descriptor made by hand and never registered. Its offset is 0, so a write that was not
    // refused would land at the start of the probe itself.
    AttributeInfo matrix(VAR_MATRIX3, "M", (size_t)0, Variant(Matrix3::IDENTITY), AM_FILE);
    LogCapture log;
    // Filled beforehand so that a refused read can be seen to leave the destination as it was.
    Variant out(5);
    probe.OnGetAttribute(matrix, out);
    probe.OnSetAttribute(matrix, Variant(Matrix3::ZERO));
    EXPECT_EQ(out, Variant(5));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR: Unsupported attribute type for OnGetAttribute()",
                                                     "ERROR: Unsupported attribute type for OnSetAttribute()"}));
}

TEST_F(SerializableTest, CheckedAccessErrors)
{
    ProbeObject probe(context);
    Bare bare(context);
    LogCapture log;
    struct Case
    {
        // Returns false when the access is refused. Getters have no success flag, so their cases
        // report whether the result is non-empty, and an empty variant counts as refused.
        std::function<bool()> call;
        const char* error;
    } cases[] = {
        {[&] { return bare.SetAttribute(0u, Variant(1)); }, "ERROR: Bare has no attributes"},
        {[&] { return bare.SetAttribute("Int", Variant(1)); }, "ERROR: Bare has no attributes"},
        {[&] { return !bare.GetAttribute(0u).IsEmpty(); }, "ERROR: Bare has no attributes"},
        {[&] { return !bare.GetAttributeDefault("Int").IsEmpty(); }, "ERROR: Bare has no attributes"},
        {[&] { return probe.SetAttribute(probe.GetNumAttributes(), Variant(1)); }, "ERROR: Attribute index out of bounds"},
        {[&] { return !probe.GetAttribute(0xffffffffu).IsEmpty(); }, "ERROR: Attribute index out of bounds"},
        {[&] { return probe.SetAttribute("Int", Variant(1.5f)); },
         "ERROR: Could not set attribute Int: expected type Int but got Float"},
        {[&] { return probe.SetAttribute(5u, Variant(1)); },
         "ERROR: Could not set attribute Vector3: expected type Vector3 but got Int"},
        {[&] { return probe.SetAttribute("int", Variant(1)); }, "ERROR: Could not find attribute int in ProbeObject"},
        {[&] { return !probe.GetAttribute("Nope").IsEmpty(); }, "ERROR: Could not find attribute Nope in ProbeObject"},
    };
    for (const Case& c : cases)
    {
        // Each case must produce its one error alone, so the lines of the case before are dropped
        // first.
        log.clear();
        EXPECT_FALSE(c.call()) << c.error;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.error});
    }
    EXPECT_EQ(bare.GetNumAttributes(), 0u);
    // Still the class default: none of the refused writes above reached the object.
    EXPECT_EQ(probe.int_, 7);

    log.clear();
    EXPECT_TRUE(probe.SetAttribute("Int", Variant(-4)));
    EXPECT_EQ(probe.GetAttribute("Int"), Variant(-4));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SerializableTest, DefaultsAndReset)
{
    SharedPtr<ProbeObject> probe = Filled();
    // Set by hand so that the reset can be seen to pass over it.
    probe->scratch_ = 9;
    LogCapture log;

    // Instance defaults are keyed by the name's case-insensitive hash and answer even for names of no attribute.
    probe->SetInstanceDefault("int", Variant(99));
    probe->SetInstanceDefault("NoSuchAttribute", Variant("x"));
    EXPECT_EQ(probe->GetInstanceDefault("INT"), Variant(99));
    // An instance default comes before the one registered for the class, by name and by index
    // alike. Float has none of its own and falls back to its registered 0.5.
    EXPECT_EQ(probe->GetAttributeDefault("Int"), Variant(99));
    EXPECT_EQ(probe->GetAttributeDefault(0u), Variant(99));
    EXPECT_EQ(probe->GetAttributeDefault("NoSuchAttribute"), Variant("x"));
    EXPECT_EQ(probe->GetAttributeDefault("Float"), Variant(0.5f));
    EXPECT_TRUE(log.lines().empty());
    // A bad index fails before instance defaults are consulted.
    EXPECT_TRUE(probe->GetAttributeDefault(1000u).IsEmpty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Attribute index out of bounds"});

    probe->ResetToDefault();
    // The reset uses the instance default 99 and not the registered 7. Attributes without an
    // instance default return to the value of their class.
    EXPECT_EQ(probe->int_, 99);
    EXPECT_EQ(probe->float_, 0.5f);
    EXPECT_EQ(probe->string_, String::EMPTY);
    EXPECT_EQ(probe->GetMask(), 0u);
    EXPECT_EQ(probe->GetMood(), probe::SHADE_BETA);
    EXPECT_EQ(probe->scratch_, 9);  // AM_NOEDIT
    EXPECT_EQ(probe->target_, 42);  // AM_NODEID

    // Without a name the call drops the instance defaults as a whole, and the registered 7 shows
    // through again.
    probe->RemoveInstanceDefault();
    EXPECT_TRUE(probe->GetInstanceDefault("Int").IsEmpty());
    EXPECT_EQ(probe->GetAttributeDefault("Int"), Variant(7));
}

TEST_F(SerializableTest, BlocksRoundTripInAllThreeForms)
{
    SharedPtr<ProbeObject> source = Filled();
    LogCapture log;

    VectorBuffer binary;
    ASSERT_TRUE(source->Save(binary));
    SharedPtr<ProbeObject> fromBinary(new ProbeObject(context));
    MemoryBuffer reader(binary.GetData(), binary.GetSize());
    ASSERT_TRUE(fromBinary->Load(reader));
    // Loading must use up exactly the bytes that saving wrote. The binary block is read by
    // position, so a byte left over would mean that the two sides disagree.
    EXPECT_TRUE(reader.IsEof());
    ExpectSameAttributes(*source, *fromBinary);

    SharedPtr<XMLFile> xml(new XMLFile(context));
    XMLElement root = xml->CreateRoot("probe");
    ASSERT_TRUE(source->SaveXML(root));
    SharedPtr<ProbeObject> fromXml(new ProbeObject(context));
    ASSERT_TRUE(fromXml->LoadXML(xml->GetRoot()));
    // Non-file attributes never travel.
    source->scratch_ = 0;
    // The new object starts at its defaults, so attributes that the text form leaves out still
    // compare equal.
    ExpectSameAttributes(*source, *fromXml);

    JSONValue json;
    ASSERT_TRUE(source->SaveJSON(json));
    SharedPtr<ProbeObject> fromJson(new ProbeObject(context));
    ASSERT_TRUE(fromJson->LoadJSON(json));
    ExpectSameAttributes(*source, *fromJson);
    // The message is evaluated only when the check fails, so the first line is never asked of an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];

    // Defaults stay out of XML and JSON, in registration order otherwise; binary keeps everything.
    Vector<String> saved = json.Get("attributes").GetFields();
    std::vector<std::string> names;
    for (const String& name : saved)
        names.push_back(name.CString());
    // Built from the table, so the check covers the order as well as the names.
    std::vector<std::string> expected;
    for (const AttributeInfo& attr : *source->GetAttributes())
    {
        std::string name = attr.name_.CString();
        // The names listed here are file attributes that the filled probe has at their defaults.
        // An attribute added to the probe and not filled has to join them.
        if ((attr.mode_ & AM_FILE) && name != "Bool" && name != "Double" && name != "IntRect" &&
            name != "ResourceRefList" && name != "Count" && name != "Mood")
            expected.push_back(name);
    }
    EXPECT_EQ(names, expected);
    unsigned xmlCount = 0;
    for (XMLElement e = xml->GetRoot().GetChild("attribute"); e; e = e.GetNext("attribute"))
        EXPECT_EQ(std::string(e.GetAttribute("name").CString()), expected[xmlCount++]);
    EXPECT_EQ(xmlCount, expected.size());
    // An enum is written to text by the name of its value, not by its number.
    EXPECT_EQ(std::string(json.Get("attributes").Get("Shade").GetString().CString()), "Gamma");
}

TEST_F(SerializableTest, TextBlocksAtDefaultsAndOfBareTypes)
{
    ProbeObject probe(context);
    JSONValue json;
    ASSERT_TRUE(probe.SaveJSON(json));
    EXPECT_TRUE(json.Contains("attributes"));
    // With nothing to write the key is still present, but its value is null and not an empty
    // object.
    EXPECT_TRUE(json.Get("attributes").IsNull());
    probe.int_ = 3;
    ASSERT_TRUE(probe.LoadJSON(json));
    // A null block loads successfully and changes nothing; in particular it does not put Int back
    // to its default of 7.
    EXPECT_EQ(probe.int_, 3);

    Bare bare(context);
    JSONValue bareJson;
    VectorBuffer bareBinary;
    SharedPtr<XMLFile> xml(new XMLFile(context));
    XMLElement root = xml->CreateRoot("bare");
    EXPECT_TRUE(bare.SaveJSON(bareJson));
    // Saving a type without attributes succeeds and does not touch the destination, so the value
    // stays null.
    EXPECT_TRUE(bareJson.IsNull());
    EXPECT_TRUE(bare.Save(bareBinary));
    EXPECT_EQ(bareBinary.GetSize(), 0u);
    EXPECT_TRUE(bare.SaveXML(root));
    EXPECT_FALSE(root.HasChild("attribute"));
    EXPECT_TRUE(bare.LoadXML(root));
    // An empty object is passed because a null JSON value is refused as a source.
    EXPECT_TRUE(bare.LoadJSON(JSONValue(JSONObject())));
}

TEST_F(SerializableTest, TextLoadingToleratesOrderCaseAndUnknowns)
{
    SharedPtr<XMLFile> xml(new XMLFile(context));
    ASSERT_TRUE(xml->FromString("<probe>"
                                "<attribute name=\"Mood\" value=\"gAmMa\"/>"
                                "<attribute name=\"Shade\" value=\"Delta\"/>"
                                "<attribute name=\"Label\" value=\"after-bad-enum\"/>"
                                "<attribute name=\"Ghost\" value=\"1\"/>"
                                "<attribute name=\"Scratch\" value=\"5\"/>"
                                "<attribute name=\"Float\" value=\"2.5\"/>"
                                "<attribute name=\"Int\" value=\"11\"/>"
                                "</probe>"));
    ProbeObject probe(context);
    probe.shade_ = probe::SHADE_BETA;
    LogCapture log;
    // The second argument also records the loaded values as instance defaults, which the check of
    // Int below relies on.
    ASSERT_TRUE(probe.LoadXML(xml->GetRoot(), true));
    // Enum names are matched without regard to case.
    EXPECT_EQ(probe.GetMood(), probe::SHADE_GAMMA);
    // An unknown enum name gives a warning and leaves the old value. The load goes on with the
    // elements after it, as the label shows.
    EXPECT_EQ(probe.shade_, probe::SHADE_BETA);
    EXPECT_EQ(probe.GetLabel(), "after-bad-enum");
    EXPECT_EQ(probe.float_, 2.5f);
    EXPECT_EQ(probe.int_, 11);
    // Scratch is a registered attribute but not one for files, so the loader treats it like the
    // unknown Ghost: a warning and no change.
    EXPECT_EQ(probe.scratch_, 0);
    EXPECT_EQ(probe.GetInstanceDefault("Int"), Variant(11));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARNING: Unknown enum value Delta in attribute Shade",
                                                     "WARNING: Unknown attribute Ghost in XML data",
                                                     "WARNING: Unknown attribute Scratch in XML data"}));

    SharedPtr<JSONFile> json(new JSONFile(context));
    ASSERT_TRUE(json->FromString("{\"attributes\": {\"Position\": \"1 2 3\", \"Shade\": 5, \"Ghost\": 1,"
                                 " \"Shade\": \"beta\", \"Int\": 12}}"));
    log.clear();
    ASSERT_TRUE(probe.LoadJSON(json->GetRoot()));
    // The vector arrives as one string, "1 2 3", and is converted to the attribute's type on
    // loading.
    EXPECT_EQ(probe.GetPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(probe.int_, 12);
    EXPECT_EQ(probe.shade_, probe::SHADE_BETA);

    log.clear();
    ASSERT_TRUE(json->FromString("{\"attributes\": [1, 2]}"));
    // A block of the wrong kind is skipped with a warning and still counts as success, unlike a
    // null source, which fails.
    EXPECT_TRUE(probe.LoadJSON(json->GetRoot()));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: 'attributes' object is present in ProbeObject but "
                                                    "is not a JSON object; skipping load"});
}

TEST_F(SerializableTest, RefusedSourcesAndDestinations)
{
    ProbeObject probe(context);
    LogCapture log;
    // A default-constructed element refers to no document, which makes it null as a source and as
    // a destination.
    XMLElement null;
    EXPECT_FALSE(probe.LoadXML(null));
    EXPECT_FALSE(probe.SaveXML(null));
    EXPECT_FALSE(probe.LoadJSON(JSONValue()));
    // Int, Bool and Float take 4 + 1 + 4 = 9 of the 10 bytes, so the room runs out soon after them
    // and Save has to report the short write.
    ShortWriter shortWriter(10);
    EXPECT_FALSE(probe.Save(shortWriter));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR: Could not load ProbeObject, null source element",
                                                     "ERROR: Could not save ProbeObject, null destination element",
                                                     "ERROR: Could not load ProbeObject, null JSON source element",
                                                     "ERROR: Could not save ProbeObject, writing to stream failed"}));
}

TEST_F(SerializableTest, TruncatedBinaryBlockLoadsWhatItHolds)
{
    SharedPtr<ProbeObject> source = Filled();
    VectorBuffer binary;
    ASSERT_TRUE(source->Save(binary));
    // Cut right after the third attribute (Int 4 bytes, Bool 1, Float 4).
    SharedPtr<ProbeObject> target(new ProbeObject(context));
    // Neither the default nor the source's value, so the check below shows that Float was really
    // read.
    target->float_ = 9.0f;
    MemoryBuffer reader(binary.GetData(), 9);
    LogCapture log;
    // A failed load is not undone. The attributes read before the end of the data keep their new
    // values and the later ones stay as they were, so a caller may be left with a partly loaded
    // object.
    EXPECT_FALSE(target->Load(reader));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Could not load ProbeObject, stream not open or at end"});
    EXPECT_EQ(target->int_, source->int_);
    EXPECT_EQ(target->float_, source->float_);
    EXPECT_EQ(target->double_, 0.0);

    // Every cut fails cleanly or loads.
    for (unsigned size = 0; size <= binary.GetSize(); ++size)
    {
        // A new object for each length, so no run sees values left by the one before.
        SharedPtr<ProbeObject> any(new ProbeObject(context));
        MemoryBuffer cut(binary.GetData(), size);
        EXPECT_EQ(any->Load(cut), size == binary.GetSize()) << size;
    }
}

TEST_F(SerializableTest, TemporaryFlagSendsItsEventOnlyOnChange)
{
    SharedPtr<ProbeObject> probe(new ProbeObject(context));
    SharedPtr<Listener> listener(new Listener(context));
    listener->SubscribeToEvent(probe, E_TEMPORARYCHANGED, new EventHandlerImpl<Listener>(listener, &Listener::Handle));
    // The flag starts as false, so this call changes nothing. Of the four calls only the second
    // and the last change it, which gives the two events expected below.
    probe->SetTemporary(false);
    probe->SetTemporary(true);
    probe->SetTemporary(true);
    probe->SetTemporary(false);
    EXPECT_EQ(listener->senders, (std::vector<RefCounted*>{probe.Get(), probe.Get()}));
    EXPECT_FALSE(probe->IsTemporary());
}

TEST_F(SerializableTest, InterceptBitsAndDeltaUpdates)
{
    Bare bare(context);
    bare.SetInterceptNetworkUpdate("Int", true);
    // A type without network attributes gets no network state at all, even when an intercept is
    // asked for.
    EXPECT_EQ(bare.GetNetworkState(), nullptr);

    SharedPtr<ProbeObject> probe(new ProbeObject(context));
    EXPECT_EQ(probe->GetNumNetworkAttributes(), 4u);  // Int, Float, Count, Scratch
    probe->SetInterceptNetworkUpdate("Nope", true);
    // With network attributes present the state is created even for an unknown name, but no bit is
    // set in it.
    ASSERT_NE(probe->GetNetworkState(), nullptr);
    EXPECT_EQ(probe->GetNetworkState()->interceptMask_, 0u);
    probe->SetInterceptNetworkUpdate("Float", true);
    // The bit is the position in the list of network attributes, not in the full table. Float is
    // second there, so its mask is 1 << 1 = 2.
    EXPECT_EQ(probe->GetNetworkState()->interceptMask_, 2u);
    EXPECT_TRUE(probe->GetInterceptNetworkUpdate("Float"));
    EXPECT_FALSE(probe->GetInterceptNetworkUpdate("Int"));

    SharedPtr<ProbeObject> sender = Filled();
    VectorBuffer update;
    ASSERT_TRUE(sender->WriteInitialDeltaUpdate(update, 17));
    // One byte for the timestamp, one for the bits of the four attributes and four bytes for each
    // value: 18 in all.
    EXPECT_EQ(update.GetSize(), 1u + 1u + 4 * 4u);

    SharedPtr<Interceptor> interceptor(new Interceptor(context));
    interceptor->SubscribeToEvent(probe, E_INTERCEPTNETWORKUPDATE,
                                   new EventHandlerImpl<Interceptor>(interceptor, &Interceptor::Handle));
    MemoryBuffer reader(update.GetData(), update.GetSize());
    ASSERT_TRUE(probe->ReadDeltaUpdate(reader));
    EXPECT_EQ(probe->int_, sender->int_);
    // An intercepted value is not applied. Float keeps its default, and the sender's 0.1 goes out
    // in the event instead, while Int is set as usual.
    EXPECT_EQ(probe->float_, 0.5f);
    // The index in the event is 2, the place in the full table, although the intercept bit above
    // used position 1.
    EXPECT_EQ(interceptor->seen, "Float 2 0.1 17");

    // Six bytes hold the two leading bytes and the first value only, so reading the second value
    // fails.
    MemoryBuffer shortReader(update.GetData(), 6);
    EXPECT_FALSE(probe->ReadDeltaUpdate(shortReader));
}

TEST_F(SerializableTest, AccessorsAreSharedPerAttribute)
{
    SharedPtr<ProbeObject> a(new ProbeObject(context));
    SharedPtr<ProbeObject> b(new ProbeObject(context));
    // The attribute table belongs to the type and is held by the context, so two objects give the
    // same pointer.
    EXPECT_EQ(a->GetAttributes(), b->GetAttributes());
    std::map<AttributeAccessor*, int> accessors;
    // Taken by reference on purpose: a copied descriptor would hold its accessor too and raise the
    // count being read.
    for (const AttributeInfo& attr : *a->GetAttributes())
        if (attr.accessor_)
            accessors[attr.accessor_.Get()] = attr.accessor_->Refs();
    EXPECT_EQ(accessors.size(), 9u);
    // Only the descriptors hold them (the network list's copy shares the same object).
    EXPECT_EQ(accessors[a->GetAttributes()->At(20).accessor_.Get()], 2);
    // Objects hold no references to the accessors, so releasing one leaves the counts as they
    // were.
    b.Reset();
    for (const auto& accessor : accessors)
        EXPECT_EQ(accessor.first->Refs(), accessor.second);
}
