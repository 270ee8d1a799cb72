// Script I/O and resource work beside its outside anchors, same data, same run:
// - CompressVectorBuffer and DecompressVectorBuffer called from a script on 1 MB and 16 MB of words, beside the
//   lz4 command's "-b9" benchmark (the same high-compression compressor and block decoder, in memory) plus the two
//   copies the script declarations imply (the "in" copy of the argument and the returned buffer), timed here with
//   memcpy. Goal: 1.0x or above in MB/s both ways.
// - A script loading a 1 MB XML file from memory and running an XPath Select over its 10,000 elements, beside
//   pugixml's load_buffer and select_nodes of the same bytes in C++. Goal: 1.3x the time at most (ratio 0.77 or
//   above).
// Each round times ours and then the anchor, or the anchor and then ours, alternating; figures are medians. A ratio
// is the anchor's time over ours: 1.00 means the anchor's speed, above 1 faster. MB is 10^6 bytes, as lz4 prints it.
//
//   rudi3r_script_io_bench [--rounds N]   (needs lz4 on the PATH)
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Compression.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>
#include <pugixml.hpp>

#include "../rudi3r_lz4/lz4_tool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

VectorBuffer source;
VectorBuffer packed;
VectorBuffer xmlText;

VectorBuffer& BenchSource()
{
    return source;
}
VectorBuffer& BenchPacked()
{
    return packed;
}
VectorBuffer& BenchXML()
{
    return xmlText;
}

// The results are used where they are returned: a local would copy them once more.
const char* SCRIPT = "uint Compress() { return CompressVectorBuffer(BenchSource()).size; }\n"
                     "uint Decompress() { return DecompressVectorBuffer(BenchPacked()).size; }\n"
                     "uint Select() { XMLFile doc; BenchXML().Seek(0); doc.Load(BenchXML());\n"
                     "  return doc.root.Select(\"item[@v > 10]\").size; }\n";

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Seconds per call of the script function, repeated for at least the given time.
double ScriptSeconds(asIScriptContext* context, asIScriptFunction* function, double atLeast, unsigned expected)
{
    unsigned runs = 0;
    auto start = std::chrono::steady_clock::now();
    do
    {
        context->Prepare(function);
        if (context->Execute() != asEXECUTION_FINISHED || (expected && context->GetReturnDWord() != expected))
        {
            fprintf(stderr, "the script call failed\n");
            exit(1);
        }
        ++runs;
    } while (Seconds(start) < atLeast);
    return Seconds(start) / runs;
}

/// Seconds per copy of that many bytes.
double CopySeconds(unsigned bytes)
{
    std::vector<unsigned char> from(bytes, 7), to(bytes);
    unsigned runs = 0;
    auto start = std::chrono::steady_clock::now();
    do
    {
        memcpy(to.data(), from.data(), bytes);
        asm volatile("" : : "r"(to.data()) : "memory");
        ++runs;
    } while (Seconds(start) < 0.05);
    return Seconds(start) / runs;
}

std::string Words(unsigned size)
{
    std::mt19937 random(7);
    const char* words[] = {"mask", "texture", "scene", "node", "material", "light", "camera", "render", "frame"};
    std::string text;
    while (text.size() < size)
        text += std::string(words[random() % 9]) + std::to_string(random() % 100) + " ";
    text.resize(size);
    return text;
}

std::string Document()
{
    std::string text = "<root>";
    for (int i = 0; text.size() < 1000000 || i < 10000; ++i)
        text += "<item v=\"" + std::to_string(i % 20) + "\" name=\"element" + std::to_string(i) +
            "\"><child>text of the element, long enough to make a megabyte</child></item>";
    return text + "</root>";
}

}

int main(int argc, char** argv)
{
    int rounds = 5;
    if (argc == 3 && !strcmp(argv[1], "--rounds"))
        rounds = std::max(1, atoi(argv[2]));

    Thread::SetMainThread();
    SharedPtr<Context> context(new Context());
    context->RegisterSubsystem(new Log(context.Get()));
    context->GetSubsystem<Log>()->SetLevel(LOG_NONE);
    context->RegisterSubsystem(new FileSystem(context.Get()));
    context->RegisterSubsystem(new ResourceCache(context.Get()));
    Script* script = new Script(context.Get());
    context->RegisterSubsystem(script);
    asIScriptEngine* engine = script->GetScriptEngine();
    engine->RegisterGlobalFunction("VectorBuffer& BenchSource()", asFUNCTION(BenchSource), asCALL_CDECL);
    engine->RegisterGlobalFunction("VectorBuffer& BenchPacked()", asFUNCTION(BenchPacked), asCALL_CDECL);
    engine->RegisterGlobalFunction("VectorBuffer& BenchXML()", asFUNCTION(BenchXML), asCALL_CDECL);
    asIScriptModule* module = engine->GetModule("bench", asGM_ALWAYS_CREATE);
    module->AddScriptSection("bench", SCRIPT);
    if (module->Build() < 0)
        return 1;
    asIScriptContext* scriptContext = engine->CreateContext();

    printf("%-10s %12s %12s %8s %12s %12s %8s\n", "data", "ours c MB/s", "anchor c", "ratio", "ours d MB/s",
           "anchor d", "ratio");
    for (unsigned size : {1000000u, 16000000u})
    {
        std::string text = Words(size);
        source.SetData(text.data(), size);
        packed = CompressVectorBuffer(source);
        char path[] = "/tmp/rudi3r_script_io_bench_XXXXXX";
        int fd = mkstemp(path);
        FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!file || fwrite(text.data(), 1, size, file) != size)
            return 1;
        fclose(file);
        std::vector<double> oursC, anchorC, oursD, anchorD, ratioC, ratioD;
        double copies = CopySeconds(size) + CopySeconds(packed.GetSize());
        for (int round = 0; round < rounds; ++round)
        {
            double c, d;
            Lz4ToolSpeeds tool;
            if (round % 2)
            {
                tool = Lz4Tool(path);
                c = ScriptSeconds(scriptContext, module->GetFunctionByName("Compress"), 0.5, packed.GetSize());
                d = ScriptSeconds(scriptContext, module->GetFunctionByName("Decompress"), 0.5, size);
            }
            else
            {
                c = ScriptSeconds(scriptContext, module->GetFunctionByName("Compress"), 0.5, packed.GetSize());
                d = ScriptSeconds(scriptContext, module->GetFunctionByName("Decompress"), 0.5, size);
                tool = Lz4Tool(path);
            }
            double anchorCompress = size / (tool.compress * 1e6) + copies;
            double anchorDecompress = size / (tool.decompress * 1e6) + copies;
            oursC.push_back(size / c / 1e6);
            oursD.push_back(size / d / 1e6);
            anchorC.push_back(size / anchorCompress / 1e6);
            anchorD.push_back(size / anchorDecompress / 1e6);
            ratioC.push_back(anchorCompress / c);
            ratioD.push_back(anchorDecompress / d);
        }
        remove(path);
        printf("%-10s %12.1f %12.1f %8.2f %12.1f %12.1f %8.2f\n", size == 1000000u ? "1 MB" : "16 MB", Median(oursC),
               Median(anchorC), Median(ratioC), Median(oursD), Median(anchorD), Median(ratioD));
    }

    std::string document = Document();
    xmlText.SetData(document.data(), (unsigned)document.size());
    std::vector<double> ours, theirs, ratios;
    unsigned expected = 0;
    for (int round = 0; round < rounds; ++round)
    {
        auto anchor = [&]() {
            unsigned runs = 0;
            size_t selected = 0;
            auto start = std::chrono::steady_clock::now();
            do
            {
                pugi::xml_document doc;
                doc.load_buffer(document.data(), document.size());
                selected = doc.first_child().select_nodes("item[@v > 10]").size();
                ++runs;
            } while (Seconds(start) < 0.5);
            expected = (unsigned)selected;
            return Seconds(start) / runs;
        };
        double a, o;
        if (round % 2)
        {
            a = anchor();
            o = ScriptSeconds(scriptContext, module->GetFunctionByName("Select"), 0.5, expected);
        }
        else
        {
            if (!expected)
                anchor();
            o = ScriptSeconds(scriptContext, module->GetFunctionByName("Select"), 0.5, expected);
            a = anchor();
        }
        ours.push_back(o * 1e3);
        theirs.push_back(a * 1e3);
        ratios.push_back(a / o);
    }
    printf("%-10s %12s %12s %8s\n", "xml", "ours ms", "pugixml ms", "ratio");
    printf("%-10s %12.2f %12.2f %8.2f\n", "1 MB", Median(ours), Median(theirs), Median(ratios));
    scriptContext->Release();
    return 0;
}
