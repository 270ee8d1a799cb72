// gfxprobe matfile: material files through the resource cache.
//
//   gfxprobe matfile roundtrip DIR IN OUT.xml OUT.json   loads DIR/IN and saves it as XML to DIR/OUT.xml and as JSON
//                                                        to DIR/OUT.json ("probe: load 0" when it does not load)
//   gfxprobe matfile fresh DIR OUT.xml                   saves a material reset to its defaults

#include "gfxprobe.h"

#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/Resource/JSONFile.h"

#include <cstdio>

using namespace Rudi3R;

namespace
{

bool SaveMaterialFiles(Probe& probe, const Material& material, const std::string& xmlPath, const std::string& jsonPath)
{
    File xmlOut(probe.context, xmlPath.c_str(), FILE_WRITE);
    bool ok = xmlOut.IsOpen() && material.Save(xmlOut);
    if (!jsonPath.empty())
    {
        SharedPtr<JSONFile> json(new JSONFile(probe.context));
        File jsonOut(probe.context, jsonPath.c_str(), FILE_WRITE);
        ok = ok && material.Save(json->GetRoot()) && jsonOut.IsOpen() && json->Save(jsonOut, "  ");
    }
    printf("probe: saved %d\n", ok ? 1 : 0);
    return ok;
}

int MaterialRoundTrip(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    ResourceCache* cache = args.size() == 5 ? AddResourceCache(probe, args[1]) : nullptr;
    // A started device, so that the textures a material names load.
    if (!cache || !cache->AddResourceDir(RUDI3R_ASSETS, 1) || !StartDevice(probe))
        return 2;
    SharedPtr<Material> material = cache->GetTempResource<Material>(args[2].c_str());
    printf("probe: load %d\n", material ? 1 : 0);
    if (!material)
        return 0;
    return SaveMaterialFiles(probe, *material, args[1] + "/" + args[3], args[1] + "/" + args[4]) ? 0 : 1;
}

int FreshMaterial(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    ResourceCache* cache = args.size() == 3 ? AddResourceCache(probe, args[1]) : nullptr;
    if (!cache || !cache->AddResourceDir(RUDI3R_ASSETS, 1))
        return 2;
    SharedPtr<Material> material(new Material(probe.context));
    material->ResetToDefaults();
    return SaveMaterialFiles(probe, *material, args[1] + "/" + args[2], std::string()) ? 0 : 1;
}

struct MaterialFileCommand
{
    const char* name;
    int (*run)(Probe& probe);
};

const MaterialFileCommand materialFileCommands[] = {
    {"roundtrip", MaterialRoundTrip},
    {"fresh", FreshMaterial},
};

}

int MaterialFiles(Probe& probe)
{
    for (const MaterialFileCommand& command : materialFileCommands)
    {
        if (!probe.options.args.empty() && probe.options.args[0] == command.name)
            return command.run(probe);
    }
    fprintf(stderr, "usage: gfxprobe matfile roundtrip DIR IN OUT.xml OUT.json | fresh DIR OUT.xml\n");
    return 2;
}
