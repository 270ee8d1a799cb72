// The 3D engine's JSON and XML files beside the libraries underneath doing only their own part, same run: loading
// (our parse plus the conversion into JSONValue, or pugixml's parse plus our checks) against RapidJSON's DOM parse
// and pugixml's load_buffer, saving against RapidJSON's pretty writer and pugixml's save. ns/op is per byte of the
// document text.
//
//   rudi3r_markup_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/XMLFile.h"

#include <pugixml.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "pairs.h"

#include <random>
#include <string>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

// About 1 MB of mask-description-like JSON: objects of names, numbers of every kind and short arrays.
std::string JsonCorpus()
{
    // The seed is fixed, so JsonLoad and JsonSave, which each build their own copy, work on the
    // same text.
    std::mt19937 rng(11);
    std::string text = "{\"nodes\": [";
    // The size is checked before each object is added, so the text passes 1,048,576 bytes by at
    // most one object and never ends inside one.
    for (int i = 0; text.size() < (1u << 20); ++i)
    {
        // The comma goes before each object but the first, since JSON allows none after the last
        // element.
        if (i)
            text += ",";
        // The cast to int comes before the minus sign because rng() is unsigned, and negating it
        // would wrap to a huge positive number. A draw of 15 for the first coordinate is written
        // as 15 / 7.0 = 2.142857, and a scale draw of 2 becomes 2.25.
        text += "{\"name\": \"node" + std::to_string(i) + "\", \"id\": " + std::to_string(rng() % 100000) +
                ", \"position\": [" + std::to_string((rng() % 2000) / 7.0) + ", " + std::to_string(-(int)(rng() % 500)) +
                ", 0.5], \"visible\": true, \"scale\": " + std::to_string(rng() % 3) + ".25, \"tags\": [\"a\", \"b\"]}";
    }
    return text + "]}";
}

// About 1 MB of render-path-like XML.
std::string XmlCorpus()
{
    std::mt19937 rng(12);
    std::string text = "<?xml version=\"1.0\"?>\n<renderpath>\n";
    // The tabs and line breaks between the tags are part of the text, so the parsers step over
    // them and they count as bytes in the per-byte figure.
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "\t<command type=\"quad\" tag=\"pass" + std::to_string(i) + "\" vs=\"Blur\" ps=\"Blur\" output=\"blur" +
                std::to_string(rng() % 8) + "\">\n\t\t<texture unit=\"diffuse\" name=\"viewport\" />\n"
                "\t\t<parameter name=\"BlurDir\" value=\"1.0 0.0\" />\n\t</command>\n";
    return text + "</renderpath>\n";
}

struct Engine
{
    Engine() : context(new Context()) {}
    SharedPtr<Context> context;
};

// One JSONFile takes the text again on each run, while RapidJSON builds and frees a new Document
// within its run. The lambdas copy the shared pointers they use, which keeps the text, the file
// and the source string alive after this function returns.
BenchPair JsonLoad()
{
    auto engine = std::make_shared<Engine>();
    auto text = std::make_shared<std::string>(JsonCorpus());
    auto file = std::make_shared<SharedPtr<JSONFile>>(new JSONFile(engine->context));
    // The text in the form FromString takes, made once as a caller holds it.
    auto source = std::make_shared<String>(text->c_str());
    return {"JSON load (per byte)", (unsigned)text->size(),
            [=] { (*file)->FromString(*source); },
            [=] {
                rapidjson::Document document;
                // Parse, unlike ParseInsitu, leaves its input unchanged, so every run reads the
                // same text.
                document.Parse(text->c_str(), text->size());
            },
            "RapidJSON DOM parse"};
}

// Both documents are filled once here, outside the timed lambdas, which only write. The divisor is
// the size of the source text and not of the output, so it is the same for both sides even where
// their layouts differ.
BenchPair JsonSave()
{
    auto engine = std::make_shared<Engine>();
    auto text = std::make_shared<std::string>(JsonCorpus());
    auto file = std::make_shared<SharedPtr<JSONFile>>(new JSONFile(engine->context));
    (*file)->FromString(text->c_str());
    auto document = std::make_shared<rapidjson::Document>();
    document->Parse(text->c_str(), text->size());
    return {"JSON save (per byte)", (unsigned)text->size(),
            [=] {
                // The buffer is new in each run, so its growth is timed, as that of the
                // StringBuffer is on the other side.
                VectorBuffer dest;
                (*file)->Save(dest);
            },
            [=] {
                rapidjson::StringBuffer buffer;
                rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
                // One tab per level replaces RapidJSON's default of four spaces, which would write
                // more indent bytes.
                writer.SetIndent('\t', 1);
                document->Accept(writer);
            },
            "RapidJSON pretty writer"};
}

// Both sides of the push pair store their final size here; a volatile write cannot be dropped by
// the compiler.
volatile unsigned pushed;

// Building an array element by element, as scene and variant writers do: numbers and short strings, alternately.
BenchPair JsonArrayPush()
{
    const unsigned count = 10000;
    return {"JSON array push (per element)", count,
            [count] {
                // Made on the first run only; later runs push the existing value.
                static const JSONValue text("a short name");
                JSONValue array;
                for (unsigned i = 0; i < count; ++i)
                {
                    // Odd indices push the string and even ones the number, so 10,000 elements are
                    // 5,000 of each.
                    if (i & 1)
                        array.Push(text);
                    else
                        array.Push(JSONValue((int)i));
                }
                pushed = array.Size();
            },
            [count] {
                rapidjson::Document document;
                // A new Document holds null, and PushBack needs an array.
                document.SetArray();
                rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
                for (unsigned i = 0; i < count; ++i)
                {
                    // Passing the allocator makes RapidJSON copy the characters into the
                    // document's memory; without it the value would only point at the literal and
                    // do less work.
                    if (i & 1)
                        document.PushBack(rapidjson::Value("a short name", allocator), allocator);
                    else
                        document.PushBack(rapidjson::Value((int)i), allocator);
                }
                pushed = document.Size();
            },
            "RapidJSON DOM PushBack"};
}

BenchPair XmlLoad()
{
    auto engine = std::make_shared<Engine>();
    auto text = std::make_shared<std::string>(XmlCorpus());
    auto file = std::make_shared<SharedPtr<XMLFile>>(new XMLFile(engine->context));
    auto source = std::make_shared<String>(text->c_str());
    return {"XML load (per byte)", (unsigned)text->size(),
            [=] { (*file)->FromString(*source); },
            [=] {
                pugi::xml_document document;
                // load_buffer works on its own copy, unlike the in-place variants, so the text
                // survives for the next run.
                document.load_buffer(text->data(), text->size(), 0x74, pugi::encoding_auto);
            },
            "pugixml load_buffer"};
}

// Both sides write the same pugixml tree, the one inside the XMLFile, so the ratio shows what Save
// and its VectorBuffer add to or take from pugixml's own writer.
BenchPair XmlSave()
{
    auto engine = std::make_shared<Engine>();
    auto text = std::make_shared<std::string>(XmlCorpus());
    auto file = std::make_shared<SharedPtr<XMLFile>>(new XMLFile(engine->context));
    (*file)->FromString(text->c_str());
    return {"XML save (per byte)", (unsigned)text->size(),
            [=] {
                VectorBuffer dest;
                (*file)->Save(dest);
            },
            [=] {
                // pugixml hands over its output in pieces through write, which joins them in a
                // string that starts empty in each run.
                struct Sink : pugi::xml_writer
                {
                    void write(const void* data, size_t size) override { out.append((const char*)data, size); }
                    std::string out;
                } sink;
                (*file)->GetDocument()->save(sink, "\t");
            },
            "pugixml save to a string"};
}

}

int main(int argc, char** argv)
{
    // The table holds the functions, not their results, so no corpus is built before RunPairs
    // calls one.
    PairList pairs = {{"json-load", JsonLoad}, {"json-save", JsonSave}, {"json-push", JsonArrayPush}, {"xml-load", XmlLoad}, {"xml-save", XmlSave}};
    return RunPairs(argc, argv, pairs);
}
