// A mask script reading a texture back, same run, on surfaceless EGL (Mesa llvmpipe):
// - ours: a script call of "Image@+ GetImage() const" on a 640x480 RGBA Texture2D (a new zeroed image filled by the
//   device's read of level 0, dropped when the call returns), made through a prepared script context;
// - anchor: raw glBindTexture and glGetTexImage of the same texture into a new zeroed buffer of the same size.
// Goal: 1.1x at most (ratio 0.91 or above).
//
//   rudi3r_script_textures_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "gl_host.h"
#include "pairs.h"

#include <GL/gl.h>

#include <memory>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const int WIDTH = 640;
const int HEIGHT = 480;

struct Setup
{
    GLHost host;
    SharedPtr<Context> context;
    SharedPtr<Texture2D> texture;
    asIScriptContext* call = nullptr;
    asIScriptFunction* read = nullptr;
    void (*bindTexture)(GLenum, GLuint) = nullptr;
    void (*getTexImage)(GLenum, GLint, GLenum, GLenum, void*) = nullptr;
};

Setup* Start()
{
    static Setup* setup = nullptr;
    if (setup)
        return setup;
    setup = new Setup();
    GLHostOptions options;
    options.egl = true;
    if (!setup->host.Create(options))
    {
        fprintf(stderr, "no GL context: %s\n", setup->host.Error().c_str());
        exit(1);
    }
    Thread::SetMainThread();
    setup->context = new Context();
    Context* context = setup->context;
    Log* log = new Log(context);
    log->SetLevel(LOG_WARNING);
    context->RegisterSubsystem(log);
    context->RegisterSubsystem(new ResourceCache(context));
    Graphics* graphics = new Graphics(context);
    context->RegisterSubsystem(graphics);
    graphics->SetExternalWindow((void*)1);
    if (!graphics->SetMode(0, 0))
        exit(1);
    Script* script = new Script(context);
    context->RegisterSubsystem(script);

    setup->texture = new Texture2D(context);
    setup->texture->SetNumLevels(1);
    setup->texture->SetSize(WIDTH, HEIGHT, Graphics::GetRGBAFormat());
    std::vector<unsigned char> pattern((size_t)WIDTH * HEIGHT * 4);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = (unsigned char)(i * 7 + 3);
    setup->texture->SetData(0, 0, 0, WIDTH, HEIGHT, pattern.data());

    asIScriptEngine* engine = script->GetScriptEngine();
    asIScriptModule* module = engine->GetModule("bench", asGM_ALWAYS_CREATE);
    module->AddScriptSection("bench", "void Read(Texture2D@ texture) { texture.GetImage(); }");
    if (module->Build() < 0)
        exit(1);
    setup->read = module->GetFunctionByDecl("void Read(Texture2D@)");
    setup->call = engine->CreateContext();
    setup->bindTexture = (void (*)(GLenum, GLuint))setup->host.GetProc("glBindTexture");
    setup->getTexImage = (void (*)(GLenum, GLint, GLenum, GLenum, void*))setup->host.GetProc("glGetTexImage");
    if (!setup->read || !setup->bindTexture || !setup->getTexImage)
        exit(1);
    return setup;
}

BenchPair ReadBackPair()
{
    Setup* setup = Start();
    BenchPair pair;
    pair.name = "GetImage 640x480 RGBA";
    pair.ops = 1;
    pair.ours = [setup] {
        setup->call->Prepare(setup->read);
        setup->call->SetArgObject(0, setup->texture.Get());
        setup->call->Execute();
        setup->call->Unprepare();
    };
    pair.anchorName = "glGetTexImage into a new zeroed buffer";
    pair.anchor = [setup] {
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[(size_t)WIDTH * HEIGHT * 4]());
        setup->bindTexture(GL_TEXTURE_2D, setup->texture->GetGPUObjectName());
        setup->getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get());
        setup->bindTexture(GL_TEXTURE_2D, 0);
    };
    return pair;
}

}

int main(int argc, char** argv)
{
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    Start();
    int result = RunPairs(argc, argv, {{"getimage", ReadBackPair}});
    Setup* setup = Start();
    setup->call->Release();
    setup->texture.Reset();
    setup->context.Reset();
    return result;
}
