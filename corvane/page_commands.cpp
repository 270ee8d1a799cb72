/*
 * Turns one JSON payload from the page into calls on the voip engine or on the instances' views.
 * dispatchPageCommand looks the payload's "command" up in a fixed table and runs the handler with
 * a Command, which bundles the target, the arguments and the reply function. Handlers reach the
 * engine through Command::engine and hand results to Command::answer. Unsupported device types,
 * out-of-range values and absent instances are logged by the handlers, while a missing engine or a
 * zero byte in an engine text throws and is logged by the dispatcher.
 */
#include "corvane/page_commands.h"

#include <cinttypes>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "corvane/json_readers.h"
#include "corvane/log.h"
#include "engine/voip2.h"

namespace {

// Device names, uids and the short authentication string travel through
// buffers of this size, terminating zero included.
constexpr size_t kTextBuffer = 512;
// Sound events 0 to 12 have a sound; anything else would index past the
// engine's table of them.
constexpr int64_t kLastSoundEvent = 12;
// The display name of the development reply.
constexpr char kReplyName[] = "corvane plug-in";

// Borrows everything it refers to, name included, which is a local of dispatchPageCommand. A
// handler must not keep it, or a reference out of it, beyond its own return.
struct Command {
  PageCommandTarget& target;
  const json& data;
  bool expectsReply;
  const std::function<void(json&)>& reply;
  const std::string& name;

  // Throws instead of returning null, so handlers need no check of their own; the dispatcher turns
  // the exception into a log line.
  voip2::Voip2& engine() const {
    voip2::Voip2* engine = target.engine();
    if (!engine) throw std::runtime_error("no voip engine");
    return *engine;
  }

  // Takes the value by copy because the reply function wants a modifiable json. Without an
  // expected reply the value is dropped silently, so a handler may call this unconditionally.
  void answer(json value) const {
    if (expectsReply && reply) reply(value);
  }

  bool flag(const char* key) const { return jsonGetBool(data, key); }

  // A text argument the engine takes as a C string: a zero byte inside it
  // would silently name someone or something else, so it is refused.
  std::string engineText(const char* key) const {
    std::string value = jsonGetString(data, key);
    if (value.find('\0') != std::string::npos)
      throw std::invalid_argument(std::string("\"") + key + "\" holds a zero byte");
    return value;
  }
};

using Handler = void (*)(const Command&);

// Leaves *type untouched when the name is unknown, so callers must test the result before using
// it.
bool deviceTypeByName(const std::string& name, voip2::DeviceType* type) {
  static const std::map<std::string, voip2::DeviceType> kNames = {
      {"audio_recording", voip2::AudioRecording},
      {"audio_playback", voip2::AudioPlayback},
      {"video_capturing", voip2::VideoCapturing},
  };
  auto it = kNames.find(name);
  if (it == kNames.end()) return false;
  *type = it->second;
  return true;
}

// Null for a value outside the three cases; enumDevices then leaves the "type" key out.
const char* captureTypeName(voip::VideoCaptureType type) {
  switch (type) {
    case voip::VideoCapture_Camera:
      return "camera";
    case voip::VideoCapture_VirtualCamera:
      return "virtual_camera";
    case voip::VideoCapture_Desktop:
      return "desktop";
  }
  return nullptr;
}

// One device of the engine's list, or false when the engine has none there.
bool getDevice(voip2::Voip2& engine, voip2::DeviceType type, unsigned index, std::string* name, std::string* uid) {
  char nameBuffer[kTextBuffer] = {};
  char uidBuffer[kTextBuffer] = {};
  if (!engine.GetDevice(type, index, nameBuffer, uidBuffer)) return false;
  // Ending both buffers by force keeps the string copies below inside them even if a text fills
  // all 512 bytes.
  nameBuffer[kTextBuffer - 1] = '\0';
  uidBuffer[kTextBuffer - 1] = '\0';
  *name = nameBuffer;
  *uid = uidBuffer;
  return true;
}

const char* instanceName(voip::PPInstanceType type) {
  return type == voip::PPInstanceType_Main ? "main" : "secondary";
}

// An absent instance is logged and skipped rather than thrown, so the target is only asked for
// views of instances it has.
void addView(const Command& c, voip::PPInstanceType type) {
  if (!c.target.hasInstance(type)) {
    CV_ERR("%s instance not found\n", instanceName(type));
    return;
  }
  c.target.addView(type);
}

void removeView(const Command& c, voip::PPInstanceType type) {
  if (!c.target.hasInstance(type)) {
    CV_ERR("%s instance not found\n", instanceName(type));
    return;
  }
  c.target.removeView(type);
}

// ---- development commands

void replySomething(const Command& c) {
  c.answer({{"text", "this is reply from nacl"}, {"id", 1}, {"name", kReplyName}});
}

// The payload names the same command that replySomething answers in this table.
void testCallAndWait(const Command& c) { c.target.callAndWait({{"command", "reply_something"}}); }

// Reads one key with both the text and the number reader, which shows how each treats the same
// value.
void testInt(const Command& c) {
  CV_OUT("s_int=%s, i_int=%" PRId64 "\n", jsonGetString(c.data, "int").c_str(), jsonGetLong(c.data, "int"));
}

void callStart(const Command& c) {
  // Fetched first, so that without an engine the command fails before any device or view is
  // touched.
  voip2::Voip2& engine = c.engine();
  c.target.setVoipDevice();
  engine.CallStart("@zambrel");
  if (c.target.hasInstance(voip::PPInstanceType_Main)) c.target.addView(voip::PPInstanceType_Main);
  if (c.target.hasInstance(voip::PPInstanceType_Secondary)) c.target.addView(voip::PPInstanceType_Secondary);
}

void callStop(const Command& c) {
  c.engine().CallStop();
  // Tests the instances directly instead of using the removeView helper, so an absent one is
  // passed over without an error line.
  if (c.target.hasInstance(voip::PPInstanceType_Main)) c.target.removeView(voip::PPInstanceType_Main);
  if (c.target.hasInstance(voip::PPInstanceType_Secondary)) c.target.removeView(voip::PPInstanceType_Secondary);
}

// Serves "enum_devices", which only logs the cameras; the list that goes back to the page comes
// from enumDevices under "voip_enumDevices".
void enumDevicesToOutput(const Command& c) {
  voip2::Voip2& engine = c.engine();
  const unsigned count = engine.GetDevicesNumber(voip2::VideoCapturing);
  for (unsigned i = 0; i < count; ++i) {
    std::string name, uid;
    // The count was taken before the loop, so an index may have no device by now; it is skipped
    // and the others keep their engine index in the log.
    if (!getDevice(engine, voip2::VideoCapturing, i, &name, &uid)) continue;
    CV_OUT("[%u] %s  |  %s\n", i, name.c_str(), uid.c_str());
    voip::VideoCaptureType type;
    if (engine.GetVideoDeviceType(uid.c_str(), type)) CV_OUT("vc=%d\n", static_cast<int>(type));
  }
}

// ---- page commands

void setAccount(const Command& c) {
  const std::string id = c.engineText("id");
  c.engine().SetAccount(id.c_str(), voip2::AccountType_Native);
  CV_OUT("voip_setAccount done, user_id=%s\n", id.c_str());
}

void voipData(const Command& c) {
  // Read without engineText because the message goes to the engine with its length, so a zero byte
  // inside it does not cut it short.
  const std::string data = jsonGetString(c.data, "data");
  c.engine().ReadVoipMsg(voip2::VoipIncomingMsg_Native, data.data(), static_cast<unsigned>(data.size()), nullptr);
}

// Both arguments are read before the engine is touched: a refused id throws while the outgoing
// video setting is still unchanged. The setting is then applied ahead of CallStart, so it is in
// place when the call begins.
void voipCallStart(const Command& c) {
  const bool video = c.flag("video");
  const std::string id = c.engineText("id");
  voip2::Voip2& engine = c.engine();
  engine.EnableOutgoingVideo(video);
  engine.CallStart(id.c_str());
  CV_OUT("voip_callStart id=%s done\n", id.c_str());
}

void voipCallStop(const Command& c) { c.engine().CallStop(); }

// Keeps the order of voipCallStart: arguments first, then the video setting, then the call itself.
void voipCallAccept(const Command& c) {
  const bool video = c.flag("video");
  const std::string id = c.engineText("id");
  voip2::Voip2& engine = c.engine();
  engine.EnableOutgoingVideo(video);
  engine.CallAccept(id.c_str());
  CV_OUT("voip_callAccept id=%s done\n", id.c_str());
}

void voipCallDecline(const Command& c) {
  const std::string id = c.engineText("id");
  c.engine().CallDecline(id.c_str(), c.flag("busy"));
  CV_OUT("voip_callDecline id=%s done\n", id.c_str());
}

void enableOutgoingVideo(const Command& c) { c.engine().EnableOutgoingVideo(c.flag("enable")); }

void enableOutgoingAudio(const Command& c) { c.engine().EnableOutgoingAudio(c.flag("enable")); }

void enableRtpDump(const Command& c) { c.engine().EnableRtpDump(c.flag("enable")); }

void setDevice(const Command& c) {
  const std::string typeName = jsonGetString(c.data, "device_type");
  voip2::DeviceType type;
  if (!deviceTypeByName(typeName, &type)) {
    CV_ERR("device_type '%s' is not supported\n", typeName.c_str());
    return;
  }
  const std::string uid = c.engineText("uid");
  // Shortening the uid to fit the engine's buffers could select another device.
  if (uid.size() >= kTextBuffer) {
    // 511 bytes plus the terminating zero fill the 512-byte buffer exactly, so 512 is the first
    // length refused and the line names 511 as the limit.
    CV_ERR("uid of %zu bytes is longer than %zu, no device set\n", uid.size(), kTextBuffer - 1);
    return;
  }
  c.engine().SetDevice(type, uid.c_str());
}

void muteMic(const Command& c) {
  voip2::Voip2& engine = c.engine();
  engine.SetDeviceMute(voip2::AudioRecording, c.flag("mute"));
  // Reports the state read back from the engine, not the requested one, so the page sees what
  // really took effect.
  if (c.expectsReply) c.answer({{"muted", engine.GetDeviceMute(voip2::AudioRecording)}});
}

void isMicMuted(const Command& c) {
  // Leaves before engine() is called, so a query nobody waits for does not log a missing engine.
  if (!c.expectsReply) return;
  c.answer({{"muted", c.engine().GetDeviceMute(voip2::AudioRecording)}});
}

void isGLAvailable(const Command& c) {
  if (!c.expectsReply) return;
  // The target accepts the GL question only for a registered instance, hence the check ahead of
  // it.
  if (!c.target.hasInstance(voip::PPInstanceType_Main)) {
    CV_ERR("main instance not found\n");
    return;
  }
  c.answer({{"available", c.target.isGLAvailable(voip::PPInstanceType_Main)}});
}

void enumDevices(const Command& c) {
  const std::string typeName = jsonGetString(c.data, "device_type");
  voip2::DeviceType type;
  if (!deviceTypeByName(typeName, &type)) {
    CV_ERR("device_type is not supported\n");
    return;
  }
  voip2::Voip2& engine = c.engine();
  // Starts as an array because a default json is null: with no devices the page gets [] and not
  // null.
  json devices = json::array();
  const unsigned count = engine.GetDevicesNumber(type);
  for (unsigned i = 0; i < count; ++i) {
    std::string name, uid;
    if (!getDevice(engine, type, i, &name, &uid)) continue;
    json device = {{"name", name}, {"uid", uid}};
    voip::VideoCaptureType captureType;
    // Only cameras are asked for a capture type. If the engine has none to give, or it has no name
    // here, the device is still listed, just without "type".
    if (type == voip2::VideoCapturing && engine.GetVideoDeviceType(uid.c_str(), captureType)) {
      if (const char* typeText = captureTypeName(captureType)) device["type"] = typeText;
    }
    devices.push_back(std::move(device));
  }
  c.answer(std::move(devices));
}

void getSAS(const Command& c) {
  if (!c.expectsReply) return;
  const std::string id = c.engineText("id");
  char sas[kTextBuffer] = {};
  // When the engine has no string for this id, no answer is sent at all.
  if (!c.engine().GetCipherSAS(id.c_str(), sas)) return;
  sas[kTextBuffer - 1] = '\0';
  c.answer({{"sas", std::string(sas)}});
}

void mainWindowAdd(const Command& c) { addView(c, voip::PPInstanceType_Main); }
void secondaryWindowAdd(const Command& c) { addView(c, voip::PPInstanceType_Secondary); }
void mainWindowRemove(const Command& c) { removeView(c, voip::PPInstanceType_Main); }
void secondaryWindowRemove(const Command& c) { removeView(c, voip::PPInstanceType_Secondary); }

void setSound(const Command& c) {
  const std::string file = c.engineText("filename");
  const int64_t event = jsonGetLong(c.data, "sound_event");
  // Compared as 64 bits before the cast: 4294967296 cut to 32 bits would be 0 and pass for a valid
  // event. 12 is accepted, 13 is not.
  if (event < 0 || event > kLastSoundEvent) {
    CV_ERR("sound_event %" PRId64 " is outside 0..%" PRId64 ", ignored\n", event, kLastSoundEvent);
    return;
  }
  c.engine().SetSound(static_cast<voip2::SoundEvent>(event), file.c_str(), nullptr, 0);
}

// Built on first use and constant afterwards. Names match exactly, case included, and similar ones
// can differ in effect: "call_start" dials a fixed peer, "voip_callStart" the given id.
const std::map<std::string, Handler>& commandTable() {
  static const std::map<std::string, Handler> kTable = {
      {"reply_something", replySomething},
      {"test_callandwait", testCallAndWait},
      {"test_int", testInt},
      {"call_start", callStart},
      {"call_stop", callStop},
      {"enum_devices", enumDevicesToOutput},
      {"voip_setAccount", setAccount},
      {"voip_data", voipData},
      {"voip_callStart", voipCallStart},
      {"voip_callStop", voipCallStop},
      {"voip_callAccept", voipCallAccept},
      {"voip_callDecline", voipCallDecline},
      {"voip_enableOutgoingVideo", enableOutgoingVideo},
      {"voip_enableOutgoingAudio", enableOutgoingAudio},
      {"voip_enableRtpDump", enableRtpDump},
      {"voip_setDevice", setDevice},
      {"voip_muteMic", muteMic},
      {"voip_isMicMuted", isMicMuted},
      {"voip_isGLAvailable", isGLAvailable},
      {"voip_enumDevices", enumDevices},
      {"voip_getSAS", getSAS},
      {"voip_mainWindowAdd", mainWindowAdd},
      {"voip_secondaryWindowAdd", secondaryWindowAdd},
      {"voip_mainWindowRemove", mainWindowRemove},
      {"voip_secondaryWindowRemove", secondaryWindowRemove},
      {"voip_setSound", setSound},
  };
  return kTable;
}

}  // namespace

void dispatchPageCommand(PageCommandTarget& target, const json& data, bool expectsReply,
                         const std::function<void(json&)>& reply) {
  const std::string name = jsonGetString(data, "command");
  auto it = commandTable().find(name);
  // An unknown command is ignored without a log line or a reply.
  if (it == commandTable().end()) return;
  // The development commands are guarded too: a page message must never
  // throw through the host.
  try {
    it->second(Command{target, data, expectsReply, reply, name});
  } catch (const std::exception& e) {
    CV_ERR("command %s failed: %s\n", name.c_str(), e.what());
  } catch (...) {
    CV_ERR("command %s failed: unknown error\n", name.c_str());
  }
}
