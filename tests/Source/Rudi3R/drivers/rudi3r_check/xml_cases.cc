// XML files for the oracle scripts:
//
//   rudi3r_check xml-load DIR NAME OUT [INDENT]   NAME through a resource cache over DIR (inheritance applied), saved
//                                                 to OUT (one tab per level unless INDENT is given)
//   rudi3r_check xml-select FILE SEL              what SEL selects first from FILE's document node: "none",
//                                                 "element N", "attribute N NAME" or "text N", N counting elements
//                                                 in document order from 0 (for attributes and texts, their element)
//   rudi3r_check xml-variant-demo                 variants of every type in their element forms, as one document
//
// Failures print the engine's log lines and exit with 1.
#include "xml_cases.h"

#include "json_cases.h"

#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "stand_in_resources.h"
#include "variant_samples.h"

#include <pugixml.hpp>

#include <cstdio>
#include <string>

using namespace Rudi3R;

namespace
{

bool WriteWhole(const char* path, const String& text)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    bool written = fwrite(text.CString(), 1, text.Length(), file) == text.Length();
    return fclose(file) == 0 && written;
}

int LoadThroughCache(const char* dir, const char* name, const char* out, const char* indentation)
{
    ToolEngine engine;
    ResourceCache* cache = AddResourceCache(engine, dir);
    if (!cache)
        return 1;
    XMLFile* file = cache->GetResource<XMLFile>(name);
    if (!file)
        return 1;
    return WriteWhole(out, file->ToString(indentation)) ? 0 : 1;
}

/// The element's index among all elements in document order.
int ElementIndex(const pugi::xml_node& document, const pugi::xml_node& element)
{
    int index = 0;
    for (pugi::xml_node node = document.first_child(); node;)
    {
        if (node == element)
            return index;
        if (node.type() == pugi::node_element)
            ++index;
        if (node.first_child())
            node = node.first_child();
        else
        {
            while (node && !node.next_sibling())
                node = node.parent();
            if (node)
                node = node.next_sibling();
        }
    }
    return -1;
}

int Select(const char* path, const char* selector)
{
    ToolEngine engine;
    SharedPtr<XMLFile> file(new XMLFile(engine.context.Get()));
    FILE* source = fopen(path, "rb");
    if (!source)
        return 1;
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, source)) > 0)
        text.append(chunk, got);
    fclose(source);
    if (!file->FromString(String(text.data(), (unsigned)text.size())))
        return 1;

    pugi::xml_node document = *file->GetDocument();
    XMLElement selected = file->GetRoot().GetParent().SelectSingle(selector);
    if (selected.IsNull())
        printf("none\n");
    else if (selected.GetXPathNode()->attribute())
        printf("attribute %d %s\n", ElementIndex(document, selected.GetXPathNode()->parent()),
               selected.GetName().CString());
    else
    {
        pugi::xml_node node = selected.GetXPathNode()->node();
        if (node.type() == pugi::node_element)
            printf("element %d\n", ElementIndex(document, node));
        else
            printf("text %d\n", ElementIndex(document, node.parent()));
    }
    return 0;
}

int VariantDemo()
{
    ToolEngine engine;
    engine.context->RegisterFactory<StandIn::Texture2D>();
    SharedPtr<XMLFile> file(new XMLFile(engine.context.Get()));
    XMLElement root = file->CreateRoot("variants");

    for (const auto& sample : VariantSamples())
    {
        XMLElement element = root.CreateChild("value");
        element.SetAttribute("name", sample.first);
        element.SetVariant(sample.second);
    }
    String text = file->ToString();
    fwrite(text.CString(), 1, text.Length(), stdout);
    return 0;
}

}

int XmlCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "xml-load" && (argc == 5 || argc == 6))
        return LoadThroughCache(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "\t");
    if (command == "xml-select" && argc == 4)
        return Select(argv[2], argv[3]);
    if (command == "xml-variant-demo" && argc == 2)
        return VariantDemo();
    return -1;
}
