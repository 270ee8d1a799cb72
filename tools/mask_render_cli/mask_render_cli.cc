// mask_render_cli: starts the mask renderer on its off-screen GL context over an asset folder, loads masks into it
// one after another and prints what a reviewer checks: the GL renderer, each load's status and mask properties, the
// cached resources after each clear, and the engine log (mask scripts' output included).
#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>
#include "frame_mode.h"
#include "gl_loader.h"
#include "render/mask_manifest.h"
#include "render/rudi3r_mask_render_API.h"
#include "render/rudi3r_mask_render_impl.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The second form is the frame mode, which main picks when --in has a value. The text is passed to
// fprintf as a %s argument or to fputs, so a percent sign in it needs no escaping.
const char kUsage[] =
    "usage: mask_render_cli --assets DIR [--load MASK/mask.json]... [--clear] [--log LEVEL] [--log-file FILE]\n"
    "                       [--manifest FILE] [--effects FILE] [--dump-render-path] [--registered] [--report-loads]\n"
    "                       [--memory-mib N]\n"
    "       mask_render_cli --assets DIR --mask MASK --in IN.png [--face FACE.json] [--out OUT.png] [--dot POI]\n"
    "                       [--max-area N] [--rotation DEG] [--face-angle DEG] [--camera-location N] [--frames N]\n"
    "                       [--timestamp MS] [--frame-step MS] [--effects FILE] [--log LEVEL]\n"
    "  --memory-mib N: what each mask may hold, in MiB (default 256), as the plug-in's CORVANE_MASK_MEMORY_MIB\n"
    "  LEVEL: 1 errors, 2 warnings, 3 info (default), 4 debug, 0 nothing\n";

// Settings of both modes. The outer assets, effects and dumpRenderPath serve the load mode
// directly; main copies them into frame before RunFrameMode, so the parser has one place to store
// each.
struct Options {
  FrameOptions frame;
  std::string assets;
  std::vector<std::string> loads;
  bool clear = false;
  int log = 3;
  std::string logFile;
  std::string manifest;
  std::string effects;  // effect list JSON added after each load
  bool dumpRenderPath = false;
  bool registered = false;  // print the mask declarations the script engine holds
  bool reportLoads = false;  // print each load's time and the name its description gave
};

// Handles the flags without a value first, each ending in continue; whatever remains takes the
// next argument as its value. A repeated option overwrites the earlier one, except --load, which
// appends and keeps the order given. Numbers go through atoi or strtoul, so text without leading
// digits reads as 0. --memory-mib acts at once instead of being stored: its shift by 20 turns MiB
// into bytes, 256 becoming 268435456.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--clear") {
      options.clear = true;
      continue;
    }
    if (arg == "--dump-render-path") {
      options.dumpRenderPath = true;
      continue;
    }
    if (arg == "--registered") {
      options.registered = true;
      continue;
    }
    if (arg == "--report-loads") {
      options.reportLoads = true;
      continue;
    }
    // Guards the read of argv[++i] below. It runs before the name is looked up, so an unknown
    // option in last place is reported as needing a value.
    if (i + 1 >= argc) {
      fprintf(stderr, "mask_render_cli: %s needs a value\n%s", arg.c_str(), kUsage);
      return false;
    }
    // Taken whatever it looks like: "--log --clear" uses "--clear" as the level, which atoi reads
    // as 0, and clear stays off.
    std::string value = argv[++i];
    if (arg == "--assets")
      options.assets = value;
    else if (arg == "--load")
      options.loads.push_back(value);
    else if (arg == "--log")
      options.log = atoi(value.c_str());
    else if (arg == "--log-file")
      options.logFile = value;
    else if (arg == "--manifest")
      options.manifest = value;
    else if (arg == "--effects")
      options.effects = value;
    else if (arg == "--memory-mib")
      Rudi3R::SetDefaultMemoryBudget(strtoull(value.c_str(), nullptr, 10) << 20);
    else if (arg == "--mask")
      options.frame.mask = value;
    else if (arg == "--in")
      options.frame.in = value;
    else if (arg == "--face")
      options.frame.face = value;
    else if (arg == "--out")
      options.frame.out = value;
    else if (arg == "--dot")
      options.frame.dot = value;
    else if (arg == "--max-area")
      options.frame.maxArea = (unsigned)strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--rotation")
      options.frame.rotation = (unsigned)strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--face-angle")
      options.frame.faceAngle = (unsigned)strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--camera-location")
      options.frame.location = (unsigned)strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--frames")
      options.frame.frames = (unsigned)strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--frame-step")
      options.frame.frameStep = (unsigned)strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--timestamp")
      options.frame.timestamp = (unsigned)strtoul(value.c_str(), nullptr, 10);
    else {
      fprintf(stderr, "mask_render_cli: unknown option %s\n%s", arg.c_str(), kUsage);
      return false;
    }
  }
  // Both modes need the asset folder. What --in needs besides is checked in main, once all the
  // options are known.
  if (options.assets.empty()) {
    fprintf(stderr, "mask_render_cli: --assets is needed\n%s", kUsage);
    return false;
  }
  return true;
}

// The renderer's constructor takes an observer by reference; this one ignores interrupted drawing.
class NoDrawingReports : public mask::Rudi3RMaskRenderImplObserver {
 public:
  void OnRudi_DrawInterrupted(bool) override {}
};

// Quotes text as a JSON string. The loop variable is unsigned so that bytes from 0x80 up, as in
// UTF-8, don't compare as negative and fall into the control character branch; they pass through
// unchanged.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

void PrintProps(const mask::MaskProp& props) {
  std::string effects;
  // The separator depends on effects being empty. JsonString returns at least the two quotes, so
  // even an empty first name gets a comma after it.
  for (const std::string& name : props.voiceEffects)
    effects += (effects.empty() ? "" : ", ") + JsonString(name);
  printf("MaskProp: {\"num_faces\": %d, \"microphone_effects\": {\"effects\": [%s], \"pitch\": %.9g}, "
         "\"mouse_input\": %s, \"flag\": %s, \"facemodel_version\": %d}\n",
         props.numFaces, effects.c_str(), props.pitch, props.mouseInput ? "true" : "false",
         props.flag ? "true" : "false", props.faceModelVersion);
}

// Each mask declaration the renderer's script engine holds, as "registered: DECLARATION" (the global accessor, then
// the methods of "MaskEngine"), then how many are missing.
void PrintRegistered(Rudi3R::Context* context) {
  // Each lookup tolerates a null from the one before. Without a script engine nothing is found,
  // and the last line counts the whole table as rejections.
  auto* script = context->GetSubsystem<Rudi3R::Script>();
  asIScriptEngine* engine = script ? script->GetScriptEngine() : nullptr;
  asITypeInfo* type = engine ? engine->GetTypeInfoByName("MaskEngine") : nullptr;
  unsigned found = 0;
  for (unsigned i = 0; i < sizeof mask::kMaskAPIDeclarations / sizeof *mask::kMaskAPIDeclarations; ++i) {
    const char* declaration = mask::kMaskAPIDeclarations[i];
    // Entry 0 of the table must stay the global accessor, since the index alone decides between a
    // global function lookup and a method lookup on the type.
    const bool present = i == 0 ? engine && engine->GetGlobalFunctionByDecl(declaration)
                                : type && type->GetMethodByDecl(declaration);
    if (!present) continue;
    ++found;
    printf("registered: %s\n", declaration);
  }
  printf("registered: %u mask declarations, %u rejections\n", found,
         (unsigned)(sizeof mask::kMaskAPIDeclarations / sizeof *mask::kMaskAPIDeclarations) - found);
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the sole argument; next to others it goes through ParseOptions like
  // an unknown option.
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  Options options;
  // Status 2 means a wrong command line; 1 means that the renderer's start or an effect list
  // failed.
  if (!ParseOptions(argc, argv, options))
    return 2;
  // Line buffering makes each line appear as it is finished even when stdout is a pipe or a file,
  // so it keeps its place among lines written to stderr.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Logging and the manifest are set before the modes part, so they apply to both.
  mask::Rudi3RMaskRender_SetupLogging(options.log, options.logFile);
  mask::Rudi3RMaskRender_SetMaskManifest(options.manifest);
  // A value for --in selects the frame mode; --load, --clear, --registered and --report-loads are
  // not handed on to it.
  if (!options.frame.in.empty()) {
    options.frame.assets = options.assets;
    options.frame.effects = options.effects;
    options.frame.dumpRenderPath = options.dumpRenderPath;
    if (options.frame.mask.empty() || !options.frame.frames) {
      fprintf(stderr, "mask_render_cli: --in needs --mask and at least one frame\n%s", kUsage);
      return 2;
    }
    return RunFrameMode(options.frame);
  }

  int result = 0;
  // Declared before the renderer, which is given a reference to it, and alive until after the
  // renderer's release below.
  NoDrawingReports reports;
  Rudi3R::SharedPtr<Rudi3R::Context> context(new Rudi3R::Context());
  mask::Rudi3RMaskRenderImpl* renderer = new mask::Rudi3RMaskRenderImpl(context, reports);
  bool ready = renderer->Init(options.assets, true);
  if (Rudi3R::Log* log = context->GetSubsystem<Rudi3R::Log>())
    log->SetTimeStamp(false);
  // Asked even when Init failed, so the driver's name can still be seen. The function pointer is
  // tested too, because glGetString calls through it and it is null until the GL functions are
  // loaded.
  if (renderer->GetGlContext() && glad_glGetString)
    printf("GL_RENDERER: %s\n", (const char*)glGetString(GL_RENDERER));
  if (ready)
    printf("graphics: %s\n", context->GetSubsystem<Rudi3R::Graphics>()->GetApiName().CString());
  printf("init: %s\n", ready ? "ok" : "failed");
  // A failed start skips the loads but still reaches the release at the end.
  if (!ready) {
    result = 1;
  } else {
    // The count before any mask, to compare with the counts printed after each clear.
    printf("resources: %u\n", renderer->GetNumCachedResources());
    if (options.registered) PrintRegistered(context);
    // All loads go into the same renderer. A failed one shows in its status line; the loop goes on
    // and the exit status is left as it was.
    for (const std::string& path : options.loads) {
      mask::MaskProp props;
      // The steady clock ignores changes of the system time. The span covers LoadMask alone, and
      // the cast to milliseconds drops the fraction: 12.9 ms prints as 12.
      const auto start = std::chrono::steady_clock::now();
      bool loaded = renderer->LoadMask(path, props);
      const auto spent = std::chrono::steady_clock::now() - start;
      printf("load %s: status %d\n", path.c_str(), loaded ? mask::RudiMaskLoaded : mask::RudiMaskFailed);
      if (options.reportLoads)
        printf("load report: %lld ms, name '%s'\n",
               (long long)std::chrono::duration_cast<std::chrono::milliseconds>(spent).count(), props.name.c_str());
      if (loaded)
        PrintProps(props);
      // The short circuit keeps the effect list away from a mask that failed to load. A list that
      // can't be added makes the exit status 1, but the remaining masks are still loaded.
      if (loaded && !options.effects.empty() &&
          !AddEffectList(renderer, options.effects, mask::ProductEffectClasses()))
        result = 1;
      if (options.dumpRenderPath)
        DumpRenderPath(renderer);
      // Comes after the effects and the dump, which need the mask still in place. It also runs
      // after a failed load, so the count then shows what that load left cached.
      if (options.clear) {
        renderer->ClearMask();
        printf("cleared: resources %u\n", renderer->GetNumCachedResources());
      }
    }
  }
  // The renderer was built on the context, so it is let go first, and main's own reference to the
  // context after it.
  renderer->ReleaseRef();
  context.Reset();
  return result;
}
