// XML files: loading and its errors, saving with indentation, the patch operations with their placements and text
// joining, inheritance through the resource cache (chains, missing parents, cycles) and a fuzz run over the loader.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Reads a whole fixture file in binary mode, so its bytes arrive unchanged. A file that cannot be
// opened gives an empty text, the same as an empty file, so callers that need content have to
// check for it.
std::string ReadFixture(const char* name)
{
    std::string path = std::string(XML_FIXTURES) + "/" + name;
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return text;
    char chunk[4096];
    size_t got;
    // The last chunk may be short; the loop ends when a read returns 0 bytes.
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    fclose(file);
    return text;
}

/// A stream with a name and a fixed capacity, for the named-source and short-write cases.
class NamedBuffer : public MemoryBuffer
{
public:
    NamedBuffer(const char* name, const void* data, unsigned size) : MemoryBuffer(data, size), name_(name) {}
    // The loader puts this name into its messages, which is how the empty-source cases tell the
    // streams apart.
    const String& GetName() const override { return name_; }

private:
    String name_;
};

// Accepts 20 bytes over its whole life and then nothing, to act as a full disk.
class ShortWriter : public Serializer
{
public:
    unsigned Write(const void* data, unsigned size) override
    {
        // Reports how much was taken, not how much was offered: after 15 bytes, a write of 8
        // returns 5 and every later one returns 0.
        unsigned taken = size > room_ ? room_ : size;
        room_ -= taken;
        return taken;
    }
    unsigned room_ = 20;
};

// Holds the context for each test and turns texts into files. The files are made inside the tests,
// so they are released before the context.
struct XMLFileFixture : public ::testing::Test
{
    XMLFileFixture() : context(new Context()) {}

    // Does not check the parse, so a refused text gives a file with an empty document, which
    // several tests rely on. The text is handed over as a C string and therefore ends at its first
    // zero byte.
    SharedPtr<XMLFile> Make(const std::string& text)
    {
        SharedPtr<XMLFile> file(new XMLFile(context));
        file->FromString(text.c_str());
        return file;
    }

    // Returns the patched document without its first line, the XML declaration. If there were no
    // line break, npos + 1 wraps to 0 and the whole text is returned.
    std::string Patched(const char* base, const char* patch)
    {
        SharedPtr<XMLFile> target = Make(base);
        SharedPtr<XMLFile> patchFile = Make(patch);
        target->Patch(patchFile);
        // The empty indentation keeps the line breaks but writes no tabs, which keeps the expected
        // texts short.
        std::string text = target->ToString("").CString();
        return text.substr(text.find('\n') + 1);
    }

    SharedPtr<Context> context;
};

}

// Checks which failures log and with what text, then the saved form of a good document, encodings
// and a writer that runs out of room.
TEST_F(XMLFileFixture, LoadingErrorsAndSaving)
{
    LogCapture log;
    SharedPtr<XMLFile> file(new XMLFile(context));
    // An empty text fails quietly, unlike the empty streams below.
    EXPECT_FALSE(file->FromString(""));
    EXPECT_TRUE(log.lines().empty());

    EXPECT_FALSE(file->FromString("<a><b></a>"));
    EXPECT_TRUE(file->GetRoot().IsNull()) << "a failed parse empties the document";

    NamedBuffer empty("Empty.xml", "", 0);
    EXPECT_FALSE(file->Load(empty));
    // Without a name the empty stream is reported as a parse failure with nothing after "from",
    // not as zero sized.
    MemoryBuffer unnamedEmpty("", 0);
    EXPECT_FALSE(file->Load(unnamedEmpty));
    // The first line comes from the mismatched tags above, the other two from the empty streams.
    EXPECT_EQ((std::vector<std::string>{"ERROR: Could not parse XML data from ", "ERROR: Zero sized XML data in Empty.xml",
                                        "ERROR: Could not parse XML data from "}),
              log.lines());

    // The comment is dropped on loading and &#65; is resolved to A, while the ampersand is escaped
    // again on saving.
    const std::string text = "<?xml version=\"1.0\"?><!-- gone --><r a=\"x&amp;y\"><c>t&#65;</c><e><f/></e></r>";
    ASSERT_TRUE(file->FromString(text.c_str()));
    // The memory use is the length of the source text, not the size of the parsed tree.
    EXPECT_EQ(text.size(), file->GetMemoryUse());
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<r a=\"x&amp;y\">\n\t<c>tA</c>\n\t<e>\n\t\t<f />\n\t</e>\n</r>\n",
              std::string(file->ToString().CString()));
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<r a=\"x&amp;y\">\n<c>tA</c>\n<e>\n<f />\n</e>\n</r>\n",
              std::string(file->ToString("").CString()));
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<r a=\"x&amp;y\">\n  <c>tA</c>\n  <e>\n    <f />\n  </e>\n</r>\n",
              std::string(file->ToString("  ").CString()));

    // Bytes that are not UTF-8 are refused; other encodings are detected and saved as UTF-8.
    log.clear();
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
    EXPECT_FALSE(file->FromString("<r>\xc3\x28</r>"));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Could not parse XML data from  (not valid UTF-8)"}), log.lines());
    // UTF-16 with the low byte first, opened by the byte order mark FF FE. The literal adds one
    // more zero at its end, which the size below leaves out.
    const char utf16[] = "\xff\xfe<\0r\0 \0a\0=\0\"\0\xe9\0\"\0/\0>\0";
    MemoryBuffer wide(utf16, sizeof utf16 - 1);
    ASSERT_TRUE(file->Load(wide));
    // The character E9 takes the two bytes C3 A9 in UTF-8.
    EXPECT_STREQ("\xc3\xa9", file->GetRoot().GetAttribute("a").CString());
    ASSERT_TRUE(file->FromString(text.c_str()));

    VectorBuffer whole;
    EXPECT_TRUE(file->Save(whole));
    // Its 20 bytes do not even hold the 21 characters of the XML declaration, so Save has to
    // notice the short write and return false.
    ShortWriter shortWriter;
    EXPECT_FALSE(file->Save(shortWriter));

    // Creating a root discards the loaded document, so the old child "c" is gone.
    XMLElement root = file->CreateRoot("fresh");
    EXPECT_STREQ("fresh", file->GetRoot().GetName().CString());
    EXPECT_FALSE(file->GetRoot().HasChild("c"));
}

// Runs a table of patches that must succeed silently, then one patch full of faults, then a patch
// stored in its own target.
TEST_F(XMLFileFixture, PatchOperations)
{
    // One base document, the patch applied to it and the expected text without the declaration;
    // what labels a failed row.
    struct Case
    {
        const char* what;
        const char* base;
        const char* patch;
        const char* result;
    } cases[] = {
        {"a replace without children removes", "<r><a/><b/></r>", "<p><replace sel=\"/r/a\"/></p>", "<r>\n<b />\n</r>\n"},
        {"a replace copies only its first child", "<r><a/><b/></r>", "<p><replace sel=\"/r/a\"><x/><y/></replace></p>",
         "<r>\n<x />\n<b />\n</r>\n"},
        {"a replaced attribute takes the text", "<r a=\"1\"/>", "<p><replace sel=\"/r/@a\"><![CDATA[2]]></replace></p>",
         "<r a=\"2\" />\n"},
        {"a replaced attribute without text empties", "<r a=\"1\"/>", "<p><replace sel=\"/r/@a\"/></p>", "<r a=\"\" />\n"},
        {"an unknown pos adds nothing", "<r><a/></r>", "<p><add sel=\"/r\" pos=\"Append\"><x/></add></p>",
         "<r>\n<a />\n</r>\n"},
        {"a second attribute of one name is appended", "<r><a y=\"1\"/></r>",
         "<p><add sel=\"/r/a\" type=\"@y\">5</add><add sel=\"/r/a\" type=\"@z\">6</add></p>",
         "<r>\n<a y=\"1\" y=\"5\" z=\"6\" />\n</r>\n"},
        {"appended text joins the last text", "<r><a/>a</r>", "<p><add sel=\"/r\">bc<x/>d</add></p>",
         "<r>\n<a />abc<x />d</r>\n"},
        {"prepended text joins the first text", "<r>a<b/></r>", "<p><add sel=\"/r\" pos=\"prepend\"><x/>z</add></p>",
         "<r>\n<x />za<b />\n</r>\n"},
        {"CDATA joins CDATA only", "<r>t<![CDATA[c]]></r>",
         "<p><add sel=\"/r\"><![CDATA[d]]></add><add sel=\"/r\" pos=\"prepend\"><![CDATA[e]]></add></p>",
         "<r><![CDATA[e]]>t<![CDATA[cd]]></r>\n"},
        {"before and after an element", "<r><a/><b/></r>",
         "<p><add sel=\"/r/b\" pos=\"before\"><x/><y/></add><add sel=\"/r/a\" pos=\"after\"><z/></add></p>",
         "<r>\n<a />\n<z />\n<x />\n<y />\n<b />\n</r>\n"},
        {"the whole tree of an added child", "<r/>", "<p><add sel=\"/r\"><x k=\"v\"><y>t</y></x></add></p>",
         "<r>\n<x k=\"v\">\n<y>t</y>\n</x>\n</r>\n"},
        {"a removed attribute and a removed subtree", "<r a=\"1\" b=\"2\"><c><d/></c>t</r>",
         "<p><remove sel=\"/r/@a\"/><remove sel=\"/r/c\"/></p>", "<r b=\"2\">t</r>\n"},
        // One text child between two texts: joined once, at the front, never copied or joined again.
        {"before a text between texts", "<r>P<b/>T</r>",
         "<p><remove sel=\"/r/b\"/><add sel=\"/r/text()[2]\" pos=\"before\">Z</add></p>", "<r>PZT</r>\n"},
        {"after a text between texts", "<r>P<b/>T</r>",
         "<p><remove sel=\"/r/b\"/><add sel=\"/r/text()[1]\" pos=\"after\">Z</add></p>", "<r>PZT</r>\n"},
        {"selectors act on the first node in document order", "<r><a i=\"1\"/><a i=\"2\"/></r>",
         "<p><remove sel=\"//a\"/></p>", "<r>\n<a i=\"2\" />\n</r>\n"},
    };
    LogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(c.result, Patched(c.base, c.patch)) << c.what;
    // Silence is part of the expectation: the unknown pos changes nothing and is not reported
    // either.
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];

    // The failures: each is logged and skips only its own operation.
    std::string failed = Patched("<r a=\"1\"><n/></r>",
                                 "<p>text<Add sel=\"/r\"><x/></Add><add sel=\"/r/@a\"><x/></add><add sel=\"/r/none\"/>"
                                 "<remove sel=\"//[\"/><remove/><add sel=\"/r/n\" type=\"@t\"><b/></add>"
                                 "<add sel=\"/r/n\" type=\"@u\"/><add sel=\"/r/n\" type=\"node\"><x/></add>"
                                 "<add sel=\"/r/n\" type=\"@ok\">yes</add></p>");
    // Only the last operation takes effect, which shows that the failures before it did not stop
    // the patch.
    EXPECT_EQ("<r a=\"1\">\n<n ok=\"yes\" />\n</r>\n", failed);
    // The messages follow the order of the nodes. The first one belongs to the bare text at the
    // start of the patch, which has no sel attribute. The add with type "node" has no line here:
    // it adds nothing and says nothing.
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR: XML Patch failed due to node not having a sel attribute.",
                  "ERROR: XMLFiles used for patching should only use 'add', 'replace' or 'remove' elements.",
                  "ERROR: XML Patch failed calling Add due to not selecting a node, a attribute was selected.",
                  "ERROR: XML Patch failed with bad select: /r/none.",
                  "ERROR: XML Patch failed with bad select: //[.",
                  "ERROR: XML Patch failed due to node not having a sel attribute.",
                  "ERROR: XML Patch failed calling Add due to attempting to add non text to an attribute for @t.",
                  "ERROR: XML Patch failed calling Add due to attempting to add non text to an attribute for @u.",
              }),
              log.lines());

    // A patch that lives in the document it patches may remove itself while it runs.
    SharedPtr<XMLFile> self = Make("<r><p><remove sel=\"/r/p\"/><add sel=\"/r\"><x/></add></p></r>");
    // The first operation removes the <p> that is being walked, and the add after it must still
    // run, so the walk may not depend on that node staying in the tree.
    self->Patch(self->GetRoot().GetChild("p"));
    // Skips the 21 characters of the declaration and its line break.
    EXPECT_EQ("<r>\n<x />\n</r>\n", std::string(self->ToString("").CString()).substr(22));
}

// Applies the derived fixture by hand, because its parent cannot be loaded here, and compares the
// result with a stored document.
TEST_F(XMLFileFixture, DerivedFixturePatchesTheBase)
{
    LogCapture log;
    SharedPtr<XMLFile> base = Make(ReadFixture("Base.xml"));
    // Without a resource cache the parent cannot be found: the load fails, keeping the parsed patches.
    SharedPtr<XMLFile> derived = Make(ReadFixture("Derived.xml"));
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_EQ("ERROR: Could not find inherited XML file: Base.xml", log.lines()[0]);
    base->Patch(derived);
    // The expected file goes through the same parser and writer, so differences in its layout do
    // not matter.
    SharedPtr<XMLFile> expected = Make(ReadFixture("expected.xml"));
    EXPECT_STREQ(expected->ToString().CString(), base->ToString().CString());
    // One line for the missing parent and six more from the steps after it.
    EXPECT_EQ(7u, log.lines().size());
}

// Truncations and seeded mutations of a document: each loads or is refused, never crashes; nesting is bounded and
// a huge attribute loads.
TEST_F(XMLFileFixture, FuzzedDocuments)
{
    std::string corpus = ReadFixture("Derived.xml");
    // Stops here if the fixture is missing, as the modulo by the text size below would divide by
    // zero.
    ASSERT_FALSE(corpus.empty());
    LogCapture log;
    SharedPtr<XMLFile> base = Make(ReadFixture("Base.xml"));
    // A fixed seed gives the same mutations in each run, so a failure can be repeated.
    std::mt19937 rng(99);
    // Cuts the document after every seventh byte. Nothing is compared; getting through the loop is
    // the check.
    for (size_t i = 0; i < corpus.size(); i += 7)
        Make(corpus.substr(0, i));
    // Mostly markup characters, with a zero byte and bytes that break UTF-8. A brace list has no
    // terminator, so sizeof is exactly the number of usable entries.
    const char interesting[] = {'<', '>', '/', '"', '&', '[', ']', '@', '\0', '\xff', '\xc3', '=', '!', '?'};
    for (int i = 0; i < 1500; ++i)
    {
        std::string text = corpus;
        for (int e = 0; e < 3; ++e)
        {
            // The three positions are drawn independently, so one may hit the same byte twice.
            size_t pos = rng() % text.size();
            if (rng() & 1)
                text[pos] = interesting[rng() % sizeof interesting];
            else
                text[pos] = (char)(rng() & 0xff);
        }
        SharedPtr<XMLFile> mutated = Make(text);
        // Patching changes its target, so each round starts from a fresh base.
        SharedPtr<XMLFile> target = Make(ReadFixture("Base.xml"));
        // A mutation that was refused leaves an empty document, and patching with that has to work
        // as well.
        target->Patch(mutated);
        target->ToString();
    }

    // Nesting is bounded: 256 levels load, deeper documents are refused.
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<d>";
        for (int i = 0; i < levels; ++i)
            text += "</d>";
        return text;
    };
    // Drops what the mutations logged, so that the two refusals below can be counted.
    log.clear();
    EXPECT_TRUE(Make(nested(256))->GetRoot().NotNull());
    // One level past the bound is refused; the much deeper document after it must fail in the same
    // way rather than exhaust the stack.
    EXPECT_TRUE(Make(nested(257))->GetRoot().IsNull());
    EXPECT_TRUE(Make(nested(100000))->GetRoot().IsNull());
    ASSERT_EQ(2u, log.lines().size());
    EXPECT_EQ("ERROR: Could not parse XML data from  (nested deeper than 256 levels)", log.lines()[0]);

    // 4 << 20 is 4194304 characters in a single attribute value.
    std::string huge = "<r a=\"" + std::string(4 << 20, 'x') + "\"/>";
    SharedPtr<XMLFile> hugeFile = Make(huge);
    EXPECT_EQ(4u << 20, hugeFile->GetRoot().GetAttribute("a").Length());
}
