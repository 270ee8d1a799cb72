#include "tests/platform/ppapi/fake_browser.h"

#include <cstring>
#include <map>
#include <string>

namespace fake_browser {
namespace {

std::mutex g_mutex;
std::map<int64_t, std::pair<int, std::string>> g_vars;
int64_t g_nextVar = 1;
std::vector<Posted> g_posted;
std::vector<std::pair<PP_CompletionCallback, int32_t>> g_mainWork;
bool g_create = true, g_bind = true;
int g_contexts = 0;
std::vector<std::pair<int, int>> g_resizes;

PP_Resource g3dCreate(PP_Instance, PP_Resource, const int32_t*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_create ? 100 + ++g_contexts : 0;
}
PP_Bool g3dIs(PP_Resource r) { return r > 100 ? PP_TRUE : PP_FALSE; }
int32_t g3dResize(PP_Resource, int32_t w, int32_t h) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_resizes.emplace_back(w, h);
  return PP_OK;
}
int32_t g3dSwap(PP_Resource, PP_CompletionCallback) { return PP_ERROR_FAILED; }
PP_Bool bindGraphics(PP_Instance, PP_Resource) { return g_bind ? PP_TRUE : PP_FALSE; }

void addRef(PP_Var v) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (v.type == PP_VARTYPE_STRING) ++g_vars[v.value.as_id].first;
}

void release(PP_Var v) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (v.type != PP_VARTYPE_STRING) return;
  auto it = g_vars.find(v.value.as_id);
  if (it != g_vars.end() && --it->second.first == 0) g_vars.erase(it);
}

PP_Var fromUtf8(const char* data, uint32_t len) {
  std::lock_guard<std::mutex> lock(g_mutex);
  PP_Var v;
  std::memset(&v, 0, sizeof v);
  v.type = PP_VARTYPE_STRING;
  v.value.as_id = g_nextVar++;
  g_vars[v.value.as_id] = {1, std::string(data, len)};
  return v;
}

const char* toUtf8(PP_Var v, uint32_t* len) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_vars.find(v.value.as_id);
  if (v.type != PP_VARTYPE_STRING || it == g_vars.end()) return nullptr;
  *len = static_cast<uint32_t>(it->second.second.size());
  return it->second.second.c_str();
}

void postMessage(PP_Instance instance, PP_Var message) {
  std::string text;
  uint32_t len = 0;
  if (const char* t = toUtf8(message, &len)) text.assign(t, len);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_posted.push_back(Posted{instance, text});
}

void noResource(PP_Resource) {}
void callOnMainThread(int32_t, PP_CompletionCallback cb, int32_t result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_mainWork.emplace_back(cb, result);
}
PP_Bool isMainThread() { return PP_TRUE; }

const PPB_Core kCore = {noResource, noResource, callOnMainThread, isMainThread};
const PPB_Var kVar = {addRef, release, fromUtf8, toUtf8};
const PPB_Messaging kMessaging = {postMessage};
const PPB_Graphics3D kGraphics3D = {g3dCreate, g3dIs, g3dResize, g3dSwap};
const PPB_Instance kInstance = {bindGraphics};

}  // namespace

const void* GetInterface(const char* name) {
  std::string n(name);
  if (n == PPB_CORE_INTERFACE) return &kCore;
  if (n == PPB_VAR_INTERFACE) return &kVar;
  if (n == PPB_MESSAGING_INTERFACE) return &kMessaging;
  if (n == PPB_GRAPHICS_3D_INTERFACE) return &kGraphics3D;
  if (n == PPB_INSTANCE_INTERFACE) return &kInstance;
  return nullptr;
}

std::vector<Posted> posted() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_posted;
}

void clearPosted() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_posted.clear();
}

size_t liveVars() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_vars.size();
}

void runMainThreadWork() {
  std::vector<std::pair<PP_CompletionCallback, int32_t>> work;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    work.swap(g_mainWork);
  }
  for (auto& w : work) w.first.func(w.first.user_data, w.second);
}

void setGraphics3D(bool create, bool bind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_create = create;
  g_bind = bind;
  g_resizes.clear();
}

int contextsCreated() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_contexts;
}

std::vector<std::pair<int, int>> resizes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_resizes;
}

}  // namespace fake_browser
