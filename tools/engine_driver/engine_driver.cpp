// Runs the product engine through its interface as an application does, with
// file sound devices and the signalling carried as JSON lines, so a script
// can stand in for a messenger service between two engines.
//
//   engine_driver --account A --type T --data DIR --mic IN.wav --speaker OUT.wav
//
// stdin, one JSON object a line:
//   {"op":"msg","kind":K,"data":"<base64>"[,"text":T]}   ReadVoipMsg
//   {"op":"push","data":"<base64>"}                      ReadVoipPush
//   {"op":"ack","index":N,"delivered":B}                 ReadVoipAck
//   {"op":"call","peer":P} {"op":"accept","peer":P} {"op":"decline","peer":P,"busy":B}
//   {"op":"stop"} {"op":"quit"}
//   {"op":"camera","uid":U}                              SetDevice (video capturing)
//   {"op":"mask_engine","folder":F} {"op":"mask","path":P}   InitMaskEngine, LoadMask
//   {"op":"snap","name":N[,"first":B,"mode":M,"chunk":S]}    StartSnapRecording
//   {"op":"snap_stop","name":N,"discard":B}              StopSnapRecording
//   {"op":"still"}                                       CaptureStillImage
//   {"op":"detect_faces","on":B}                          SetAlwaysDetectFacePresence
// stdout, one JSON object a line:
//   {"out":"msg","kind":K,"data":"<base64>","index":N}   SendVoipMsg
//   {"out":"event","peer":P,"event":E,"call":ID}         SessionEvent
//   {"out":"missed","peer":P,"call":ID,"timestamp":T}    MissedCall
//   {"out":"snap","name":N,"status":S,"a":A,"b":B,"size":Z}  SnapRecordingStatusChanged;
//       with --snaps DIR the bytes go to DIR/<k>.mp4, k counting the files from 0
//   {"out":"first","size":Z,"width":W,"height":H}        FirstFramePreviewForSnapReady (DIR/first.rgb565)
//   {"out":"still","size":Z,"width":W,"height":H,"data":B}   StillImageReady (B: data was not null)
//   {"out":"mask_load","path":P,"status":S}              MaskLoadStatusChanged
//   {"out":"mask_model","ok":B,"text":T}                 MaskModelInitStatusChanged
//   {"out":"mask_render","ok":B}                         MaskRenderInitStatusChanged
//   {"out":"faces","count":N}                            FaceDetectorResultChanged
//   {"out":"ready"} once the engine runs, {"out":"bad","line":L} for input it refused.
#include <json/value.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "corvane/engine_parts.h"
#include "engine/voip2.h"
#include "null_application.h"
#include "signalling/json_text.h"

namespace {

// A character's position is its six-bit value, which Base64 uses as an index and FromBase64
// recovers by pointer subtraction. The array also holds a terminating NUL, so lookups must cover
// 64 characters and not the array's full size.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into a 24-bit group and cuts it into four six-bit indexes. The single byte 77
// gives n = 77 << 16, whose top indexes are 19 and 16, so the result is "TQ==". With length 0 the
// loop never runs and data is not read.
std::string Base64(const char* data, unsigned length) {
  std::string out;
  for (unsigned i = 0; i < length; i += 3) {
    // The cast to uint8_t comes before the shift because char may be signed, and a byte of 0x80 or
    // more would otherwise spread its sign bits over the whole group.
    uint32_t n = static_cast<uint8_t>(data[i]) << 16;
    if (i + 1 < length) n |= static_cast<uint8_t>(data[i + 1]) << 8;
    if (i + 2 < length) n |= static_cast<uint8_t>(data[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    // A missing second or third byte is written as '=', so the output length is always a multiple
    // of four.
    out += i + 1 < length ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < length ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Decodes up to the first '=' and ignores whatever follows it; leftover bits that do not fill a
// byte are dropped, so text without padding decodes too. A character outside the alphabet, a space
// or line break included, returns false and leaves out with the bytes decoded so far, so callers
// must not use it then.
bool FromBase64(const std::string& text, std::string& out) {
  out.clear();
  uint32_t n = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (at == nullptr) return false;
    // n is never cleared: old bits shift out at the top, and the 0xff mask below picks the current
    // byte. For "TQ", 19 * 64 + 16 = 1232 with 12 bits held; shifting right by the 4 that remain
    // gives 77.
    n = (n << 6) | static_cast<uint32_t>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((n >> bits) & 0xff);
    }
  }
  return true;
}

// Receives the engine's callbacks and turns each one overridden here into a JSON line through
// Print. The engine is given references to this object, so it has to outlive the engine.
class Application : public voip2::NullApplication {
 public:
  void SendVoipMsg(const char*, voip2::VoipOutgoingMsg type, const char* data, unsigned length,
                   unsigned msgIndex) override {
    Json::Value line;
    line["out"] = "msg";
    line["kind"] = static_cast<int>(type);
    // Null data is encoded with length 0, so the pointer is not read and the line carries an empty
    // string.
    line["data"] = Base64(data, data ? length : 0);
    line["index"] = msgIndex;
    Print(line);
  }
  void SessionEvent(const char*, const char* peer, const char* callId, voip2::SessionEvent event) override {
    Json::Value line;
    line["out"] = "event";
    line["peer"] = peer ? peer : "";
    line["call"] = callId ? callId : "";
    line["event"] = static_cast<int>(event);
    Print(line);
  }
  void MissedCall(const char*, const char* peer, const char* callId, unsigned timestamp) override {
    Json::Value line;
    line["out"] = "missed";
    line["peer"] = peer ? peer : "";
    line["call"] = callId ? callId : "";
    line["timestamp"] = timestamp;
    Print(line);
  }

  // Collects the recording's chunks into numbered files. A call with data appends to the current
  // file, and a call with null data ends it by moving files_ on. Chunks of 1000 and 500 bytes
  // followed by a null one leave 1500 bytes in 0.mp4, and the next chunk starts 1.mp4. Without a
  // snaps folder nothing is written or counted, but the JSON line is still printed.
  void SnapRecordingStatusChanged(const char* name, voip2::SnapRecordingStatus status, unsigned a, unsigned b,
                                  const char* data, unsigned size) override {
    if (!snaps_.empty() && status == voip2::SnapRecording_Data) {
      const std::string file = snaps_ + "/" + std::to_string(files_) + ".mp4";
      // Append mode is what joins the chunks, since the file is opened and closed again for each
      // one. It also means that a numbered file already in the folder is extended, not replaced.
      if (FILE* f = std::fopen(file.c_str(), "ab")) {
        if (data && size) std::fwrite(data, 1, size, f);
        std::fclose(f);
      }
      if (!data) ++files_;
    }
    Json::Value line;
    line["out"] = "snap";
    line["name"] = name ? name : "";
    line["status"] = static_cast<int>(status);
    line["a"] = a;
    line["b"] = b;
    line["size"] = data ? size : 0;
    Print(line);
  }
  // Opens with "wb", so a later preview replaces the earlier one and the folder holds only the
  // last.
  void FirstFramePreviewForSnapReady(const char* data, unsigned size, unsigned width, unsigned height) override {
    if (!snaps_.empty() && data)
      if (FILE* f = std::fopen((snaps_ + "/first.rgb565").c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
      }
    Json::Value line;
    line["out"] = "first";
    line["size"] = data ? size : 0;
    line["width"] = width;
    line["height"] = height;
    Print(line);
  }
  void StillImageReady(const char* data, unsigned size, unsigned width, unsigned height) override {
    Json::Value line;
    line["out"] = "still";
    // The size is printed as the engine gave it, even with null data; the separate data flag tells
    // the two cases apart.
    line["size"] = size;
    line["width"] = width;
    line["height"] = height;
    line["data"] = data != nullptr;
    Print(line);
  }
  void MaskLoadStatusChanged(const char* path, voip2::MaskLoadStatus status) override {
    Json::Value line;
    line["out"] = "mask_load";
    line["path"] = path ? path : "";
    line["status"] = static_cast<int>(status);
    Print(line);
  }
  // Call this before the engine exists: the callbacks read snaps_ without taking the lock. An
  // empty folder turns file output off.
  void SetSnapFolder(const std::string& folder) { snaps_ = folder; }
  void MaskModelInitStatusChanged(bool ok, const char* text) override {
    Json::Value line;
    line["out"] = "mask_model";
    line["ok"] = ok;
    line["text"] = text ? text : "";
    Print(line);
  }
  void MaskRenderInitStatusChanged(bool ok) override {
    Json::Value line;
    line["out"] = "mask_render";
    line["ok"] = ok;
    Print(line);
  }
  void FaceDetectorResultChanged(unsigned faces) override {
    Json::Value line;
    line["out"] = "faces";
    line["count"] = faces;
    Print(line);
  }

  // Called from the engine's callbacks and from main's input loop, so the lock covers both the
  // write and the flush and keeps lines whole. The flush matters because stdout is block buffered
  // on a pipe, and a script waiting for a reply would otherwise not see it.
  void Print(const Json::Value& line) {
    std::lock_guard<std::mutex> hold(lock_);
    std::fputs(voip2::WriteCompactJson(line).c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex lock_;
  std::string snaps_;
  unsigned files_ = 0;  // the signal thread's
};

// Runs one input line; false for a line it cannot use.
bool Run(voip2::Voip2& engine, const Json::Value& in) {
  // The object test has to come first, as looking up a key is only valid on an object or null. On
  // a const Value a missing key reads as null, so the type tests below treat an absent field and
  // one of the wrong type alike.
  if (!in.isObject() || !in["op"].isString()) return false;
  const std::string op = in["op"].asString();
  const std::string peer = in["peer"].isString() ? in["peer"].asString() : "";
  if (op == "msg" || op == "push") {
    std::string bytes;
    // Both message ops need decodable data, and the line is refused before the engine is called.
    if (!in["data"].isString() || !FromBase64(in["data"].asString(), bytes)) return false;
    if (op == "push") {
      engine.ReadVoipPush(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
      return true;
    }
    if (!in["kind"].isInt()) return false;
    const std::string text = in["text"].isString() ? in["text"].asString() : "";
    // A missing text reaches the engine as nullptr, while "text":"" arrives as an empty string.
    // The local string keeps the characters alive during the call.
    engine.ReadVoipMsg(static_cast<voip2::VoipIncomingMsg>(in["kind"].asInt()), bytes.data(),
                       static_cast<unsigned>(bytes.size()), in["text"].isString() ? text.c_str() : nullptr);
  } else if (op == "ack") {
    if (!in["index"].isUInt()) return false;
    // Delivery is assumed unless the line says otherwise: {"op":"ack","index":3} acknowledges
    // message 3 as delivered.
    engine.ReadVoipAck(in["index"].asUInt(), in["delivered"].isBool() ? in["delivered"].asBool() : true);
  } else if (op == "call") {
    // Outgoing video is switched off before the call starts; the accept op leaves that setting
    // alone.
    engine.EnableOutgoingVideo(false);
    engine.CallStart(peer.c_str());
  } else if (op == "accept") {
    engine.CallAccept(peer.c_str());
  } else if (op == "decline") {
    // Flags in this function that default to false are read this way: only a JSON true counts, and
    // 1 or "true" is taken as false without the line being refused.
    engine.CallDecline(peer.c_str(), in["busy"].isBool() && in["busy"].asBool());
  } else if (op == "stop") {
    engine.CallStop();
  } else if (op == "camera") {
    engine.SetDevice(voip2::VideoCapturing, in["uid"].isString() ? in["uid"].asCString() : "");
  } else if (op == "mask_engine" || op == "mask") {
    // The two mask ops differ only in the key they read and the method they call. Neither has a
    // default, so a missing key refuses the line.
    const char* key = op == "mask" ? "path" : "folder";
    if (!in[key].isString()) return false;
    const std::string text = in[key].asString();
    if (op == "mask")
      engine.LoadMask(text.c_str());
    else
      engine.InitMaskEngine(text.c_str());
  } else if (op == "snap") {
    if (!in["name"].isString()) return false;
    // Only the name is required; a missing mode or chunk is passed as 0.
    engine.StartSnapRecording(in["name"].asCString(), in["first"].isBool() && in["first"].asBool(),
                              static_cast<voip::VoipSnapMode>(in["mode"].isInt() ? in["mode"].asInt() : 0),
                              in["chunk"].isInt() ? in["chunk"].asInt() : 0);
  } else if (op == "snap_stop") {
    engine.StopSnapRecording(in["name"].isString() ? in["name"].asCString() : "",
                             in["discard"].isBool() && in["discard"].asBool());
  } else if (op == "still") {
    engine.CaptureStillImage();
  } else if (op == "detect_faces") {
    engine.SetAlwaysDetectFacePresence(in["on"].isBool() && in["on"].asBool());
  } else {
    return false;
  }
  // True means that the line was usable and was handed on, not that the operation succeeded;
  // results show up as lines from Application's callbacks.
  return true;
}

}  // namespace

const char kUsage[] =
    "usage: engine_driver --account A --type T --data DIR [--mic IN.wav] [--speaker OUT.wav] [--snaps DIR]\n";

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string account, data, mic, speaker, snaps;
  int type = voip2::AccountType_Native;
  // Options are read strictly in pairs. An option at the end without its value is not looked at,
  // so a closing "--data" leaves data empty and the check after the loop prints the usage.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--account")
      account = argv[i + 1];
    else if (a == "--type")
      type = std::atoi(argv[i + 1]);
    else if (a == "--data")
      data = argv[i + 1];
    else if (a == "--mic")
      mic = argv[i + 1];
    else if (a == "--speaker")
      speaker = argv[i + 1];
    else if (a == "--snaps")
      snaps = argv[i + 1];
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (account.empty() || data.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // The product's own parts, as the plug-in hands them to its engine.
  voip::SetEngineParts(&corvane::ProductEngineParts());
  // Declared before the engine is created and destroyed after it, as the engine calls back into
  // it.
  Application app;
  app.SetSnapFolder(snaps);
  voip2::CreatePrms prms;
  prms.useFileDevices = true;
  prms.micInputFile = mic;
  prms.playoutRecordFile = speaker;
  voip2::Voip2* engine = voip2::Voip2::CreateVoip2(app, app, "engine_driver", data.c_str(), "", nullptr, nullptr,
                                                   &prms);
  // Creation and initialisation can fail separately, so only an engine that was created is
  // destroyed on the way out.
  if (!engine || !engine->Init(false, &prms)) {
    std::fprintf(stderr, "the engine did not start\n");
    if (engine) voip2::Voip2::DestroyVoip2(engine);
    return 1;
  }
  engine->SetAccount(account.c_str(), static_cast<voip2::AccountType>(type));
  engine->StartSignaling();
  engine->EnableOutgoingAudio(true);
  engine->GetDevicesNumber(voip2::AudioRecording);  // returns once the calls above have run
  Json::Value ready;
  ready["out"] = "ready";
  app.Print(ready);

  std::string line;
  while (std::getline(std::cin, line)) {
    Json::Value in;
    // Quit is handled here because it has to end the loop; the end of stdin leads to the same
    // teardown. Text that does not parse is not reported here but goes on to Run.
    if (voip2::ParseJson(line.data(), line.data() + line.size(), &in) && in["op"] == "quit") break;
    if (!Run(*engine, in)) {
      Json::Value bad;
      bad["out"] = "bad";
      // The raw text is echoed, so the script can tell which of its lines was refused.
      bad["line"] = line;
      app.Print(bad);
    }
  }
  // Runs while app is still alive, so callbacks made during the teardown reach a valid object.
  voip2::Voip2::DestroyVoip2(engine);
  return 0;
}
