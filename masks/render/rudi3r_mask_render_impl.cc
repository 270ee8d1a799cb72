/*
 * Builds the engine's subsystems on one context and moves the renderer between holding a mask and
 * holding none. Init comes first; LoadMask then clears the old mask, mounts the new one's files,
 * builds a scene, reads the description and runs the loader script, all but the clean-up after a
 * refusal under one memory budget. A load can fail by a false return, by a flag the script sets or
 * by a refused allocation, and LoadMask brings the three together. ClearMask lets scripts unload
 * while their scene still stands, releases what they used and replaces the script engine when
 * script objects stay behind.
 */
#include "render/rudi3r_mask_render_impl.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "ar/ar_environment.h"
#include "catalogue/mask_enumerator.h"
#include "effects/effect_factory.h"
#include "face/face_nodes.h"
#include "files/mask_files.h"
#include "render/mask_events.h"
#include "render/mask_manifest.h"
#include "render/rudi3r_mask_render_API.h"

#include <new>
#include <angelscript.h>
#include <sys/stat.h>

using namespace Rudi3R;

namespace mask {

namespace {

// Engine log level for renderers made from now on (4: nothing) and its file.
int g_log_level = LOG_NONE;
std::string g_log_file;

const char kLoaderScript[] = "ScriptEngine/Load.as";
const char kLoadFunction[] = "void MaskEngine::LoadMask(String)";
// The mask description's effect list.
const char kEffectListKey[] = "effect_list";
const char kUnloadFunction[] = "void MaskEngine::UnloadMask()";
const char kMaskPackage[] = "mask.pak";
const char kFaceModelVersionVar[] = "facemodel_version";

// stat follows links, so a link to a file counts. A missing path and a folder both give false, and
// callers then mount the folder instead of a package.
bool IsRegularFile(const String& path) {
  struct stat info;
  return stat(path.CString(), &info) == 0 && S_ISREG(info.st_mode);
}

// The directory part with its trailing slash ("" for a bare name).
String DirectoryOf(const std::string& path) {
  // "masks/cat/mask.json" gives "masks/cat/".
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? String() : String(path.substr(0, slash + 1).c_str());
}

// "masks/cat/mask.json" gives "mask.json"; a path ending in a slash gives an empty name.
String FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return String((slash == std::string::npos ? path : path.substr(slash + 1)).c_str());
}

}  // namespace

// Level 3 reads entry 2, LOG_INFO; 0, 5 or a negative level gives LOG_NONE. Init reads both values
// once, so a later call does not reach a renderer already set up.
void Rudi3RMaskRender_SetupLogging(int level, const std::string& file) {
  static const int kLevels[] = {LOG_ERROR, LOG_WARNING, LOG_INFO, LOG_DEBUG};
  g_log_level = level >= 1 && level <= 4 ? kLevels[level - 1] : LOG_NONE;
  g_log_file = file;
}

const TypeInfo* Rudi3RMaskRenderImpl::GetTypeInfoStatic() {
  static const TypeInfo typeInfo("Rudi3RMaskRenderImpl", nullptr);
  return &typeInfo;
}

Rudi3RMaskRenderImpl::Rudi3RMaskRenderImpl(Context* context, Rudi3RMaskRenderImplObserver& observer)
    : Object(context),
      glContext_(nullptr),
      initFlag_(false),
      lastTimestamp_(0),
      targetWidth_(0),
      targetHeight_(0),
      maskActive_(false),
      firstFrame_(false),
      observer_(observer),
      currentResult_(new ResultBox()),
      loadFailed_(false),
      arEnvironment_(new AR_environment()) {
  // The owner's reference, taken at once so that smart pointers and script handles coming and
  // going cannot bring the count to zero.
  AddRef();
}

Rudi3RMaskRenderImpl::~Rudi3RMaskRenderImpl() {
  delete glContext_;
  glContext_ = nullptr;
  delete arEnvironment_;
  arEnvironment_ = nullptr;
  delete currentResult_;
  currentResult_ = nullptr;
  poiCache_[0].clear();
  poiCache_[1].clear();
  maskProps_.voiceEffects.clear();
  effects_.Clear();
  // Swapping with an empty vector gives the memory back at once, where clear() may keep the
  // capacity.
  std::vector<unsigned char>().swap(readBack_);
  renderTexture_.Reset();
  for (SharedPtr<Texture2D>& texture : srcTextures_)
    texture.Reset();
  assetLocation_.Clear();
  maskPath_.Clear();
  scriptFile_.Reset();
  cameraNode_.Reset();
  scene_.Reset();
}

void Rudi3RMaskRenderImpl::OnOpenGLContextDisable(bool disabled) { observer_.OnRudi_DrawInterrupted(disabled); }

bool Rudi3RMaskRenderImpl::Init(const std::string& assetDir, bool flag) {
  // A null context is not reported yet, because the log is only made below; Init tests the pointer
  // again once the subsystems stand.
  glContext_ = OpenGlContext::CreateOpenGlContext(*this);
  initFlag_ = flag;

  Log* log = new Log(context_);
  context_->RegisterSubsystem(log);
  log->SetLevel(g_log_level);
  if (!g_log_file.empty())
    log->Open(g_log_file.c_str());
  context_->RegisterSubsystem(new Time(context_));
  context_->RegisterSubsystem(new WorkQueue(context_));
  FileSystem* fileSystem = new FileSystem(context_);
  context_->RegisterSubsystem(fileSystem);
  // Every file a mask reaches, each under the cap of its kind.
  fileSystem->SetFileSizeLimit(MaskFileSizeLimit);
  ResourceCache* cache = new ResourceCache(context_);
  context_->RegisterSubsystem(cache);
  RegisterSceneLibrary(context_);
  context_->RegisterSubsystem(new Graphics(context_));
  Renderer* renderer = new Renderer(context_);
  context_->RegisterSubsystem(renderer);
  // CreateScriptEngine registers no mask interface itself, so this hook has to be in place before
  // the first engine is made.
  SetMaskAPIRegistration(RegisterMaskAPI);
  CreateScriptEngine();

  // A weak pointer, so that the context's variable does not keep the renderer alive. GetMaskEngine
  // reads it on behalf of scripts.
  context_->SetGlobalVar("MaskEngine", WeakPtr<Rudi3RMaskRenderImpl>(this));
  SetOperatingSystemName(context_);

  String folder = cache->SanitateResourceDirName(assetDir.c_str());
  String package = folder + "main.pak";
  UpdateSandbox(String());
  if (IsRegularFile(package)) {
    cache->AddPackageFile(package, 1);
    assetLocation_ = package;
  } else {
    cache->AddResourceDir(folder, 1);
    // ReleaseMaskResources compares mounted folders with this string to spare the assets, so it
    // must be the very name given to the cache.
    assetLocation_ = folder;
  }
  // assetLocation_ was still empty at the first call; this one registers the real asset folder.
  UpdateSandbox(String());

  // Doubles as a test that the assets can be reached: without this file Init stops before it sets
  // up any graphics mode.
  if (!cache->GetResource<XMLFile>("RenderPaths/Forward.xml"))
    return false;
  lastTimestamp_ = 0;
  targetWidth_ = 0;
  targetHeight_ = 0;
  renderer->SetDrawShadows(false);
  if (!glContext_) {
    RUDI3R_LOGDEBUG(String("OpenGL context: ") + OpenGlContext::GetCreateFailure());
    RUDI3R_LOGERROR("OpenGL context create failed");
    return false;
  }
  glContext_->PushContext();
  Graphics* graphics = GetSubsystem<Graphics>();
  // The renderer draws off screen and has no window, so a bare non-null value goes where a window
  // handle would.
  graphics->SetExternalWindow((void*)1);
  return graphics->SetMode(0, 0);
}

void Rudi3RMaskRenderImpl::CreateScriptEngine() {
  // Replaces the one before, if any, which goes once no script file holds it.
  Script* script = new Script(context_);
  context_->RegisterSubsystem(script);
  // A mask script that loops would hold "m.rudi", and with it the capture
  // thread waiting for its frame.
  script->SetWatchdogBudget(kScriptBudgetMs);
}

void Rudi3RMaskRenderImpl::UpdateSandbox(const String& maskFolder) {
  FileSystem* fileSystem = GetSubsystem<FileSystem>();
  if (!fileSystem)
    return;
  // The asset location is a folder or the package inside one.
  String assets = assetLocation_.EndsWith("/") ? assetLocation_ : DirectoryOf(assetLocation_.CString());
  // "data/main.pak" registers "data/"; a location that ends in a slash is registered unchanged.
  fileSystem->RegisterPath(assets);
  fileSystem->RegisterPath(maskFolder);
}

// On success props receives everything the description gave, on failure just the name. A failure
// without a refused allocation leaves the scene and mounts made so far in place until the next
// ClearMask, with maskActive_ false.
bool Rudi3RMaskRenderImpl::LoadMask(const std::string& path, MaskProp& props) {
  RUDI3R_LOGINFO(String("Loading mask ") + path.c_str());
  Timer timer;
  ClearMask();
  // Reset after ClearMask, so that the old mask's unload handlers and releases still run against
  // the old mask's account.
  memoryBudget_.Reset();
  memoryBudget_.SetLimit(GetDefaultMemoryBudget());
  // Stays false when bad_alloc cuts the work short, since the assignment in the lambda is then not
  // reached.
  bool loaded = false;
  WithinBudget([&] { loaded = LoadMaskContents(path); }, "loading the mask");
  // The statistics take the name the description gave, also when the load fails after reading it.
  props.name = maskProps_.name;
  // Asked even when the load returned true: a refusal that did not arrive in WithinBudget as
  // bad_alloc still drops the mask.
  if (DropOverBudget())
    return false;
  if (!loaded)
    return false;
  props = maskProps_;
  // The engine formatter reads "%l" as an unsigned long.
  RUDI3R_LOGINFO(ToString("Loading time %s: %l ms", path.c_str(), (unsigned long)timer.GetMSec(false)));
  return true;
}

bool Rudi3RMaskRenderImpl::WithinBudget(const std::function<void()>& work, const char* what) {
  ScopedMemoryBudget budget(&memoryBudget_);
  // Other exceptions pass through to the caller; the budget is left either way when its scope
  // ends.
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    if (!memoryBudget_.HasRefused())
      RUDI3R_LOGERROR(String("Out of memory ") + what);
    return false;
  }
}

bool Rudi3RMaskRenderImpl::DropOverBudget() {
  if (!memoryBudget_.HasRefused())
    return false;
  // Logged first, while the budget still holds the refusal; the Reset below starts a new account.
  RUDI3R_LOGERROR(String("Mask cleared: ") + memoryBudget_.GetRefusal());
  ClearMask();
  // Nothing of the mask is left to hold.
  memoryBudget_.Reset();
  return true;
}

// The order of the steps matters. The manifest is checked before anything of the mask is mounted,
// the scene exists before the effects and the script that work on it, and the script runs last.
// Each failure logs its reason and returns with the earlier steps still in place, for a later
// ClearMask to undo.
bool Rudi3RMaskRenderImpl::LoadMaskContents(const std::string& path) {

  ResourceCache* cache = GetSubsystem<ResourceCache>();
  String folder = DirectoryOf(path);
  const std::string& manifest = Rudi3RMaskRender_GetMaskManifest();
  std::string reason;
  // An empty manifest turns the check off. A bare file name has no folder part, so "." names the
  // current folder.
  if (!manifest.empty() && !MaskFolderMatchesManifest(manifest, folder.Empty() ? "." : folder.CString(), &reason)) {
    RUDI3R_LOGERROR(String("Mask refused: ") + reason.c_str());
    return false;
  }
  UpdateSandbox(folder);
  String package = folder + "/" + kMaskPackage;
  // With a mask.pak present the folder itself is not mounted, just the package.
  bool added = IsRegularFile(package) ? cache->AddPackageFile(package, 0) : cache->AddResourceDir(folder, 0);
  if (!added) {
    RUDI3R_LOGERROR("Failed to open mask resources");
    return false;
  }
  // Has to come before PrepareScene, whose viewport is given no render path of its own.
  if (!PrepareRenderPath()) {
    RUDI3R_LOGERROR("PrepareRenderPath() failed");
    return false;
  }
  if (!PrepareScene()) {
    RUDI3R_LOGERROR("PrepareScene() failed");
    return false;
  }
  String description = FileNameOf(path);
  // The engine's sandbox refuses such a description without a word; say why.
  std::string refused;
  if (!MaskFileNameAllowed(folder.Empty() ? "." : folder.CString(), description.CString(), &refused)) {
    RUDI3R_LOGERROR(String("Mask refused: ") + path.c_str() + ": " + refused.c_str());
    return false;
  }
  // Masks are downloaded: a description past the catalogue's bound is not read whole into memory here either.
  SharedPtr<File> descriptionFile = cache->GetFile(description, false);
  // A file that cannot be opened passes this test and is reported by the JSON load below.
  if (descriptionFile && descriptionFile->GetSize() > kMaxMaskDescBytes) {
    RUDI3R_LOGERROR(String("Mask description larger than 1 MiB: ") + path.c_str());
    return false;
  }
  descriptionFile.Reset();
  // Loaded as a temporary resource, so the cache does not keep it under a file name that the next
  // mask may use too.
  SharedPtr<JSONFile> json = cache->GetTempResource<JSONFile>(description);
  if (!json) {
    RUDI3R_LOGERROR(String("Failed to read ") + path.c_str());
    return false;
  }
  // Set to 0 first, so that a version left by the previous mask does not show through when this
  // description names none.
  context_->SetGlobalVar(kFaceModelVersionVar, 0);
  InitMaskProps(json->GetRoot());
  if (maskProps_.faceModelVersion != 0)
    context_->SetGlobalVar(kFaceModelVersionVar, maskProps_.faceModelVersion);
  // Masks may describe effects besides their script; masks without the key
  // load as before.
  const JSONValue& effectList = json->GetRoot().Get(kEffectListKey);
  // A value that is not an array is passed over like a missing key; a list with an effect that
  // cannot be made fails the load.
  if (effectList.IsArray() && !InitEffects(effectList)) {
    RUDI3R_LOGERROR("Failed to init effects");
    return false;
  }

  scriptFile_ = cache->GetResource<ScriptFile>(kLoaderScript);
  if (!scriptFile_) {
    RUDI3R_LOGERROR(String("Failed to load script file ") + kLoaderScript);
    return false;
  }
  VariantVector parameters;
  parameters.Push(Variant(description));
  // The script gets the bare file name, not the path. It reports failure by calling LoadFailed
  // during this call, and the flag is read just below.
  scriptFile_->Execute(kLoadFunction, parameters);

  maskPath_ = path.c_str();
  firstFrame_ = true;
  maskActive_ = !loadFailed_;
  return maskActive_;
}

bool Rudi3RMaskRenderImpl::InitEffects(const JSONValue& effects) {
  return AppendEffects(ProductEffectClasses(), context_, GetScene(), effects, effects_);
}

bool Rudi3RMaskRenderImpl::PrepareRenderPath() {
  XMLFile* file = GetSubsystem<ResourceCache>()->GetResource<XMLFile>("RenderPaths/init_pass.xml");
  if (!file)
    return false;
  GetSubsystem<Renderer>()->SetDefaultRenderPath(file);
  return true;
}

bool Rudi3RMaskRenderImpl::PrepareScene() {
  scene_ = new Scene(context_);
  // Drawables are found for rendering through the scene's octree, so without it the views would
  // come out empty.
  scene_->CreateComponent<Octree>();

  cameraNode_ = scene_->CreateChild("Camera");
  Camera* camera = cameraNode_->CreateComponent<Camera>();
  cameraNode_->SetPosition(Vector3(0.0f, 0.0f, 0.0f));
  camera->SetOrthographic(true);
  // Centred on the camera at the origin, this shows x from -320 to 320 and y from -240 to 240.
  camera->SetOrthoSize(Vector2(640.0f, 480.0f));
  // A near distance of zero works because the projection is orthographic; a perspective one needs
  // a positive value.
  camera->SetNearClip(0.0f);
  camera->SetFarClip(1000.0f);

  Node* zoneNode = scene_->CreateChild("Zone");
  Zone* zone = zoneNode->CreateComponent<Zone>();
  zone->ResetToDefault();
  zone->SetBoundingBox(BoundingBox(Vector3(-100000.0f, -100000.0f, -100000.0f),
                                   Vector3(100000.0f, 100000.0f, 100000.0f)));
  // Fog begins at 100000 while the far clip set above is 1000, so it does not tint what the camera
  // shows.
  zone->SetFogStart(100000.0f);
  zone->SetFogEnd(100000.0f);

  // Two nodes, matching the highest num_faces that InitMaskProps accepts. They exist before the
  // loader script runs, whether or not a face is detected.
  scene_->CreateChild(FACE_NODE_NAME(0));
  scene_->CreateChild(FACE_NODE_NAME(1));

  Renderer* renderer = GetSubsystem<Renderer>();
  renderer->SetViewport(0, new Viewport(context_, scene_, camera));
  // This zone belongs to the renderer and outlives the scene, so its values are written again on
  // every load.
  Zone* defaultZone = renderer->GetDefaultZone();
  if (defaultZone) {
    defaultZone->SetFogStart(100000.0f);
    defaultZone->SetFogEnd(100000.0f);
    defaultZone->SetAmbientColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
  }
  // Needed on every load, because DiscardScriptGarbage may have put a new Script subsystem in
  // place since the last one.
  GetSubsystem<Script>()->SetDefaultScene(scene_);
  return true;
}

// Starts from the defaults, and a missing key or one of the wrong type leaves its default
// standing. A bad number is logged and ignored, so properties alone do not fail a load.
void Rudi3RMaskRenderImpl::InitMaskProps(const JSONValue& root) {
  maskProps_ = MaskProp();
  const JSONValue& microphone = root.Get("microphone_effects");
  if (microphone.IsObject()) {
    const JSONValue& effects = microphone.Get("effects");
    for (const JSONValue& effect : effects.GetArrayItems())
      if (effect.IsString())
        maskProps_.voiceEffects.push_back(effect.GetString().CString());
    const JSONValue& pitch = microphone.Get("pitch");
    if (pitch.IsNumber())
      maskProps_.pitch = pitch.GetFloat();
  }
  const JSONValue& faces = root.Get("num_faces");
  if (faces.IsNumber()) {
    // Truncated towards zero, as an integer field is read.
    double value = faces.GetDouble();
    // The bounds are open because the cast truncates: -0.5 becomes 0 and 2.9 becomes 2, while -1
    // and 3 are refused. The test comes before the cast, since converting a double outside the
    // range of int is undefined; NaN fails it too.
    if (value > -1.0 && value < 3.0)
      maskProps_.numFaces = (int)value;
    else
      RUDI3R_LOGWARNING("invalid num_faces (ignored)");
  }
  const JSONValue& name = root.Get("name");
  if (name.IsString())
    maskProps_.name = name.GetString().CString();
  const JSONValue& mouse = root.Get("mouse_input");
  if (mouse.IsBool())
    maskProps_.mouseInput = mouse.GetBool();
  const JSONValue& version = root.Get("facemodel_version");
  if (version.IsNumber()) {
    double value = version.GetDouble();
    // The upper bound is the largest 32-bit int, which a double holds exactly, so the cast cannot
    // overflow.
    if (value > -1.0 && value <= 2147483647.0)
      maskProps_.faceModelVersion = (int)value;
    else
      RUDI3R_LOGWARNING("invalid facemodel_version (ignored)");
  }
}

void Rudi3RMaskRenderImpl::ClearMask() {
  Script* script = GetSubsystem<Script>();
  // Taken before the clear, so that DiscardScriptGarbage can tell by comparison whether the
  // watchdog cut a script during it.
  const unsigned aborts = script ? script->GetWatchdog().GetAbortCount() : 0;
  if (!WithinBudget([this] { ClearMaskContents(); }, "clearing the mask")) {
    // An unload handler asked past the budget: what is left of the mask goes all the same.
    maskActive_ = false;
    loadFailed_ = false;
  }
  // Outside the mask's budget: the next engine is the renderer's, not the mask's.
  DiscardScriptGarbage(aborts);
}

void Rudi3RMaskRenderImpl::DiscardScriptGarbage(unsigned abortsBefore) {
  Script* script = GetSubsystem<Script>();
  if (!script)
    return;
  // With every module gone, what the collector still holds is script
  // garbage it could not free within the budget (or at all in linear time),
  // and a clear the watchdog cut may have left more: the engine goes with
  // it, which frees it in one pass, and the next mask gets a fresh one.
  const unsigned left = script->GetGarbageCollectorSize();
  const bool cut = script->GetWatchdog().GetAbortCount() != abortsBefore;
  if (!left && !cut)
    return;
  RUDI3R_LOGWARNING(ToString("Mask clear %s %u script objects: discarding the script engine",
                             cut ? "was cut, leaving" : "left", left));
  CreateScriptEngine();
  // Resources that the discarded script objects still held can be freed now, so the cache is swept
  // once more.
  ReleaseUnusedResources();
}

void Rudi3RMaskRenderImpl::ClearMaskContents() {
  // Handlers hear of the clear first, then the loader's unload function runs, both with the scene,
  // the script file and the mask's files still there to use.
  if (HasEventReceivers(E_CLEARMASKEVENT))
    SendEvent(E_CLEARMASKEVENT);
  // The loader may leave this function out.
  if (asIScriptFunction* unload = scriptFile_ ? scriptFile_->GetFunction(kUnloadFunction) : nullptr)
    scriptFile_->Execute(unload);
  {
    // The rest runs script code too (destructors of the scene's script
    // objects and of the modules' globals, the collector's work), all of
    // it within one budget.
    ScriptRunScope run(GetSubsystem<Script>());
    ReleaseMaskResources();
  }

  maskProps_ = MaskProp();
  maskActive_ = false;
  poiCache_[0].clear();
  poiCache_[1].clear();
  arEnvironment_->Shutdown();
  GetSubsystem<Renderer>()->SetNumViewports(1);
  // Reset at the end, so that a LoadFailed call made by a script during the clear does not spoil
  // the next load.
  loadFailed_ = false;
}

// Just sets a flag: the script runs on, and LoadMaskContents turns the flag into a failed load
// after Execute returns.
void Rudi3RMaskRenderImpl::LoadFailed() { loadFailed_ = true; }

// Lights the scene along +z unless the mask brings a LightEffect of its own. It does not look for
// an earlier "Light" node, so a second call on one scene adds a second light.
void Rudi3RMaskRenderImpl::InitDefaultLight() {
  if (!scene_)
    return;
  for (const SharedPtr<BaseEffect>& effect : effects_)
    if (effect && effect->GetTypeName() == "LightEffect")
      return;
  Node* node = scene_->CreateChild("Light");
  node->SetDirection(Vector3(0.0f, 0.0f, 1.0f));
  node->CreateComponent<Light>()->SetLightType(LIGHT_DIRECTIONAL);
}

void Rudi3RMaskRenderImpl::ReleaseMaskResources() {
  // The scene goes first because its components hold models, materials and textures; the sweep at
  // the end frees just what nothing else refers to.
  scene_.Reset();
  cameraNode_.Reset();

  ResourceCache* cache = GetSubsystem<ResourceCache>();
  // A local copy, since removing a folder changes the cache's own map during the loop.
  std::map<unsigned, String> folders = cache->GetResourceDirs();
  for (const auto& entry : folders) {
    if (entry.second == assetLocation_)
      continue;
    cache->ReleaseShadersFromDir(entry.second);
    cache->RemoveResourceDir(entry.second);
  }
  cache->RemovePackageFile(kMaskPackage, true, true);

  effects_.Clear();
  scriptFile_.Reset();
  maskPath_.Clear();
  // Event parameters can hold references to the mask's objects, so they are dropped before the
  // sweep.
  context_->ClearEventDataMap();
  ReleaseUnusedResources();
}

void Rudi3RMaskRenderImpl::ReleaseUnusedResources() {
  ResourceCache* cache = GetSubsystem<ResourceCache>();
  unsigned before;
  do {
    // Freeing one resource can drop the last reference to another, such as a material's texture,
    // so the sweep repeats until the count stands still. Counts of 12, 5, 3 and 3 mean three
    // sweeps, the last of which changes nothing.
    before = GetNumCachedResources();
    cache->ReleaseAllResources(false);
  } while (GetNumCachedResources() != before);
}

unsigned Rudi3RMaskRenderImpl::GetNumCachedResources() const {
  unsigned count = 0;
  for (auto i = GetSubsystem<ResourceCache>()->GetResourceGroups().Begin();
       i != GetSubsystem<ResourceCache>()->GetResourceGroups().End(); ++i)
    count += i->second_.resources_.Size();
  return count;
}

bool Rudi3RMaskRenderImpl::HasEventReceivers(StringHash eventType) const {
  // The first set holds receivers subscribed to the event from any sender, the second those
  // subscribed to this object. Either may be null, and the lookup by sender takes a non-const
  // pointer, hence the cast.
  HashSet<Object*>* all = context_->GetEventReceivers(eventType);
  HashSet<Object*>* mine = context_->GetEventReceivers(const_cast<Rudi3RMaskRenderImpl*>(this), eventType);
  return (all && !all->Empty()) || (mine && !mine->Empty());
}

Scene* Rudi3RMaskRenderImpl::GetScene() const { return scene_; }

// Keeps the pointer and copies nothing, so the caller must set null again before the result goes
// away.
void Rudi3RMaskRenderImpl::SetCurrentFaceResult(const FaceDetectResult* result) { currentResult_->result = result; }

const FaceDetectResult* Rudi3RMaskRenderImpl::GetCurrentFaceResult() const { return currentResult_->result; }

bool Rudi3RMaskRenderImpl::IsFaceDetected(int face) const {
  const FaceDetectResult* result = currentResult_->result;
  // Scripts may pass any number: the test against zero comes before the cast, which would turn -1
  // into a huge index. With no current result the answer is false.
  return result && result->valid && face >= 0 && (size_t)face < result->faces.size() && result->faces[face].detected;
}

}  // namespace mask
