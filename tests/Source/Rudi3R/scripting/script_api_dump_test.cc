// The script API dump's rows as tables (row transforms, accessors merged into properties, the deprecation rule, the
// row order), and the dump of a real script subsystem for what only C++ can set up: a deprecated method and
// accessors as the library prints them, attribute lists with no-edit and unnamed classes, no file system, and a mode
// outside the enumeration. The whole registry against the dump is checked by check_dump.py.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptAPIDump.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

using namespace Rudi3R;

namespace
{

// One call of FormatAPIRow and the exact text it must return, line end included.
struct RowCase
{
    DumpMode mode;
    const char* row;
    // Drops the reference mark as well as its direction: "const Color&in x" is to become "const
    // Color x" instead of "const Color& x".
    bool removeReference;
    // Ends a C_HEADER row; the DOXYGEN rows below are given one too, but are expected without it.
    const char* separator;
    const char* written;
};

// C_HEADER rows become C++-like: "&in", "&out" and "&inout" shrink to "&", "?&in" turns into
// "void*", and each "[]" wraps its element type, so "int[][]" gives Array<Array<int>>. DOXYGEN
// rows start with "- " and keep script handles and arrays as they are. The last row casts 7 to a
// mode that does not exist and expects an empty string.
const RowCase ROW_CASES[] = {
    {C_HEADER, "Vector3 Project(const Vector3&in) const", false, ";", "Vector3 Project(const Vector3&) const;\n"},
    {DOXYGEN, "Vector3 Project(const Vector3&in) const", false, ";", "- Vector3 Project(const Vector3&) const\n"},
    {C_HEADER, "void Get(int, Variant&out)", false, ";", "void Get(int, Variant&);\n"},
    {C_HEADER, "void Set(VariantMap&inout)", false, ";", "void Set(VariantMap&);\n"},
    {C_HEADER, "Node@+ GetNode()", false, ";", "Node+ GetNode();\n"},
    {C_HEADER, "void Store(?&in)", false, ";", "void Store(void*);\n"},
    {C_HEADER, "int[]@ GetValues()", false, ";", "Array<int> GetValues();\n"},
    {C_HEADER, "int[][] grid", false, ";", "Array<Array<int>> grid;\n"},
    {DOXYGEN, "int[]@ GetValues()", false, ";", "- int[]@ GetValues()\n"},
    {C_HEADER, "const Color& x", true, ";", "const Color x;\n"},
    {DOXYGEN, "const Color&in x", true, ";", "- const Color x\n"},
    {C_HEADER, "INSIDE", false, ",", "INSIDE,\n"},
    // Two unrelated arrays in one declaration, and arrays of arrays beside a plain one.
    {C_HEADER, "void Set(int[]@, const float[]&in)", false, ";", "void Set(Array<int>, const Array<float>&);\n"},
    {C_HEADER, "String[][]@ Split(const String[]&in, uint8[]@)", false, ";",
     "Array<Array<String>> Split(const Array<String>&, Array<uint8>);\n"},
    {C_HEADER, "WeakHandle<Node>[] handles", false, ";", "Array<WeakHandle<Node>> handles;\n"},
    {(DumpMode)7, "int x", false, ";", ""},
};

TEST(ScriptAPIDumpTest, RowsAreWrittenForTheirMode)
{
    for (const RowCase& c : ROW_CASES)
        EXPECT_STREQ(FormatAPIRow(c.mode, c.row, c.removeReference, c.separator).CString(), c.written) << c.row;
}

// Accessor functions of one property, as pairs of name and full declaration, with the property
// they must merge into. A case with a single function leaves its second pair empty, which makes
// both pointers null.
struct AccessorCase
{
    /// Up to two functions merged in this order.
    const char* functions[2][2];
    // Compared exactly, blanks included: the indexed setter's type is expected as " float", with
    // the space that followed the comma in its parameter list.
    const char* typeText;
    bool hasGetter;
    bool hasSetter;
    // Set for a getter that takes an index or a setter that takes an index before its value. Only
    // the getter's type text gains "[]": get_vertices(uint) returning Vector3 gives "Vector3[]",
    // while set_weights(uint, const float&in) stays a plain float.
    bool isIndexed;
};

const AccessorCase ACCESSOR_CASES[] = {
    {{{"get_position", "const Vector3& Node::get_position() const"},
      {"set_position", "void Node::set_position(const Vector3&in)"}},
     "Vector3", true, true, false},
    {{{"set_enabled", "void Node::set_enabled(bool)"}, {}}, "bool", false, true, false},
    {{{"get_vertices", "Vector3 Geometry::get_vertices(uint) const"}, {}}, "Vector3[]", true, false, true},
    {{{"get_name", "const String& Node::get_name() const"}, {}}, "String", true, false, false},
    {{{"set_weights", "void Model::set_weights(uint, const float&in)"}, {}}, " float", false, true, true},
    {{{"get_children", "Node@[]@ Node::get_children() const"}, {}}, "Node@[]@", true, false, false},
    // The getter's type wins whichever comes first.
    {{{"set_scale", "void Node::set_scale(float)"}, {"get_scale", "const Vector3& Node::get_scale() const"}},
     "Vector3", true, true, false},
    {{{"get_scale", "const Vector3& Node::get_scale() const"}, {"set_scale", "void Node::set_scale(float)"}},
     "Vector3", true, true, false},
};

TEST(ScriptAPIDumpTest, AccessorsMergeIntoOneProperty)
{
    for (const AccessorCase& c : ACCESSOR_CASES)
    {
        // A fresh list for each case, since ExtractPropertyInfo merges into whatever entry of that
        // name the list already holds.
        Vector<PropertyInfo> properties;
        for (const auto& function : c.functions)
        {
            // Skips the null pair of a case with one function.
            if (function[0])
                ExtractPropertyInfo(function[0], function[1], properties);
        }
        // Has to be an ASSERT: the next line reads the first entry, which an empty list does not
        // have. A size of 2 would mean that getter and setter were not merged.
        ASSERT_EQ(properties.Size(), 1u) << c.functions[0][1];
        const PropertyInfo& info = properties[0];
        // Both prefixes, "get_" and "set_", are four characters long, so "get_position" leaves
        // "position".
        EXPECT_EQ(info.propertyName_, String(c.functions[0][0]).Substring(4));
        EXPECT_STREQ(info.typeText_.CString(), c.typeText) << c.functions[0][1];
        EXPECT_EQ(info.hasGetter_, c.hasGetter) << c.functions[0][1];
        EXPECT_EQ(info.hasSetter_, c.hasSetter) << c.functions[0][1];
        EXPECT_EQ(info.isIndexed_, c.isIndexed) << c.functions[0][1];
    }
}

TEST(ScriptAPIDumpTest, DeprecatedParameterIsDroppedAndMarked)
{
    // The marked parameter follows another one, so the comma before it has to go too, while the
    // "const" after the closing parenthesis has to stay.
    const String declaration = "void Update(float, const String&in = \"deprecated:use Update(float)\") const";
    // The two modes mark differently: DOXYGEN appends the note to the row, C_HEADER puts it on a
    // line of its own in front.
    EXPECT_STREQ(ApplyDeprecation(DOXYGEN, declaration).CString(), "void Update(float) const // deprecated");
    EXPECT_STREQ(ApplyDeprecation(C_HEADER, declaration).CString(), "/* deprecated */\nvoid Update(float) const");
    // As the sole parameter it leaves empty parentheses behind.
    EXPECT_STREQ(ApplyDeprecation(C_HEADER, "void Old(const String&in = \"deprecated:x\")").CString(),
                 "/* deprecated */\nvoid Old()");
    // Without the mark, or without the end of its text and a closing parenthesis after it, nothing changes.
    EXPECT_STREQ(ApplyDeprecation(DOXYGEN, "void New(const String&in = \"current\")").CString(),
                 "void New(const String&in = \"current\")");
    EXPECT_STREQ(ApplyDeprecation(DOXYGEN, "void Cut(const String&in = \"deprecated:").CString(),
                 "void Cut(const String&in = \"deprecated:");
}

// The comparison starts at the first space, so rows sort by what follows the return type: "Vector3
// Lerp()" precedes "bool Normalize()" because " Lerp()" is less than " Normalize()". Case counts,
// as "Zeta" before "float alpha" shows: 'Z' is 90 and 'f' is 102.
TEST(ScriptAPIDumpTest, RowsOrderFromTheirFirstSpace)
{
    EXPECT_TRUE(ComparePropertyStrings("float Alpha()", "int Beta()"));
    EXPECT_TRUE(ComparePropertyStrings("Vector3 Lerp()", "bool Normalize()"));
    EXPECT_FALSE(ComparePropertyStrings("int Beta()", "float Alpha()"));
    // Without a space in both, the whole texts decide.
    EXPECT_TRUE(ComparePropertyStrings("Zeta", "float alpha"));
    EXPECT_TRUE(ComparePropertyStrings("ALPHA", "BETA"));
    // Rows that differ only in their return type are equivalent, so neither order may be true; a
    // sort needs that of its comparison.
    EXPECT_FALSE(ComparePropertyStrings("int Same()", "float Same()"));
    EXPECT_FALSE(ComparePropertyStrings("float Same()", "int Same()"));
}

/// The raw text the log writes while it listens (at LOG_NONE nothing else is written).
class RawText : public Object
{
    RUDI3R_OBJECT(RawText, Object)

public:
    explicit RawText(Context* context) : Object(context)
    {
        // Listening starts with construction, so text logged before that is not collected.
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(RawText, HandleLogMessage));
    }
    // Grows with every message until Dump clears it.
    std::string text_;

private:
    void HandleLogMessage(StringHash, VariantMap& eventData) { text_ += eventData[LogMessage::P_MESSAGE].GetString().CString(); }
};

// Carries no data and is never instantiated: the dump needs just its registered declarations.
struct Probe
{
};

void ProbeMethod(Probe*)
{
}
// Stands behind several declarations whose parameters and results it does not match. That works
// only because no test calls them; they are registered to be listed.
int ProbeCount(Probe*)
{
    return 0;
}

class ScriptAPIDumpEngineTest : public ::testing::Test
{
protected:
    // Log and Script become subsystems before the Probe type is added to the engine that Script
    // made. The listener comes last, after the start-up messages.
    void SetUp() override
    {
        Thread::SetMainThread();
        context_ = new Context();
        log_ = new Log(context_);
        context_->RegisterSubsystem(log_);
        log_->SetLevel(LOG_NONE);
        log_->SetQuiet(true);
        script_ = new Script(context_);
        context_->RegisterSubsystem(script_);
        asIScriptEngine* engine = script_->GetScriptEngine();
        ASSERT_TRUE(engine);
        // With asOBJ_NOCOUNT the type needs no reference counting behaviours, so a bare name is
        // enough.
        ASSERT_GE(engine->RegisterObjectType("Probe", 0, asOBJ_REF | asOBJ_NOCOUNT), 0);
        ASSERT_GE(engine->RegisterObjectMethod("Probe", "void Old(int, const String&in = \"deprecated:use New\")",
                                               asFUNCTION(ProbeMethod), asCALL_CDECL_OBJLAST), 0);
        // There is no set_count beside it, so the property must come out as readonly.
        ASSERT_GE(engine->RegisterObjectMethod("Probe", "int get_count() const", asFUNCTION(ProbeCount),
                                               asCALL_CDECL_OBJLAST), 0);
        // The uint parameter makes this an indexed property, dumped as Array<int> in C_HEADER and
        // int[] in DOXYGEN.
        ASSERT_GE(engine->RegisterObjectMethod("Probe", "int get_points(uint) const", asFUNCTION(ProbeCount),
                                               asCALL_CDECL_OBJLAST), 0);
        // An operator, which must not show up among the methods: the expected class block lists
        // Old alone.
        ASSERT_GE(engine->RegisterObjectMethod("Probe", "bool opEquals(const Probe&in) const", asFUNCTION(ProbeCount),
                                               asCALL_CDECL_OBJLAST), 0);
        raw_ = new RawText(context_);
    }

    // Returns the text of one dump only, by clearing what earlier dumps left. The text is read as
    // soon as DumpAPI returns, so this relies on log messages reaching the listener during the
    // call.
    std::string Dump(DumpMode mode, const String& sourceTree = String::EMPTY)
    {
        raw_->text_.clear();
        script_->DumpAPI(mode, sourceTree);
        return raw_->text_;
    }

    SharedPtr<Context> context_;
    // The tests never delete this or the script pointer; both objects are handed to the context as
    // subsystems.
    Log* log_ = nullptr;
    Script* script_ = nullptr;
    // Declared after the context and therefore destroyed before it.
    SharedPtr<RawText> raw_;
};

TEST_F(ScriptAPIDumpEngineTest, ClassBlockAsTheLibraryPrintsIt)
{
    std::string header = Dump(C_HEADER);
    // Matches the whole block in one piece, so the order of methods and properties, the blank
    // lines and the closing brace are all checked together.
    EXPECT_NE(header.find("\nclass Probe\n{\n// Methods:\n/* deprecated */\nvoid Old(int);\n\n// Properties:\n"
                          "/* readonly */\nint count;\n/* readonly */\nArray<int> points;\n};\n"),
              std::string::npos)
        << header;
    std::string doxygen = Dump(DOXYGEN);
    EXPECT_NE(doxygen.find("<a name=\"Class_Probe\"></a>\n\n### Probe\n\nMethods:\n\n- void Old(int) // deprecated\n\n"
                           "Properties:\n\n- int count // readonly\n- int[] points // readonly\n\n"),
              std::string::npos)
        << doxygen;
    // The expected opening is exactly 24 characters long, 17 + 2 + 1 + 4 for its four lines; the
    // ending below is 6. Changing either text means changing its count.
    EXPECT_EQ(doxygen.substr(0, 24), "namespace Rudi3R\n{\n\n/**\n");
    EXPECT_EQ(doxygen.substr(doxygen.size() - 6), "*/\n\n}\n");
}

TEST_F(ScriptAPIDumpEngineTest, AttributeListShowsEditableAttributesOfNamedClasses)
{
    // The name tries the word rules in one go: the double space shrinks to one, and only "Name"
    // gets the "%" mark, while "A", "2nd" and "x" stay bare.
    context_->RegisterAttribute(ScriptInstance::GetTypeStatic(),
                                AttributeInfo(VAR_FLOAT, "A 2nd  Name x", (size_t)0, 0.0f, AM_DEFAULT));
    // An attribute that cannot be edited is left out, and the class must then not appear at all,
    // not even as an empty heading.
    context_->RegisterAttribute(ScriptFile::GetTypeStatic(), AttributeInfo(VAR_INT, "Hidden", (size_t)0, 0, AM_NOEDIT));
    // No factory is registered under this hash, so there is no class name to print and the
    // attribute must be skipped although it is editable.
    context_->RegisterAttribute(StringHash("NoFactory"), AttributeInfo(VAR_BOOL, "Shown Nowhere", (size_t)0, false, AM_DEFAULT));
    std::string doxygen = Dump(DOXYGEN);
    // Keeps only what precedes the script API page, so that class names listed there cannot upset
    // the checks for absent text.
    std::string page = doxygen.substr(0, doxygen.find("\\page ScriptAPI"));
    EXPECT_EQ(page.find("\\page EventList"), std::string::npos);
    EXPECT_NE(page.find("\n### ScriptInstance\n- %Is %Enabled : bool\n- %Script %File : ResourceRef\n"
                        "- %Class %Name : String\n- A 2nd %Name x : float\n"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("ScriptFile"), std::string::npos);
    EXPECT_EQ(page.find("Nowhere"), std::string::npos);
    EXPECT_EQ(page.find("Script Data"), std::string::npos);
    // The C_HEADER form has neither page.
    EXPECT_EQ(Dump(C_HEADER).find("\\page"), std::string::npos);
}

TEST_F(ScriptAPIDumpEngineTest, NoEventListWithoutAFileSystemAndNothingForOtherModes)
{
    // No file system here: the source tree is not looked at.
    std::string doxygen = Dump(DOXYGEN, "/");
    EXPECT_EQ(doxygen.find("\\page EventList"), std::string::npos);
    // The missing file system costs only the event list; the attribute page is still written.
    EXPECT_NE(doxygen.find("\\page AttributeList"), std::string::npos);
    // Values just outside the enumeration, on either side, must write nothing at all, not even the
    // namespace lines.
    EXPECT_EQ(Dump((DumpMode)2), "");
    EXPECT_EQ(Dump((DumpMode)-1), "");
}

}
