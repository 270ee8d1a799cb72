// Property lists, the localization table and the resource library's registration for the oracle scripts:
//
//   rudi3r_check plist-dump FILE        load FILE as a property-list resource (through a resource cache over its
//                                       folder) and print its tree, one value a line:
//                                       DEPTH KIND KEY VALUE... with KEY and string texts in hex ("-" for array
//                                       elements and empty texts); FLOAT as "%.9g"; STRING followed by the
//                                       GetIntRect (left top right bottom) and GetIntVector2 results; MAP and VECTOR
//                                       followed by their size
//   rudi3r_check l10n FILE STEP...      a Localization loads the JSON file through the cache, then runs each step:
//                                       get=ID, set=NAME, seti=N, lang, langi=N, index=NAME, count, reset,
//                                       load=NAME (another file of the folder); each answer is printed as "STEP -> answer", each ChangeLanguage
//                                       event as "event ChangeLanguage", warnings as the log writes them
//   rudi3r_check create-types NAME...   after making a resource cache, creates each type by the hash of its name and
//                                       prints the object's type name and the context's name for the hash; then
//                                       makes a second cache and does it again
//
// Failures print the engine's log lines and exit with 1.
#include "plist_cases.h"

#include "json_cases.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Resource/Localization.h"
#include "Rudi3R/Resource/PListFile.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Rudi3R;

namespace
{

const char* KIND_NAMES[] = {"NONE", "INT", "BOOL", "FLOAT", "STRING", "MAP", "VECTOR"};

std::string Hex(const String& text)
{
    if (text.Empty())
        return "-";
    std::string out;
    char byte[3];
    for (unsigned i = 0; i < text.Length(); ++i)
    {
        snprintf(byte, sizeof byte, "%02x", (unsigned char)text[i]);
        out += byte;
    }
    return out;
}


void PrintValue(const PListValue& value, unsigned depth, const std::string& key)
{
    printf("%u %s %s", depth, KIND_NAMES[value.GetKind()], key.c_str());
    switch (value.GetKind())
    {
    case PLIST_INT: printf(" %d\n", value.GetInt()); break;
    case PLIST_BOOL: printf(" %d\n", value.GetBool() ? 1 : 0); break;
    case PLIST_FLOAT: printf(" %.9g\n", value.GetFloat()); break;
    case PLIST_STRING:
    {
        IntRect rect = value.GetIntRect();
        IntVector2 vector = value.GetIntVector2();
        printf(" %s %d %d %d %d %d %d\n", Hex(value.GetString()).c_str(), rect.left_, rect.top_, rect.right_,
               rect.bottom_, vector.x_, vector.y_);
        break;
    }
    case PLIST_MAP:
        printf(" %u\n", value.GetValueMap().Size());
        for (PListValueMap::ConstIterator i = value.GetValueMap().Begin(); i != value.GetValueMap().End(); ++i)
            PrintValue(i->second_, depth + 1, Hex(i->first_));
        break;
    case PLIST_VECTOR:
        printf(" %u\n", value.GetValueVector().Size());
        for (const PListValue& element : value.GetValueVector())
            PrintValue(element, depth + 1, "-");
        break;
    default: printf("\n"); break;
    }
}

/// The resource cache over the file's folder, and the file's name inside it.
ResourceCache* CacheOverFolderOf(ToolEngine& engine, const char* path, String& name)
{
    String fullPath(path);
    unsigned slash = fullPath.FindLast('/');
    String folder = slash == String::NPOS ? String(".") : fullPath.Substring(0, slash);
    name = slash == String::NPOS ? fullPath : fullPath.Substring(slash + 1);
    return AddResourceCache(engine, folder);
}

int DumpPList(const char* path)
{
    ToolEngine engine;
    String name;
    ResourceCache* cache = CacheOverFolderOf(engine, path, name);
    if (!cache)
        return 1;
    SharedPtr<PListFile> file = cache->GetTempResource<PListFile>(name);
    if (!file)
        return 1;
    printf("memory %u\n", file->GetMemoryUse());
    PListValue root;
    root.SetValueMap(file->GetRootDict());
    PrintValue(root, 0, "-");
    return 0;
}

/// Prints each language change as it is sent.
class LanguageListener : public Object
{
    RUDI3R_OBJECT(LanguageListener, Object)

public:
    LanguageListener(Context* context, Localization* localization) : Object(context)
    {
        SubscribeToEvent(localization, E_CHANGELANGUAGE, RUDI3R_HANDLER(LanguageListener, HandleChangeLanguage));
    }

private:
    void HandleChangeLanguage(StringHash, VariantMap& eventData)
    {
        printf("event ChangeLanguage %u\n", eventData.Size());
    }
};

int RunLocalization(int argc, char** argv)
{
    ToolEngine engine;
    String name;
    ResourceCache* cache = CacheOverFolderOf(engine, argv[2], name);
    if (!cache)
        return 1;
    SharedPtr<Localization> l10n(new Localization(engine.context.Get()));
    SharedPtr<LanguageListener> listener(new LanguageListener(engine.context.Get(), l10n.Get()));
    l10n->LoadJSONFile(name);
    fflush(stdout);
    for (int i = 3; i < argc; ++i)
    {
        std::string step = argv[i];
        size_t equals = step.find('=');
        std::string verb = step.substr(0, equals);
        String argument(equals == std::string::npos ? "" : step.substr(equals + 1).c_str());
        std::string answer;
        if (verb == "get")
            answer = l10n->Get(argument).CString();
        else if (verb == "set")
            l10n->SetLanguage(argument);
        else if (verb == "seti")
            l10n->SetLanguage(atoi(argument.CString()));
        else if (verb == "lang")
            answer = l10n->GetLanguage().CString();
        else if (verb == "langi")
            answer = l10n->GetLanguage(atoi(argument.CString())).CString();
        else if (verb == "index")
            answer = std::to_string(l10n->GetLanguageIndex(argument));
        else if (verb == "count")
            answer = std::to_string(l10n->GetNumLanguages()) + " " + std::to_string(l10n->GetLanguageIndex());
        else if (verb == "reset")
            l10n->Reset();
        else if (verb == "load")
            l10n->LoadJSONFile(argument);
        else
        {
            fprintf(stderr, "unknown step %s\n", step.c_str());
            return 1;
        }
        printf("%s -> %s\n", step.c_str(), answer.c_str());
        fflush(stdout);
    }
    return 0;
}

void CreateTypes(Context* context, int argc, char** argv)
{
    for (int i = 2; i < argc; ++i)
    {
        StringHash type(argv[i]);
        SharedPtr<Object> object = context->CreateObject(type);
        printf("%s %s %s\n", argv[i], object ? object->GetTypeName().CString() : "-",
               context->GetTypeName(type).Empty() ? "-" : context->GetTypeName(type).CString());
    }
}

int CreateResourceTypes(int argc, char** argv)
{
    ToolEngine engine;
    Context* context = engine.context.Get();
    SharedPtr<ResourceCache> first(new ResourceCache(context));
    CreateTypes(context, argc, argv);
    SharedPtr<ResourceCache> second(new ResourceCache(context));
    printf("second cache\n");
    CreateTypes(context, argc, argv);
    return 0;
}

}

int PListCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "plist-dump" && argc == 3)
        return DumpPList(argv[2]);
    if (command == "l10n" && argc >= 3)
        return RunLocalization(argc, argv);
    if (command == "create-types")
        return CreateResourceTypes(argc, argv);
    return -1;
}
