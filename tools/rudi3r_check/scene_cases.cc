// Serializable objects for the oracle scripts, on the test-only type with every attribute kind:
//
//   rudi3r_check attr-save DIR          the filled object's blocks as DIR/attr.xml, DIR/attr.json and DIR/attr.bin
//   rudi3r_check attr-dump              the filled object's attributes, one "name<TAB>type<TAB>text" line each
//   rudi3r_check attr-load FORM FILE    a fresh object loaded from FILE (FORM xml, json or bin), then its dump
//
// Failures print the engine's log lines and exit with 1.
#include "scene_cases.h"

#include "engine_setup.h"

#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "probe_object.h"

#include <cstdio>
#include <string>

using namespace Rudi3R;
using probe::ProbeObject;

namespace
{

// Takes one ProbeObject through the engine's XML, JSON and binary forms and prints its attributes,
// so that dumps from before and after a round trip can be compared line by line. SceneCases picks
// the command, and each command makes its own ProbeEngine, which registers the types before an
// object is created. Saving and dumping start from the object that FillProbe fills. Loading starts
// from an unfilled one, so the filled values in its dump must have come from the file.
bool ReadWhole(const char* path, std::string& bytes)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    return true;
}

// True when every byte was accepted and the close succeeded as well. A size of 0 makes an empty
// file and counts as success.
bool WriteWhole(const std::string& path, const void* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

void Dump(const Serializable& object)
{
    const Vector<AttributeInfo>* attributes = object.GetAttributes();
    // The attribute list can be null, so the condition tests it before asking for its size;
    // nothing is printed then. The same index selects the description and the value.
    for (unsigned i = 0; attributes && i < attributes->Size(); ++i)
    {
        const AttributeInfo& attr = attributes->At(i);
        Variant value = object.GetAttribute(i);
        String text = value.GetType() == VAR_RESOURCEREF || value.GetType() == VAR_RESOURCEREFLIST ||
                              value.GetType() == VAR_VARIANTMAP || value.GetType() == VAR_VARIANTVECTOR
                          ? String::EMPTY
                          : value.ToString();
        if (value.GetType() == VAR_RESOURCEREF)
            text = value.GetResourceRef().type_.ToString() + ";" + value.GetResourceRef().name_;
        // Empty strings stay visible between the bars: "x", "" and "z" give "x||z".
        if (value.GetType() == VAR_STRINGVECTOR)
            text = String::Joined(value.GetStringVector(), "|");
        // Containers are shown as the hex of their binary form, which brings nested values into
        // the comparison too. Two digits per byte keep it unambiguous: bytes 0 and 17 give "0011".
        if (value.GetType() == VAR_VARIANTVECTOR || value.GetType() == VAR_VARIANTMAP)
        {
            VectorBuffer data;
            data.WriteVariantData(value);
            for (unsigned b = 0; b < data.GetSize(); ++b)
                text += ToString("%02x", data.GetData()[b]);
        }
        printf("%s\t%s\t%s\n", attr.name_.CString(), value.GetTypeName().CString(), text.CString());
    }
}

// The base class is constructed first, so log and context are ready for the body to use.
// ProbeObject must be registered before one is created, since Dump and the save calls work from
// its registered attributes.
struct ProbeEngine : ToolEngine
{
    ProbeEngine()
    {
        log->SetLevel(LOG_WARNING);
        RegisterResourceLibrary(context);
        ProbeObject::RegisterObject(context);
    }

    SharedPtr<ProbeObject> Filled()
    {
        SharedPtr<ProbeObject> object(new ProbeObject(context));
        probe::FillProbe(*object);
        return object;
    }
};

int Save(const std::string& folder)
{
    ProbeEngine engine;
    SharedPtr<ProbeObject> object = engine.Filled();

    SharedPtr<XMLFile> xml(new XMLFile(engine.context));
    XMLElement root = xml->CreateRoot("probe");
    JSONValue json;
    VectorBuffer binary;
    // All three forms are made in memory before a file is opened, so an object that fails to
    // serialize leaves the folder untouched.
    if (!object->SaveXML(root) || !object->SaveJSON(json) || !object->Save(binary))
        return 1;
    SharedPtr<JSONFile> jsonFile(new JSONFile(engine.context));
    jsonFile->GetRoot() = json;
    VectorBuffer jsonText;
    if (!jsonFile->Save(jsonText, "\t"))
        return 1;
    std::string xmlText = xml->ToString("\t").CString();
    // The files are written in this order up to the first failure. If attr.json cannot be written,
    // attr.xml is already there, attr.bin is not tried and the exit code is 1.
    return WriteWhole(folder + "/attr.xml", xmlText.data(), xmlText.size()) &&
                   WriteWhole(folder + "/attr.json", jsonText.GetData(), jsonText.GetSize()) &&
                   WriteWhole(folder + "/attr.bin", binary.GetData(), binary.GetSize())
               ? 0
               : 1;
}

int Load(const std::string& form, const char* path)
{
    std::string bytes;
    if (!ReadWhole(path, bytes))
    {
        fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    ProbeEngine engine;
    SharedPtr<ProbeObject> object(new ProbeObject(engine.context));
    // Stays false for a form that matches no branch; the object is then dumped as constructed and
    // the exit code is 1.
    bool ok = false;
    if (form == "bin")
    {
        MemoryBuffer source(bytes.data(), (unsigned)bytes.size());
        ok = object->Load(source);
    }
    else if (form == "xml")
    {
        SharedPtr<XMLFile> xml(new XMLFile(engine.context));
        // A text that does not parse stops here, before the object is touched.
        ok = xml->FromString(bytes.c_str()) && object->LoadXML(xml->GetRoot());
    }
    else if (form == "json")
    {
        SharedPtr<JSONFile> json(new JSONFile(engine.context));
        ok = json->FromString(bytes.c_str()) && object->LoadJSON(json->GetRoot());
    }
    // Pushes out pending error output first, so that it precedes the dump when both streams go to
    // the same place.
    fflush(stderr);
    // Runs after a failed load too, to show what the object holds at that point.
    Dump(*object);
    return ok ? 0 : 1;
}

}

int SceneCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "attr-save" && argc == 3)
        return Save(argv[2]);
    if (command == "attr-dump" && argc == 2)
    {
        ProbeEngine engine;
        // The temporary pointer returned by Filled lives until the end of this statement, which
        // keeps the object alive throughout Dump.
        Dump(*engine.Filled());
        return 0;
    }
    if (command == "attr-load" && argc == 4)
        return Load(argv[2], argv[3]);
    return -1;
}
