// XML elements and XPath: typed attribute texts, variant element forms, navigation and editing, attribute results,
// result sets and prepared queries, and elements that outlive their file or their result set.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "log_capture.h"
#include "stand_in_resources.h"
#include "variant_samples.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Gives each test its own context and document. The Texture2D factory is what lets a reference be
// written with its type name; a type without one loses the name, as the "Material" case below
// shows.
struct XMLFixture : public ::testing::Test
{
    XMLFixture() : context(new Context()), file(new XMLFile(context)) { context->RegisterFactory<StandIn::Texture2D>(); }

    // Parses into the one shared file, so it replaces the document that earlier elements pointed
    // into, and tests fetch their elements again after a second call. A failed parse is reported
    // without stopping the test.
    XMLElement Load(const char* text)
    {
        EXPECT_TRUE(file->FromString(text)) << text;
        return file->GetRoot();
    }

    // The copy into std::string makes EXPECT_EQ compare the characters and not two pointers.
    std::string Text(const char* indentation = "") { return file->ToString(indentation).CString(); }

    // Declared before the file so that it is destroyed after it, as members go in reverse order.
    SharedPtr<Context> context;
    SharedPtr<XMLFile> file;
};

}

// Writes one attribute per typed setter, compares the whole document text, then reads values back,
// including texts that do not fit the type asked for.
TEST_F(XMLFixture, TypedAttributeTexts)
{
    XMLElement root = file->CreateRoot("r");
    root.SetBool("b", true);
    root.SetInt("i", -5);
    // The largest unsigned value would come out as -1 if it were formatted as a signed number.
    root.SetUInt("u", 4294967295u);
    // Floats are written with six significant digits, so 1234567 becomes 1.23457e+06 and reads
    // back as 1234570.
    root.SetFloat("f", 1234567.0f);
    root.SetDouble("d", 0.1);
    root.SetVector3("v3", Vector3(1, 2.5f, -3));
    root.SetQuaternion("q", Quaternion(1, 0, 0, 0));
    root.SetColor("c", Color(1, 0.5f, 0, 1));
    root.SetRect("r", Rect(1, 2, 3, 4));
    root.SetIntRect("ir", IntRect(-1, 2, 3, 4));
    root.SetIntVector2("iv", IntVector2(7, -8));
    const unsigned char bytes[] = {0, 7, 255};
    root.SetBuffer("buf", bytes, 3);
    // No data with size 0 still creates the attribute, with an empty text.
    root.SetBuffer("empty", nullptr, 0);
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<r b=\"true\" i=\"-5\" u=\"4294967295\" f=\"1.23457e+06\" d=\"0.1\" v3=\"1 2.5 -3\" "
              "q=\"1 0 0 0\" c=\"1 0.5 0 1\" r=\"1 2 3 4\" ir=\"-1 2 3 4\" iv=\"7 -8\" buf=\"0 7 255\" empty=\"\" />\n",
              Text());
    EXPECT_EQ(1234570.0f, root.GetFloat("f")) << "six significant digits";
    EXPECT_EQ(0.1, root.GetDouble("d"));
    EXPECT_EQ(4294967295u, root.GetUInt("u"));
    EXPECT_EQ(IntRect(-1, 2, 3, 4), root.GetIntRect("ir"));
    EXPECT_EQ(Rect(1, 2, 3, 4), root.GetRect("r"));

    // Three stored bytes do not fit into two, so the read is refused before anything is written:
    // two[0] stays 9 instead of becoming the first stored byte, 0.
    unsigned char two[2] = {9, 9};
    EXPECT_FALSE(root.GetBuffer("buf", two, 2));
    EXPECT_EQ(9, two[0]);
    unsigned char three[3];
    EXPECT_TRUE(root.GetBuffer("buf", three, 3));
    EXPECT_EQ(255, three[2]);
    EXPECT_EQ(3u, root.GetBuffer("buf").Size());

    // Readers: bools by their first character, elements counted by spaces only, and the defaults.
    struct BoolCase
    {
        const char* text;
        bool value;
    } bools[] = {{" Yes", true}, {"TRUE", true}, {"1", true}, {"on", false}, {"0", false}, {"", false}};
    // " Yes" is true although a blank leads it, and "on" is false because its first letter is
    // neither t, y nor 1.
    for (const BoolCase& c : bools)
    {
        root.SetAttribute("t", c.text);
        EXPECT_EQ(c.value, root.GetBool("t")) << c.text;
    }
    // Two numbers are too few for a Vector3, which then reads as zero, while GetVector goes by the
    // count and fills the missing components of its Vector4 with 0.
    root.SetAttribute("t", "1 2");
    EXPECT_EQ(Vector3::ZERO, root.GetVector3("t"));
    EXPECT_EQ(Vector4(1, 2, 0, 0), root.GetVector("t"));
    // Without spaces this counts as a single element, so the Vector3 falls back to zero.
    root.SetAttribute("t", "1,2,3");
    EXPECT_EQ(Vector3::ZERO, root.GetVector3("t"));
    // Three components are enough for a color; alpha becomes 1.
    root.SetAttribute("t", "0.5 0.25 1");
    EXPECT_EQ(Color(0.5f, 0.25f, 1, 1), root.GetColor("t"));
    // Three numbers are read as Euler angles in degrees, not as a cut-off quaternion, so this is a
    // turn of 90 degrees about the up axis. Equals allows for the rounding of that conversion.
    root.SetAttribute("t", "0 90 0");
    Quaternion q = root.GetQuaternion("t");
    EXPECT_TRUE(q.Equals(Quaternion(90, Vector3::UP))) << q.ToString().CString();
    // The number of elements picks the variant type: five match none and give an empty variant,
    // nine give a Matrix3.
    root.SetAttribute("t", "1 2 3 4 5");
    EXPECT_EQ(VAR_NONE, root.GetVectorVariant("t").GetType());
    root.SetAttribute("t", "1 2 3 4 5 6 7 8 9");
    EXPECT_EQ(VAR_MATRIX3, root.GetVectorVariant("t").GetType());
    EXPECT_EQ(Matrix3::ZERO, root.GetMatrix3("missing"));
    // Parsing stops at the first character that is not part of the number.
    root.SetAttribute("t", "12abc");
    EXPECT_EQ(12, root.GetInt("t"));
    // A quaternion is not accepted as a vector variant, and the refusal leaves no attribute
    // behind.
    EXPECT_FALSE(root.SetVectorVariant("qv", Variant(Quaternion::IDENTITY)));
    EXPECT_FALSE(root.HasAttribute("qv"));
    EXPECT_TRUE(root.SetVectorVariant("vv", Variant(Vector2(1, 2))));
    EXPECT_EQ(Variant(Vector2(1, 2)), root.GetVectorVariant("vv"));

    root.SetBoundingBox(BoundingBox(Vector3(-1, -2, -3), Vector3(1, 2, 3)));
    EXPECT_EQ(Vector3(1, 2, 3), root.GetBoundingBox().max_);
}

// Sends every sample through an element and back, then covers hand-written maps, references,
// rewriting an element in place and very deep nesting.
TEST_F(XMLFixture, VariantElementForms)
{
    XMLElement root = file->CreateRoot("values");
    for (const auto& sample : VariantSamples())
    {
        const Variant& value = sample.second;
        XMLElement element = root.CreateChild("value");
        ASSERT_TRUE(element.SetVariant(value));
        EXPECT_STREQ(value.GetTypeName().CString(), element.GetAttribute("type").CString());
        Variant back = element.GetVariant();
        // The type is compared apart from the value, so a mismatch shows up as a type problem
        // before the equality check.
        EXPECT_EQ(value.GetType(), back.GetType()) << value.GetTypeName().CString();
        EXPECT_TRUE(back == value) << value.GetTypeName().CString();
    }

    // Map keys by decimal hash; "name" beats "hash"; neither skips the child; hexadecimal reads as 0.
    VariantMap map;
    map[StringHash(1u)] = 1;
    map[StringHash(4294967295u)] = 2;
    XMLElement mapElement = root.CreateChild("map");
    mapElement.SetVariantMap(map);
    // The entries are written as "variant" children in the order in which they were inserted.
    EXPECT_STREQ("1", mapElement.GetChild("variant").GetAttribute("hash").CString());
    EXPECT_STREQ("4294967295", mapElement.GetChild("variant").GetNext("variant").GetAttribute("hash").CString());
    EXPECT_TRUE(mapElement.GetVariantMap() == map);

    // Traced child by child: "0x10" gives key 0 with 3, "Speed" wins over hash 7, the third child
    // has no key and is skipped, the text between is passed over, and "0x11" gives key 0 again
    // with true. Two entries remain.
    XMLElement hand = Load("<m><variant hash=\"0x10\" type=\"Int\" value=\"3\"/><variant name=\"Speed\" hash=\"7\" "
                           "type=\"Float\" value=\"2\"/><variant type=\"Int\" value=\"9\"/>text<variant hash=\"0x11\" "
                           "type=\"Bool\" value=\"yes\"/></m>");
    VariantMap read = hand.GetVariantMap();
    // Checked before the lookups, because indexing this map adds a missing key, as the assignments
    // to the empty map above rely on.
    ASSERT_EQ(2u, read.Size());
    EXPECT_TRUE(read[StringHash(0u)] == true) << "the later child with key 0 replaces the earlier";
    EXPECT_TRUE(read[StringHash("Speed")] == 2.0f);

    // A reference whose type has no factory is written as ";name" and reads back empty; lists keep empty names.
    XMLElement ref = Load("<r/>");
    ref.SetResourceRef(ResourceRef(StringHash("Material"), "m.xml"));
    EXPECT_STREQ(";m.xml", ref.GetAttribute("value").CString());
    EXPECT_TRUE(ref.GetResourceRef() == ResourceRef());
    // The first field is the type name and the rest are names, so the two semicolons in a row
    // stand for one empty name. Reading hashes the type name and needs no factory.
    ref.SetAttribute("value", "Material;;b");
    EXPECT_TRUE(ref.GetResourceRefList() == ResourceRefList(StringHash("Material"), StringVector{"", "b"}));

    // Rewriting a scalar as a vector keeps the old "value" and other children.
    XMLElement mixed = Load("<v type=\"Int\" value=\"5\"><other/><variant type=\"Int\" value=\"1\"/></v>");
    // The old "variant" child is replaced, not added to, so one item is counted below and not two.
    mixed.SetVariant(Variant(VariantVector{Variant(2)}));
    EXPECT_STREQ("5", mixed.GetAttribute("value").CString());
    EXPECT_TRUE(mixed.HasChild("other"));
    EXPECT_EQ(1u, mixed.GetVariantVector().Size());

    // Nesting deeper than the variant limit reads as empty at the limit instead of running down the stack.
    std::string deep;
    // 250 levels stay below the 256 that the file loader accepts, so the document loads and the
    // limit reached is the one in the variant reader.
    for (int i = 0; i < 250; ++i)
        deep += "<variant type=\"VariantVector\">";
    for (int i = 0; i < 250; ++i)
        deep += "</variant>";
    XMLElement deepRoot = Load(deep.c_str());
    Variant top = deepRoot.GetVariant();
    unsigned levels = 0;
    // Steps into the first item of each vector until one is empty. The pointers lead into storage
    // owned by top, which has to stay alive and unchanged during the walk.
    for (const Variant* v = &top; v->GetVariantVector().Size(); v = &v->GetVariantVector()[0])
        ++levels;
    EXPECT_LT(levels, 40u);
}

// Walks from one element to its children, siblings and parent, edits the tree step by step, then
// drops the file under a live handle. The steps build on each other, so their order matters.
TEST_F(XMLFixture, NavigationAndEditing)
{
    XMLElement root = Load("<root a=\"1\">lead<x id=\"1\"/><y/><x id=\"2\"/>tail</root>");
    EXPECT_TRUE(file->GetRoot("other").IsNull());
    EXPECT_TRUE(file->GetRoot("root").NotNull());

    // A GetChild without a name returns nodes of any kind, here the text "lead". Code that walks
    // unnamed children therefore has to expect elements with an empty name.
    XMLElement text = root.GetChild();
    EXPECT_TRUE(text.NotNull());
    EXPECT_STREQ("", text.GetName().CString());
    EXPECT_STREQ("lead", root.GetValue().CString());
    // With a name, GetNext skips the <y/> in between; without one, as in the next line, it stops
    // there.
    EXPECT_STREQ("2", root.GetChild("x").GetNext("x").GetAttribute("id").CString());
    EXPECT_TRUE(root.GetChild("x").GetNext().GetName() == "y");

    // The parent of the root is the document node, which is not null but has no name. Climbing
    // ends one step later, so a loop that stops at the root must not wait for a null parent.
    XMLElement document = root.GetParent();
    EXPECT_TRUE(document.NotNull());
    EXPECT_STREQ("", document.GetName().CString());
    EXPECT_TRUE(document.GetParent().IsNull());

    EXPECT_TRUE(root.SetValue("new lead"));
    EXPECT_STREQ("new lead", root.GetValue().CString());
    XMLElement y = root.GetChild("y");
    // An element without text gets a text child.
    EXPECT_TRUE(y.SetValue("inside"));
    EXPECT_STREQ("inside", y.GetValue().CString());
    // Only a direct child can be removed; an element from elsewhere in the tree is refused.
    EXPECT_FALSE(y.RemoveChild(root.GetChild("x")));
    // Removes the first match only, so the item with id 2 is left for the plural form to remove.
    EXPECT_TRUE(root.RemoveChild("x"));
    EXPECT_STREQ("2", root.GetChild("x").GetAttribute("id").CString());
    EXPECT_TRUE(root.RemoveChildren("x"));
    EXPECT_FALSE(root.HasChild("x"));
    EXPECT_TRUE(root.RemoveChildren());
    EXPECT_TRUE(root.GetChild().IsNull()) << "text goes too";
    EXPECT_FALSE(root.RemoveAttribute("missing"));
    // A new name is appended, while setting "a" again overwrites it in place, which keeps it first
    // and the count at 2.
    root.SetAttribute("b", "2");
    root.SetAttribute("a", "3");
    EXPECT_EQ(2u, root.GetNumAttributes());
    EXPECT_STREQ("a", root.GetAttributeNames()[0].CString());
    EXPECT_STREQ("3", root.GetAttributeCString("a"));
    // A missing attribute of a live element gives an empty text; the null element further down
    // gives a null pointer instead.
    EXPECT_STREQ("", root.GetAttributeCString("missing"));
    root.SetAttribute("mixed", "AbC");
    EXPECT_STREQ("abc", root.GetAttributeLower("mixed").CString());
    EXPECT_STREQ("ABC", root.GetAttributeUpper("mixed").CString());
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<root a=\"3\" b=\"2\" mixed=\"AbC\" />\n", Text("  "));

    // Once the file is gone the handle is a null element and every checked operation fails quietly.
    XMLElement orphan = root.CreateChild("c");
    // The fixture holds the only strong reference, and elements do not keep their file alive, so
    // this destroys the document.
    file.Reset();
    EXPECT_TRUE(orphan.IsNull());
    EXPECT_EQ(nullptr, orphan.GetFile());
    EXPECT_FALSE(orphan.SetAttribute("a", "1"));
    EXPECT_EQ(nullptr, orphan.GetAttributeCString("a"));
    EXPECT_TRUE(orphan.GetParent().IsNull());
    EXPECT_FALSE(orphan.SetVariant(Variant(1)));
}

// Covers single attribute results, selections that find nothing or fail, stepping through a result
// set, and the lifetime of its elements.
TEST_F(XMLFixture, XPathSelectionsAndAttributeResults)
{
    // Stays in place from here on, because the failed selections below must not log anything.
    LogCapture log;
    XMLElement root = Load("<root><item id=\"1\" a=\"x\"/><item id=\"2\"/><other/><item id=\"3\"/></root>");

    // The result stands for the attribute itself. Reads and writes of its value ignore the name
    // they are given, while HasAttribute and FindAttribute compare it.
    XMLElement attribute = root.SelectSingle("item/@a");
    ASSERT_TRUE(attribute.NotNull());
    EXPECT_STREQ("a", attribute.GetName().CString());
    EXPECT_STREQ("x", attribute.GetAttribute("anything").CString());
    EXPECT_TRUE(attribute.HasAttribute("a"));
    EXPECT_FALSE(attribute.HasAttribute("id"));
    // FindAttribute answers like HasAttribute, with the value: present-but-empty is not absent.
    EXPECT_STREQ("x", attribute.FindAttribute("a"));
    EXPECT_EQ(nullptr, attribute.FindAttribute("id"));
    // Replaces the document, so root and attribute are selected afresh before they are used again.
    XMLElement empty = Load("<root e=\"\"/>");
    EXPECT_STREQ("", empty.FindAttribute("e"));
    EXPECT_EQ(nullptr, empty.FindAttribute("missing"));
    EXPECT_EQ(nullptr, XMLElement().FindAttribute("e"));
    root = Load("<root><item id=\"1\" a=\"x\"/><item id=\"2\"/><other/><item id=\"3\"/></root>");
    attribute = root.SelectSingle("item/@a");
    EXPECT_EQ(Vector2::ZERO, attribute.GetVector2("whatever"));
    EXPECT_TRUE(attribute.SetAttribute("y"));
    // The given name is ignored and "a" is written, which the next line reads through the owning
    // element.
    EXPECT_TRUE(attribute.SetInt("ignored name", 7));
    EXPECT_EQ(7, root.GetChild("item").GetInt("a"));
    EXPECT_FALSE(root.SetAttribute("value only on attribute results"));
    // The copy is still an attribute result: removing under whatever name takes "a" away from the
    // item it came from.
    XMLElement copy = attribute;
    EXPECT_TRUE(copy.RemoveAttribute("any"));
    EXPECT_FALSE(root.GetChild("item").HasAttribute("a"));

    // No match, a syntax error and a result that is no node set all give a null element.
    EXPECT_TRUE(root.SelectSingle("item[@id='9']").IsNull());
    EXPECT_TRUE(root.SelectSingle("item[").IsNull());
    EXPECT_TRUE(root.SelectSingle("count(item)").IsNull()) << "not a node set";
    EXPECT_EQ(0u, root.Select("][").Size());
    EXPECT_EQ(0u, root.Select("1 + 1").Size());

    XPathResultSet items = root.Select("//item");
    ASSERT_EQ(3u, items.Size());
    XMLElement walker = items.FirstResult();
    std::string ids = walker.GetAttribute("id").CString();
    // NextResult moves the element it is called on, so walker has to be used for each step; next
    // is only read. At the end it gives null and keeps doing so.
    for (XMLElement next = walker.NextResult(); next; next = walker.NextResult())
        ids += next.GetAttribute("id").CString();
    EXPECT_EQ("123", ids);
    EXPECT_TRUE(walker.NextResult().IsNull());
    EXPECT_TRUE(items[3].IsNull());

    // An element taken from a set outlives it (the storage is shared).
    XMLElement kept;
    {
        XPathResultSet temporary = root.Select("item[@id='2']");
        kept = temporary[0];
    }
    EXPECT_STREQ("2", kept.GetAttribute("id").CString());

    // The message is evaluated only on failure, when there is a first line to show. The index past
    // the end of a filled set above is silent too.
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
    // A default-made set has no results behind it, and indexing it logs an error where the filled
    // set stayed quiet.
    XPathResultSet none;
    EXPECT_TRUE(none[5].IsNull());
    EXPECT_TRUE(none.Empty());
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_EQ("ERROR: Could not return result at index: 5. Most probably this is caused by the XPathResultSet not being stored "
              "in a lhs variable.",
              log.lines()[0]);
}

// Follows query objects through declaring and setting variables, binding, evaluating to each
// result type and clearing.
TEST_F(XMLFixture, PreparedQueries)
{
    XMLElement root = Load("<root name=\"a-very-long-root-name\"><item v=\"1\"/><item v=\"2\"/></root>");

    // Variables have to be declared with their types. An unset Bool counts as false, so the first
    // evaluation is false although the query is valid.
    XPathQuery query("$a and count(item) = $n", "a:Bool,n:Float");
    EXPECT_FALSE(query.EvaluateToBool(root));
    EXPECT_TRUE(query.SetVariable("a", true));
    EXPECT_TRUE(query.SetVariable("n", 2.0f));
    EXPECT_TRUE(query.EvaluateToBool(root)) << "variables set later are seen without binding again";
    EXPECT_FALSE(query.SetVariable("a", 1.0f)) << "another type";

    // One name with two types is refused, the same pair repeated is accepted, and "Int" is not a
    // variable type.
    EXPECT_FALSE(query.SetQuery("true()", "a:Bool,a:Float"));
    EXPECT_TRUE(query.SetQuery("true()", "a:Bool,a:Bool"));
    EXPECT_FALSE(query.SetQuery("true()", "v:Int"));
    // A failed SetQuery leaves no query text and nothing to evaluate, not the query from before.
    EXPECT_STREQ("", query.GetQuery().CString());
    EXPECT_FALSE(query.EvaluateToBool(root)) << "unbound";
    EXPECT_FALSE(query.SetQuery("true()", "x : Bool")) << "blanks around ':' stay in the type name";

    EXPECT_TRUE(query.SetQuery("count(item)", ""));
    EXPECT_EQ(2.0f, query.EvaluateToFloat(root));
    // With false as the last argument only the text is stored. Evaluation still runs count(item),
    // which is 2, until Bind compiles the new text and gives 2 + 5.
    EXPECT_TRUE(query.SetQuery("count(item) + 5", "", false));
    EXPECT_STREQ("count(item) + 5", query.GetQuery().CString());
    EXPECT_EQ(2.0f, query.EvaluateToFloat(root)) << "the compiled expression stays until the next Bind";
    query.Bind();
    EXPECT_EQ(7.0f, query.EvaluateToFloat(root));

    // A query that failed to compile evaluates to NaN, unlike the query without any text below,
    // which gives 0.
    XPathQuery broken("count(");
    EXPECT_TRUE(std::isnan(broken.EvaluateToFloat(root)));
    EXPECT_STREQ("", broken.EvaluateToString(root).CString());
    XPathQuery unbound;
    EXPECT_EQ(0.0f, unbound.EvaluateToFloat(root));

    XPathQuery name("string(/root/@name)");
    EXPECT_STREQ("a-very-long-root-name", name.EvaluateToString(root).CString());
    XPathQuery items("item");
    EXPECT_EQ(2u, items.Evaluate(root).Size());
    EXPECT_EQ(2u, root.SelectPrepared(items).Size());
    EXPECT_STREQ("1", root.SelectSinglePrepared(items).GetAttribute("v").CString());
    // A number is no node set, so both ways of selecting give an empty set.
    XPathQuery number("1 + 1");
    EXPECT_EQ(0u, number.Evaluate(root).Size());
    EXPECT_EQ(0u, root.SelectPrepared(number).Size());

    XPathQuery withSet("count($s)", "s:ResultSet");
    // The set passed in is a temporary, yet the count below still works, so the variable keeps its
    // own hold on the nodes.
    EXPECT_TRUE(withSet.SetVariable("s", root.Select("item")));
    EXPECT_EQ(2.0f, withSet.EvaluateToFloat(root));
    // A set without results behind it is refused as a value.
    EXPECT_FALSE(withSet.SetVariable("s", XPathResultSet()));
    withSet.Clear();
    EXPECT_EQ(nullptr, withSet.GetXPathQuery());
}
