// JSON files and values for the oracle scripts:
//
//   rudi3r_check json-roundtrip IN OUT [INDENT]   load IN as a JSON file resource (through a resource cache over its
//                                                 folder) and save it to OUT (indentation "\t" unless given)
//   rudi3r_check json-types IN                    per value: its path, kind and number type, in document order
//   rudi3r_check json-variant-demo                variants of every type in their JSON forms, as one document
//   rudi3r_check json-variant-read IN             per member of the root: name, variant type and text form
//
// Failures print the engine's log lines and exit with 1.
#include "json_cases.h"

#include "engine_setup.h"

#include "Rudi3R/IO/File.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/JSONText.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "stand_in_resources.h"
#include "variant_samples.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace Rudi3R;

namespace
{

/// The file through a resource cache whose one folder is the file's own, as the engine loads JSON.
SharedPtr<JSONFile> Load(ToolEngine& engine, const char* path)
{
    String fullPath(path);
    unsigned slash = fullPath.FindLast('/');
    String folder = slash == String::NPOS ? String(".") : fullPath.Substring(0, slash);
    String name = slash == String::NPOS ? fullPath : fullPath.Substring(slash + 1);
    ResourceCache* cache = AddResourceCache(engine, folder);
    if (!cache)
        return SharedPtr<JSONFile>();
    return cache->GetTempResource<JSONFile>(name);
}

bool Save(ToolEngine& engine, const JSONFile& json, const char* path, const String& indentation)
{
    File file(engine.context.Get(), path, FILE_WRITE);
    return file.IsOpen() && json.Save(file, indentation);
}

const char* KindName(const JSONValue& value)
{
    static const char* kinds[] = {"NULL", "BOOL", "NUMBER", "STRING", "ARRAY", "OBJECT"};
    static const char* numbers[] = {"NONE", "INT", "UINT", "REAL"};
    return value.IsNumber() ? numbers[value.GetNumberType()] : kinds[value.GetValueType()];
}

void PrintTypes(const JSONValue& value, const std::string& path)
{
    printf("%s %s\n", path.empty() ? "/" : path.c_str(), KindName(value));
    if (value.IsArray())
    {
        for (unsigned i = 0; i < value.Size(); ++i)
            PrintTypes(value[i], path + "/" + std::to_string(i));
    }
    else if (value.IsObject())
    {
        for (ConstJSONObjectIterator it = value.Begin(); it != value.End(); ++it)
            PrintTypes(it->second_, path + "/" + it->first_.CString());
    }
}

int VariantDemo()
{
    ToolEngine engine;
    Context* context = engine.context.Get();
    context->RegisterFactory<StandIn::Texture2D>();

    JSONValue root;
    for (const auto& sample : VariantSamples())
        root[sample.first].SetVariant(sample.second, context);

    String text;
    String error;
    if (!PrintJSONText(root, "\t", text, error))
        return 1;
    fwrite(text.CString(), 1, text.Length(), stdout);
    return 0;
}

int VariantRead(const char* path)
{
    ToolEngine engine;
    SharedPtr<JSONFile> file = Load(engine, path);
    if (!file)
        return 1;
    const JSONValue& root = file->GetRoot();
    for (ConstJSONObjectIterator it = root.Begin(); it != root.End(); ++it)
    {
        Variant value = it->second_.GetVariant();
        String text = value.ToString();
        if (value.GetType() == VAR_RESOURCEREF)
            text = String(value.GetResourceRef().type_.Value()) + ";" + value.GetResourceRef().name_;
        else if (value.GetType() == VAR_VARIANTMAP || value.GetType() == VAR_VARIANTVECTOR)
            text = String(value.GetType() == VAR_VARIANTMAP ? value.GetVariantMap().Size() : value.GetVariantVector().Size());
        else if (value.GetType() == VAR_STRINGVECTOR)
            text.Join(value.GetStringVector(), ";");
        else if (value.GetType() == VAR_RESOURCEREFLIST)
        {
            text = String(value.GetResourceRefList().type_.Value());
            for (const String& name : value.GetResourceRefList().names_)
                text += ";" + name;
        }
        printf("%s %s %s\n", it->first_.CString(), value.GetTypeName().CString(), text.CString());
    }
    return 0;
}

}

ResourceCache* AddResourceCache(ToolEngine& engine, const String& folder)
{
    engine.log->SetLevel(LOG_WARNING);
    engine.context->RegisterSubsystem(new FileSystem(engine.context.Get()));
    ResourceCache* cache = new ResourceCache(engine.context.Get());
    engine.context->RegisterSubsystem(cache);
    RegisterResourceLibrary(engine.context.Get());
    return cache->AddResourceDir(folder, 0) ? cache : nullptr;
}

int JsonCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "json-roundtrip" && (argc == 4 || argc == 5))
    {
        ToolEngine engine;
        SharedPtr<JSONFile> file = Load(engine, argv[2]);
        if (!file)
            return 1;
        return Save(engine, *file, argv[3], argc == 5 ? String(argv[4]) : String("\t")) ? 0 : 1;
    }
    if (command == "json-types" && argc == 3)
    {
        ToolEngine engine;
        SharedPtr<JSONFile> file = Load(engine, argv[2]);
        if (!file)
            return 1;
        PrintTypes(file->GetRoot(), "");
        return 0;
    }
    if (command == "json-variant-demo" && argc == 2)
        return VariantDemo();
    if (command == "json-variant-read" && argc == 3)
        return VariantRead(argv[2]);
    return -1;
}
