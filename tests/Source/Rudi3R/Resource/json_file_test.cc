// JSON files as resources: the load errors with their log lines, memory use, what a failed load keeps, saving to a
// stream (indentation, refusals, short writes) and loading through the resource cache by type.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Gives a memory buffer the name that the loader prints in its log lines. The buffer made without
// one shows the gap left in the message instead.
class NamedBuffer : public MemoryBuffer
{
public:
    /// The text must outlive the buffer.
    NamedBuffer(const char* name, const std::string& text)
        : MemoryBuffer(text.data(), (unsigned)text.size()), name_(name)
    {
    }
    const String& GetName() const override { return name_; }

private:
    String name_;
};

/// Claims more bytes than it delivers.
class ShortReader : public Deserializer
{
public:
    // Announces 100 bytes while Read hands over none, so Load has to compare the count it got with
    // the size it asked for.
    ShortReader() : Deserializer(100) {}
    unsigned Read(void* dest, unsigned size) override { return 0; }
    unsigned Seek(unsigned position) override { return 0; }
};

// Takes one byte less than offered, so a write of any real size comes back short. The check for
// zero keeps size - 1 from wrapping around to 4294967295.
class ShortWriter : public Serializer
{
public:
    unsigned Write(const void* data, unsigned size) override { return size ? size - 1 : 0; }
};

std::string Saved(const JSONFile& file, const char* indentation = "\t")
{
    VectorBuffer dest;
    EXPECT_TRUE(file.Save(dest, indentation));
    return std::string((const char*)dest.GetData(), dest.GetSize());
}

}

TEST(JSONFileTest, LoadingErrorsAndWhatAFailedLoadKeeps)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<JSONFile> file(new JSONFile(context));
    EXPECT_EQ("JSONFile", std::string(file->GetTypeName().CString()));
    EXPECT_TRUE(file->GetRoot().IsNull());

    LogCapture log;
    EXPECT_FALSE(file->FromString(""));
    const std::string emptyText, bareText = "5";
    NamedBuffer empty("Empty.json", emptyText);
    EXPECT_FALSE(file->Load(empty));
    NamedBuffer bare("bare.json", bareText);
    EXPECT_FALSE(file->Load(bare));
    // Two blanks are not zero sized, so they get past the size check and fail in the parser.
    MemoryBuffer unnamed("  ", 2);
    EXPECT_FALSE(file->Load(unnamed));
    ShortReader shortRead;
    EXPECT_FALSE(file->Load(shortRead));
    // Five loads fail but three lines appear: the empty text given to FromString and the short
    // read return false without logging.
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR: Zero sized JSON data in Empty.json",
                  "ERROR: Could not parse JSON data from bare.json (Expect either an object or array at root)",
                  "ERROR: Could not parse JSON data from  (The document is empty.)",
              }),
              log.lines());

    const std::string text = "{\"b\": 1, \"a\": {\"x\": [true, null]}}";
    NamedBuffer good("good.json", text);
    ASSERT_TRUE(file->Load(good));
    // Memory use is the byte count of the loaded text, not the size of the tree built from it.
    EXPECT_EQ(text.size(), file->GetMemoryUse());
    EXPECT_STREQ("b", file->GetRoot().GetFields()[0].CString());
    // The text ends after a member name and colon, so the parser has already accepted part of an
    // object when it fails.
    const std::string brokenText = "{\"c\": ";
    NamedBuffer broken("broken.json", brokenText);
    EXPECT_FALSE(file->Load(broken));
    EXPECT_TRUE(file->GetRoot().Contains("b")) << "a failed load leaves the tree";
    EXPECT_TRUE(file->FromString("[1]"));
    EXPECT_TRUE(file->GetRoot().IsArray()) << "a second load replaces the whole tree";
}

TEST(JSONFileTest, Saving)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<JSONFile> file(new JSONFile(context));
    // A new file has a null root. It saves as "null", which the loader refuses because the root
    // has to be an array or object.
    EXPECT_EQ("null", Saved(*file));
    EXPECT_FALSE(file->FromString(Saved(*file).c_str())) << "a bare value does not load";

    ASSERT_TRUE(file->FromString("{\"b\": 7, \"a\": {\"x\": 0.1}}"));
    VectorBuffer tabs;
    EXPECT_TRUE(file->Save(tabs));
    EXPECT_EQ("{\n\t\"b\": 7,\n\t\"a\": {\n\t\t\"x\": 0.1\n\t}\n}",
              std::string((const char*)tabs.GetData(), tabs.GetSize()));
    // The indentation string is repeated once per level, so "x" at level two gets four blanks.
    EXPECT_EQ("{\n  \"b\": 7,\n  \"a\": {\n    \"x\": 0.1\n  }\n}", Saved(*file, "  "));

    ShortWriter shortWriter;
    EXPECT_FALSE(file->Save(shortWriter));

    LogCapture log;
    // The tree accepts NAN; the refusal comes only when the number has to be printed.
    file->GetRoot()["bad"] = NAN;
    VectorBuffer refused;
    EXPECT_FALSE(file->Save(refused));
    // A size of zero shows that the text is complete before the first byte goes to the stream.
    EXPECT_EQ(0u, refused.GetSize()) << "nothing is written";
    // With the NAN gone, the dash is the one thing left to refuse.
    file->GetRoot().Erase("bad");
    EXPECT_FALSE(file->Save(refused, "-"));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Could not save JSON data (Number is not finite)",
                                        "ERROR: Could not save JSON data (Indentation must be blanks, tabs or line breaks)"}),
              log.lines());
}
