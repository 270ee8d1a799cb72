/*
 * Loads a plug-in into this process and plays the browser to it: it creates instances, passes
 * messages, views and input in, and logs what comes back. start() must succeed first, as it sets
 * up the main loop, the output capture, the module's entry points and the optional messenger.
 * After that pump() drives the work on the main thread, running due tasks and then answering or
 * relaying what the plug-in posted. Posted messages are stored under messagesMutex_ and wake the
 * main loop, so the plug-in is not called back from inside its own post. finish() takes everything
 * down, instances before the module.
 */
#include "host/host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

namespace pphost {
namespace {

// Linux thread names take at most 16 bytes with the final zero, so the buffer is ample.
std::string threadName() {
  char name[32] = {0};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// A member's text, or empty when it is missing or not a string.
std::string textMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::string();
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Names reportThreads takes as the host's own. A new host thread needs an entry here, cut to the
// 15 characters the kernel keeps, or it is reported as the plug-in's.
const char* const kHostThreads[] = {"pphost", "pphost.gpu", "pphost.out", "pphost.relay"};

}  // namespace

// Made on first use and not deleted, so plug-in threads that outlive main can still call into it
// while static objects are being destroyed.
Host& Host::get() {
  static Host* host = new Host();
  return *host;
}

bool Host::start(const HostOptions& options) {
  options_ = options;
  mainThread_ = std::this_thread::get_id();
  pthread_setname_np(pthread_self(), "pphost");
  mainLoop_ = std::make_shared<HostLoop>();
  // Must precede the module's start: plug-in calls on this thread, such as flush2D, look up the
  // current loop to post their callbacks.
  HostLoop::setCurrent(mainLoop_.get());
  // Instance 0 marks the loop as belonging to no instance; createInstance refuses ids below 1, so
  // the two cannot clash.
  mainLoopResource_ = resources_.add(ResourceKind::MessageLoop, 0, mainLoop_);
  {
    std::lock_guard<std::mutex> lock(loopsMutex_);
    loopIds_[mainLoop_.get()] = mainLoopResource_;
  }
  if (!options.pageLogPath.empty()) {
    pageLog_ = std::fopen(options.pageLogPath.c_str(), "w");
    if (!pageLog_) {
      std::fprintf(stderr, "pphost: cannot write page log %s\n", options.pageLogPath.c_str());
      return false;
    }
  }
  // Runs before dlopen because the library's static constructors run inside that call and may
  // already print.
  if (!capture_.start(options.echoPlugin, [this] { mainLoop_->wake(); })) {
    std::fprintf(stderr, "pphost: cannot capture standard output\n");
    return false;
  }
  // RTLD_LOCAL keeps the plug-in's symbols out of the global scope; the
  // plug-in itself binds its own functions first (-Bsymbolic-functions).
  library_ = dlopen(options.pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    std::fprintf(err(), "pphost: cannot load %s: %s\n", options.pluginPath.c_str(), dlerror());
    return false;
  }
  auto init = reinterpret_cast<decltype(&PPP_InitializeModule)>(dlsym(library_, "PPP_InitializeModule"));
  getInterface_ = reinterpret_cast<decltype(&PPP_GetInterface)>(dlsym(library_, "PPP_GetInterface"));
  shutdown_ = reinterpret_cast<decltype(&PPP_ShutdownModule)>(dlsym(library_, "PPP_ShutdownModule"));
  // All three are required before any of them is called, so a library that is not a plug-in is
  // turned away without running an entry point.
  if (!init || !getInterface_ || !shutdown_) {
    std::fprintf(err(), "pphost: %s lacks the plug-in entry points\n", options.pluginPath.c_str());
    return false;
  }
  // A lambda without captures converts to the plain function pointer the module expects, which is
  // why it goes through Host::get() and not this.
  auto browser = [](const char* name) { return Host::get().browserInterface(name); };
  int32_t result = init(1, browser);
  if (result != PP_OK) {
    std::fprintf(err(), "pphost: PPP_InitializeModule failed: %d\n", result);
    return false;
  }
  // Only the instance interface is required. The others may be null, and the methods that use them
  // test for that.
  pppInstance_ = static_cast<const PPP_Instance*>(getInterface_(PPP_INSTANCE_INTERFACE));
  pppMessaging_ = static_cast<const PPP_Messaging*>(getInterface_(PPP_MESSAGING_INTERFACE));
  pppGraphics3D_ = static_cast<const PPP_Graphics3D*>(getInterface_(PPP_GRAPHICS_3D_INTERFACE));
  pppInputEvent_ = static_cast<const PPP_InputEvent*>(getInterface_(PPP_INPUT_EVENT_INTERFACE));
  if (!pppInstance_) {
    std::fprintf(err(), "pphost: the plug-in has no instance interface\n");
    return false;
  }
  return startRelay();
}

bool Host::startRelay() {
  // Without either option there is no messenger, which counts as success; relay_ then stays null
  // and its users test it. When both are given, serving wins over connecting.
  if (options_.messengerServe.empty() && options_.messengerConnect.empty()) return true;
  relay_ = std::make_unique<MessengerRelay>(
      [this](const std::string& text) {
        {
          std::lock_guard<std::mutex> lock(relayMutex_);
          // The text is only queued here; deliverRelayed hands it to the plug-in later, on the
          // main thread.
          relayInbox_.push_back(text);
        }
        mainLoop_->wake();
      },
      [this](const std::string& line) {
        std::fprintf(out(), "%s\n", line.c_str());
        mainLoop_->wake();  // scripts wait on these lines and on who is connected
      });
  relay_->setRinging(options_.messengerRinging);
  std::string error;
  bool ok = options_.messengerServe.empty() ? relay_->connect(options_.account, options_.messengerConnect, &error)
                                            : relay_->serve(options_.account, options_.messengerServe, &error);
  if (!ok) {
    std::fprintf(err(), "pphost: messenger: %s\n", error.c_str());
    return false;
  }
  if (!options_.messengerPortFile.empty()) {
    // Written whole under another name first, so a reader never sees half a number.
    std::string temp = options_.messengerPortFile + ".part";
    // The unnamed stream is closed at the end of this statement, so the number has been written
    // out before the rename.
    std::ofstream(temp) << relay_->port() << "\n";
    if (std::rename(temp.c_str(), options_.messengerPortFile.c_str()) != 0) {
      std::fprintf(err(), "pphost: cannot write %s\n", options_.messengerPortFile.c_str());
      return false;
    }
  }
  return true;
}

// Main thread: what the plug-in posted for the messenger goes to it.
void Host::relayOutgoing(const PageMessage& m) {
  const nlohmann::json& p = m.envelope.payload;
  auto from = p.find("from"), data = p.find("data");
  if (from == p.end() || !from->is_string() || data == p.end() || !data->is_string()) {
    fail("\"voip_data\" without \"from\" and \"data\" texts: " + m.logLine);
    return;
  }
  // The page never switches the engine's outgoing queue on, so every message
  // is signalling of kind 30 that needs no delivery report.
  auto number = [&](const char* key) {
    // A missing or non-integer field reads as -1, which neither check below accepts, so leaving
    // out "msg_idx" is reported just like a wrong index.
    auto it = p.find(key);
    return it != p.end() && it->is_number_integer() ? it->get<long long>() : -1;
  };
  if (number("voipOutgoingMsg") != 30 || number("msg_idx") != 0)
    fail("\"voip_data\" not of kind 30 with index 0: " + m.logLine);
  // Remembers who spoke last, as deliverRelayed sends incoming texts to that instance. A message
  // reported just above is still sent on.
  relayInstance_ = m.instance;
  relay_->send(from->get<std::string>(), data->get<std::string>());
}

// Main thread: hands what the messenger delivered to the plug-in.
void Host::deliverRelayed() {
  std::vector<std::string> inbox;
  {
    std::lock_guard<std::mutex> lock(relayMutex_);
    // Takes the whole inbox at once and frees the lock before the plug-in is called, so new
    // deliveries can be queued while it handles these.
    inbox.swap(relayInbox_);
  }
  for (const std::string& text : inbox) {
    PP_Instance to = relayInstance_;
    // The remembered instance may be gone or not set yet; the first live one then takes the text,
    // and with none at all it is dropped with a notice.
    if (!instances_.count(to)) to = instances_.empty() ? 0 : *instances_.begin();
    if (!to) {
      std::fprintf(err(), "pphost: messenger delivery with no instance to take it, dropped: %s", text.c_str());
      continue;
    }
    // The same number goes into the envelope and into the log entry, so the two can be matched.
    long long seq = nextPageSeq();
    sendText(to, makeEnvelope(kEnvelopeMessage, seq, nlohmann::json{{"command", "voip_data"}, {"data", text}}),
             kEnvelopeMessage, seq);
  }
}

// The order matters: the messenger stops first so that nothing new arrives, the instances go while
// the module can still handle DidDestroy, and threads are listed only after the module has had its
// chance to end them.
void Host::finish() {
  if (relay_) relay_->stop();
  if (library_ && shutdown_) {
    while (!instances_.empty()) destroyInstance(*instances_.begin());
    // With a timeout of 0 this is a single round: due tasks run, the inbox is handled, and the
    // deadline has already passed.
    pump(0, nullptr);
    // Callbacks still queued for the main thread belong to the module that
    // is about to go: they run now, as aborted.
    mainLoop_->abortPending();
    shutdown_();
    // Cleared so that a second finish() does not shut the module down again.
    shutdown_ = nullptr;
  }
  resources_.clear();
  reportThreads();
  if (pageLog_) std::fclose(pageLog_);
  pageLog_ = nullptr;
  capture_.stop();
}

// Lists threads by the names the kernel holds for them. What is left over is printed but does not
// add to the failure count.
void Host::reportThreads() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and ".."; the other entries are thread ids.
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    // Mesa's own workers (llvmpipe, and queues named "process:queue") belong
    // to the host's GL, not to the plug-in.
    bool ours = name.rfind("llvmpipe", 0) == 0 || name.find(':') != std::string::npos;
    for (const char* host : kHostThreads) ours = ours || name == host;
    if (!ours) std::fprintf(err(), "pphost: plug-in thread still running: %s (%s)\n", name.c_str(), entry->d_name);
  }
  closedir(dir);
}

// Records a broken expectation and returns, so the run goes on and the caller decides whether to
// give up its own work.
void Host::fail(const std::string& what) {
  ++failures_;
  std::fprintf(err(), "pphost: FAIL: %s\n", what.c_str());
}

bool Host::createInstance(PP_Instance instance, const std::vector<std::string>& args) {
  if (instance <= 0 || instances_.count(instance)) return false;
  std::vector<std::string> names, values;
  for (const std::string& a : args) {
    size_t eq = a.find('=');
    // Splits at the first equals sign: "a=b=c" gives name "a" and value "b=c". Without one, substr
    // takes the whole text as the name and the value is empty.
    names.push_back(a.substr(0, eq));
    values.push_back(eq == std::string::npos ? std::string() : a.substr(eq + 1));
  }
  // Pointers are taken only once both lists are complete, because a growing vector moves its
  // strings and short texts live inside the string object.
  std::vector<const char*> argn, argv;
  for (size_t i = 0; i < names.size(); ++i) {
    argn.push_back(names[i].c_str());
    argv.push_back(values[i].c_str());
  }
  // Entered before DidCreate, since the plug-in may create images or contexts there and those
  // calls refuse unknown instances. It is taken out again if the plug-in declines.
  instances_.insert(instance);
  if (pppInstance_->DidCreate(instance, static_cast<uint32_t>(argn.size()), argn.data(), argv.data()) == PP_TRUE)
    return true;
  instances_.erase(instance);
  return false;
}

bool Host::destroyInstance(PP_Instance instance) {
  if (!instances_.count(instance)) return false;
  pppInstance_->DidDestroy(instance);
  instances_.erase(instance);
  // Locked only after DidDestroy has returned: the plug-in may call bindGraphics from its handler,
  // which takes the same mutex.
  std::lock_guard<std::mutex> lock(contextsMutex_);
  instanceContexts_.erase(instance);
  instanceAreas_.erase(instance);
  return true;
}

bool Host::changeView(PP_Instance instance, int width, int height) {
  if (!instances_.count(instance)) return false;
  PP_ViewData view{};
  view.rect.size = PP_Size{width, height};
  // The whole view counts as visible, with its corner at 0,0 from the zeroed structure.
  view.clip_rect = view.rect;
  pppInstance_->DidChangeView(instance, &view);
  return true;
}

bool Host::sendVar(PP_Instance instance, PP_Var var, const std::string& describe) {
  if (!instances_.count(instance) || !pppMessaging_) return false;
  PageMessage m;
  m.out = false;
  m.instance = instance;
  m.raw = describe;
  {
    std::lock_guard<std::mutex> lock(messagesMutex_);
    logMessage(m);
  }
  // Called with messagesMutex_ free, because a plug-in that answers at once enters postMessage,
  // which locks it. Logging first keeps this message ahead of its answer. The var stays the
  // caller's to release.
  pppMessaging_->HandleMessage(instance, var);
  return true;
}

bool Host::sendText(PP_Instance instance, const std::string& text, int type, long long seq) {
  if (!instances_.count(instance) || !pppMessaging_) return false;
  PageMessage m;
  m.out = false;
  m.instance = instance;
  m.raw = text;
  m.envelope.type = type;
  m.envelope.seq = seq;
  // A negative type marks text that is not an envelope; it is logged with no payload.
  if (type >= 0) {
    try {
      auto array = nlohmann::json::parse(text);
      // The payload is JSON text inside the JSON array, so element 2 is parsed a second time. If
      // either parse throws, the text is still logged and sent as it is.
      m.envelope.payload = nlohmann::json::parse(array.at(2).get<std::string>());
    } catch (const std::exception&) {
    }
  }
  {
    std::lock_guard<std::mutex> lock(messagesMutex_);
    logMessage(m);
  }
  // The page logs in to the messenger when it sets its account: others can
  // reach it from then on, never before the plug-in knows who it is.
  const bool login = relay_ && textMember(m.envelope.payload, "command") == "voip_setAccount";
  if (login) {
    if (textMember(m.envelope.payload, "id") != options_.account)
      fail("the page sets account \"" + textMember(m.envelope.payload, "id") + "\" but the messenger knows it as \"" +
           options_.account + "\"");
    relayInstance_ = instance;
  }
  PP_Var var = vars_.fromText(text.data(), static_cast<uint32_t>(text.size()));
  pppMessaging_->HandleMessage(instance, var);
  if (login) relay_->login();
  // Drops the host's own reference; a plug-in that keeps the text beyond the call must have added
  // one.
  vars_.release(var);
  return true;
}

bool Host::inputEvent(PP_Instance instance, bool* handled) {
  // The flag is left unset when false is returned, so callers check the result first. The event is
  // passed as resource 0, so the handler has no event details to read.
  if (!instances_.count(instance) || !pppInputEvent_) return false;
  *handled = pppInputEvent_->HandleInputEvent(instance, 0) == PP_TRUE;
  return true;
}

// One reply is kept per command, and setting it again replaces the earlier one.
void Host::setAutoReply(const std::string& command, const nlohmann::json& reply) { autoReplies_[command] = reply; }

// Called with messagesMutex_ held.
void Host::logMessage(PageMessage& m) {
  // Numbered under the same lock that guards the list, so the numbers follow the order of
  // messages_.
  m.n = ++messageCount_;
  m.thread = threadName();
  // The kernel's thread id, the same number that reportThreads prints, so a log line can be tied
  // to a leftover thread.
  m.tid = static_cast<long>(syscall(SYS_gettid));
  // Wall-clock milliseconds, so that page events line up with packet
  // captures and sound recordings made beside the host.
  const double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::json line = {{"n", m.n}, {"dir", m.out ? "out" : "in"}, {"inst", m.instance}, {"thread", m.thread},
                         {"tid", m.tid}, {"ms", wallMs}, {"raw", m.raw}};
  // A negative type or sequence number means there is none and is written as null.
  line["type"] = m.envelope.type >= 0 ? nlohmann::json(m.envelope.type) : nlohmann::json();
  line["seq"] = m.envelope.seq >= 0 ? nlohmann::json(m.envelope.seq) : nlohmann::json();
  line["payload"] = m.envelope.payload;
  if (m.out && !m.envelope.ok) line["error"] = m.envelope.error;
  // The page log must stay one JSON line per message whatever the plug-in
  // sent, so bytes that are not UTF-8 are replaced rather than refused.
  m.logLine = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (pageLog_) {
    std::fprintf(pageLog_, "%s\n", m.logLine.c_str());
    // Flushed line by line, so the log is complete up to the last message if the plug-in brings
    // the process down.
    std::fflush(pageLog_);
  }
  messages_.push_back(m);
}

// Only checks, logs and wakes the main loop; any answer is sent later by processInbox. A message
// that is not a string is logged with an error and then fails like a bad envelope.
void Host::postMessage(PP_Instance instance, PP_Var message) {
  PageMessage m;
  m.instance = instance;
  bool isString = vars_.text(message, &m.raw);
  if (isString) {
    m.envelope = checkEnvelope(m.raw);
  } else {
    m.envelope.error = "message is not a string";
  }
  std::string problem;
  {
    std::lock_guard<std::mutex> lock(messagesMutex_);
    logMessage(m);
    // Copied while the lock is held, since another thread could append and back() would then be a
    // different message. The failure itself is reported after unlocking.
    if (!m.envelope.ok) problem = m.envelope.error + ": " + messages_.back().logLine;
    else if (options_.printPage)
      std::fprintf(out(), "page <- [%d] %s\n", instance, m.raw.c_str());
  }
  if (!problem.empty()) fail("instance " + std::to_string(instance) + " posted a bad envelope: " + problem);
  mainLoop_->wake();
}

// Main thread: answers the plug-in's call-and-wait messages the script
// asked to answer automatically.
void Host::processInbox() {
  std::vector<std::pair<PP_Instance, std::string>> replies;
  std::vector<PageMessage> relayed;
  {
    // Work is only collected under the lock and carried out below, because sendText locks
    // messagesMutex_ itself.
    std::lock_guard<std::mutex> lock(messagesMutex_);
    for (PageMessage& m : messages_) {
      if (m.processed || !m.out) continue;
      // Marked before the checks, so a message that needs no action is passed over in later rounds
      // too; the list keeps its entries as the log.
      m.processed = true;
      if (!m.envelope.ok || !m.envelope.payload.is_object()) continue;
      auto command = m.envelope.payload.find("command");
      if (command == m.envelope.payload.end() || !command->is_string()) continue;
      if (relay_ && *command == "voip_data") relayed.push_back(m);
      if (m.envelope.type != kEnvelopeRequest) continue;
      auto reply = autoReplies_.find(command->get<std::string>());
      if (reply == autoReplies_.end()) continue;
      // The reply repeats the request's sequence number, which is how the waiting call can
      // recognise it.
      replies.emplace_back(m.instance, makeEnvelope(kEnvelopeReply, m.envelope.seq, reply->second));
    }
  }
  for (auto& r : replies) {
    auto array = nlohmann::json::parse(r.second);
    // Element 1 of the envelope just built is that sequence number, read back for the log entry.
    sendText(r.first, r.second, 2, array[1].get<long long>());
  }
  for (auto& m : relayed) relayOutgoing(m);
  if (relay_) deliverRelayed();
}

// Does at least one round whatever the timeout. The condition is tested before the clock, so one
// met in the last round still counts.
bool Host::pump(int timeout_ms, const std::function<bool()>& done) {
  auto deadline = HostLoop::Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    mainLoop_->runDue();
    processInbox();
    if (done && done()) return true;
    // An empty function tests false, so a plain timed run ends with true, while a condition still
    // unmet at the deadline gives false.
    if (HostLoop::Clock::now() >= deadline) return !done;
    // A wake from postMessage or the messenger can end the wait early, and the next round then
    // handles what came in.
    mainLoop_->waitUntil(deadline);
  }
}

std::string Host::swapStats() {
  std::string text;
  std::lock_guard<std::mutex> lock(contextsMutex_);
  for (auto& entry : instanceContexts_) {
    // A device can be released while still listed for its instance; it is then shown with a count
    // of 0.
    auto g = resources_.get<GpuContext>(entry.second, ResourceKind::Graphics3D);
    text += "instance " + std::to_string(entry.first) + ": " + std::to_string(g ? g->swapCount() : 0) + " swaps\n";
  }
  for (auto& entry : instanceAreas_) {
    auto area = resources_.get<Surface2D>(entry.second, ResourceKind::Graphics2D);
    text += "instance " + std::to_string(entry.first) + ": " + std::to_string(area ? area->flushCount() : 0) +
            " flushes\n";
  }
  return text;
}

}  // namespace pphost
