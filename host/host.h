// The browser side of one plug-in module: loads the library, serves the host
// interfaces, keeps the page's view of every message, and counts what went
// wrong. One per process, like the module it hosts.
//
// Threads: plug-in entry calls are made on the main thread (the one that
// runs the script); the interfaces may be called from any thread.
#ifndef CORVANE_HOST_HOST_H_
#define CORVANE_HOST_HOST_H_

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/envelope.h"
#include "host/gpu_context.h"
#include "host/host_loop.h"
#include "host/messenger_relay.h"
#include "host/output_capture.h"
#include "host/resources.h"
#include "host/surface_2d.h"
#include "host/vars.h"
#include "platform/ppapi/c/ppb.h"
#include "platform/ppapi/c/ppp.h"

namespace pphost {

struct HostOptions {
  std::string pluginPath;
  std::string pageLogPath;
  bool nullContexts = false;   // Graphics3D creation answers the null resource
  bool refuseBinding = false;  // BindGraphics refuses
  bool noGles2 = false;        // the GLES2 interface is missing
  bool echoPlugin = true;      // copy plug-in lines to the host's stderr
  bool printPage = true;       // print each message the page receives
  // The page's messenger (see messenger_relay.h): the own account, and either
  // the address to serve on or the one to connect to.
  std::string account;
  std::string messengerServe;
  std::string messengerConnect;
  std::string messengerPortFile;  // serving: the port chosen is written here
  bool messengerRinging = false;  // serving: answer invites with "ringing"
};

// One message between page and plug-in as the page log records it.
struct PageMessage {
  long long n = 0;
  bool out = true;  // plug-in to page
  PP_Instance instance = 0;
  std::string thread;
  long tid = 0;
  std::string raw;
  Envelope envelope;
  std::string logLine;
  bool consumed = false;   // matched by an expectation
  bool processed = false;  // seen by autoreply
};

class Host {
 public:
  static Host& get();

  bool start(const HostOptions& options);
  // Destroys what is left, shuts the module down and gives the streams back.
  void finish();

  // The page.
  bool createInstance(PP_Instance instance, const std::vector<std::string>& args);
  bool destroyInstance(PP_Instance instance);
  bool changeView(PP_Instance instance, int width, int height);
  bool sendText(PP_Instance instance, const std::string& text, int type = -1, long long seq = -1);
  bool sendVar(PP_Instance instance, PP_Var var, const std::string& describe);
  bool loseContext(PP_Instance instance);
  bool inputEvent(PP_Instance instance, bool* handled);
  bool dumpSurface(PP_Instance instance, const std::string& path, std::string* error);
  // Flushes of the 2D area bound to the instance (0 without one).
  int areaFlushes(PP_Instance instance);
  bool hasInstance(PP_Instance instance) const { return instances_.count(instance) != 0; }
  void setAutoReply(const std::string& command, const nlohmann::json& reply);
  // The page's own sequence numbers for the messages it sends.
  long long nextPageSeq() { return ++pageSeq_; }
  MessengerRelay* relay() { return relay_.get(); }

  // Runs main-thread work until `done` answers true or the deadline passes.
  bool pump(int timeout_ms, const std::function<bool()>& done);

  // Messages, in arrival order; guarded by messagesMutex().
  std::vector<PageMessage>& messages() { return messages_; }
  std::mutex& messagesMutex() { return messagesMutex_; }
  OutputCapture& capture() { return capture_; }
  FILE* out() { return capture_.out(); }
  FILE* err() { return capture_.err(); }

  void fail(const std::string& what);
  int failures() const { return failures_.load(); }
  std::string swapStats();

  // Served interfaces.
  const void* browserInterface(const char* name);
  void postMessage(PP_Instance instance, PP_Var message);
  PP_Resource createGraphics3D(PP_Instance instance, const int32_t* attribs);
  PP_Bool bindGraphics(PP_Instance instance, PP_Resource device);
  int32_t resizeBuffers(PP_Resource context, int32_t width, int32_t height);
  int32_t swapBuffers(PP_Resource context, PP_CompletionCallback callback);
  // The context a GL call names; null (and an error counted) when it is
  // missing, released or lost.
  std::shared_ptr<GpuContext> glContext(PP_Resource context, const char* call);
  PP_Resource createImage(PP_Instance instance, int32_t format, const PP_Size* size, bool zero);
  PP_Bool describeImage(PP_Resource image, PP_ImageDataDesc* desc);
  void* mapImage(PP_Resource image);
  PP_Resource createGraphics2D(PP_Instance instance, const PP_Size* size, bool opaque);
  PP_Bool describeGraphics2D(PP_Resource area, PP_Size* size, PP_Bool* opaque);
  void replaceContents(PP_Resource area, PP_Resource image);
  int32_t flush2D(PP_Resource area, PP_CompletionCallback callback);
  PP_Resource createLoop(PP_Instance instance);
  PP_Resource currentLoop();
  std::shared_ptr<HostLoop> loop(PP_Resource resource);
  PP_Resource mainLoopResource() const { return mainLoopResource_; }
  HostLoop& mainLoop() { return *mainLoop_; }
  bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }
  ResourceTable& resources() { return resources_; }
  VarStore& vars() { return vars_; }

 private:
  Host() = default;
  void logMessage(PageMessage& m);
  void processInbox();
  // The device bound to the instance in one of the maps below, or 0.
  PP_Resource boundDevice(const std::map<PP_Instance, PP_Resource>& devices, PP_Instance instance);
  std::shared_ptr<GpuContext> instanceContext(PP_Instance instance);
  std::shared_ptr<Surface2D> instanceArea(PP_Instance instance);
  void reportThreads();
  bool startRelay();
  void relayOutgoing(const PageMessage& m);
  void deliverRelayed();

  HostOptions options_;
  OutputCapture capture_;
  void* library_ = nullptr;
  decltype(&PPP_GetInterface) getInterface_ = nullptr;
  decltype(&PPP_ShutdownModule) shutdown_ = nullptr;
  const PPP_Instance* pppInstance_ = nullptr;
  const PPP_Messaging* pppMessaging_ = nullptr;
  const PPP_Graphics3D* pppGraphics3D_ = nullptr;
  const PPP_InputEvent* pppInputEvent_ = nullptr;

  std::thread::id mainThread_;
  std::shared_ptr<HostLoop> mainLoop_;
  PP_Resource mainLoopResource_ = 0;
  ResourceTable resources_;
  VarStore vars_;
  std::set<PP_Instance> instances_;

  std::mutex loopsMutex_;
  std::map<HostLoop*, PP_Resource> loopIds_;

  std::mutex contextsMutex_;
  std::map<PP_Instance, PP_Resource> instanceContexts_;  // latest context per instance
  std::map<PP_Instance, PP_Resource> instanceAreas_;     // 2D area bound last, per instance

  std::mutex messagesMutex_;
  std::vector<PageMessage> messages_;
  long long messageCount_ = 0;
  FILE* pageLog_ = nullptr;
  std::map<std::string, nlohmann::json> autoReplies_;
  long long pageSeq_ = 0;

  std::unique_ptr<MessengerRelay> relay_;
  std::mutex relayMutex_;
  std::vector<std::string> relayInbox_;  // native messages for the own plug-in
  PP_Instance relayInstance_ = 0;        // the instance that last posted "voip_data"

  std::mutex interfacesMutex_;
  std::set<std::string> unknownInterfaces_;
  std::atomic<int> failures_{0};
  std::atomic<int> glErrors_{0};
};

}  // namespace pphost

#endif
