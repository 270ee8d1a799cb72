// The engine-side twin of material.as's t_m_edit: the same material edits made through the engine's own C++ calls
// on a device like script_runner --graphics makes (surfaceless EGL), the result saved as XML and printed, so that
// check_graphics_material.py can compare the script's save with it.
//
// Usage: graphics_material_twin RESOURCE_FOLDER
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"

#include "gl_host.h"

#include <cstdio>

using namespace Rudi3R;

// Exit code 0 means the XML was printed, 1 that the material would not save, and 2 that a wrong
// argument count, the GL context or the device ended the run before any edit.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: graphics_material_twin RESOURCE_FOLDER\n");
        return 2;
    }
    // Declared outside the block below so that it outlives the engine context: the block's locals
    // are destroyed first, while the GL context still exists.
    GLHost host;
    GLHostOptions options;
    options.egl = true;
    if (!host.Create(options))
    {
        fprintf(stderr, "graphics_material_twin: no GL context: %s\n", host.Error().c_str());
        return 2;
    }
    int exitCode = 1;
    {
        SharedPtr<Context> context(new Context());
        Log* log = new Log(context);
        // Standard output is to carry the XML, so the log is quieted before the other subsystems
        // start.
        log->SetQuiet(true);
        context->RegisterSubsystem(log);
        context->RegisterSubsystem(new FileSystem(context));
        ResourceCache* cache = new ResourceCache(context);
        context->RegisterSubsystem(cache);
        cache->AddResourceDir(argv[1], 0);
        RegisterGraphicsLibrary(context);
        Graphics* graphics = new Graphics(context);
        context->RegisterSubsystem(graphics);
        // The 1 is a placeholder pointer, not a real window; the GL context is the one the host
        // made above.
        graphics->SetExternalWindow((void*)1);
        if (!graphics->SetMode(0, 0))
        {
            fprintf(stderr, "graphics_material_twin: the graphics device did not start\n");
            return 2;
        }
        context->RegisterSubsystem(new Renderer(context));

        SharedPtr<Material> material(new Material(context));
        // Technique slot 0, quality level 1, LOD distance 5. This and the edits below must keep
        // the script's values, or the two saves differ.
        material->SetTechnique(0, cache->GetResource<Technique>("Techniques/Probe.xml"), 1, 5.0f);
        material->SetTexture(TU_DIFFUSE, cache->GetResource<Texture2D>("Textures/Diffuse.png"));
        material->SetTexture(TU_NORMAL, cache->GetResource<Texture2D>("Textures/Normal.png"));
        material->SetShaderParameter("MatDiffColor", Vector4(0.5f, 0.25f, 1.0f, 1.0f));
        material->SetShaderParameter("Custom", 2.5f);
        material->SetCullMode(CULL_CW);
        material->SetDepthBias(BiasParameters(2.0f, 20.0f));

        SharedPtr<XMLFile> file(new XMLFile(context));
        XMLElement root = file->CreateRoot("material");
        if (material->Save(root))
        {
            fputs(file->ToString().CString(), stdout);
            exitCode = 0;
        }
        // The material holds references to the technique and textures, so it goes first; the cache
        // is then emptied by force while the device is still there.
        material.Reset();
        file.Reset();
        cache->ReleaseAllResources(true);
    }
    return exitCode;
}
