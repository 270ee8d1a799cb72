// Drives the engine the way the plug-in does, on the product's own parts,
// and prints what it sees: creation, the configuration fields, and (with
// --interactive) Init, StartSignaling and destruction on command from stdin,
// so a script can watch the engine's threads in /proc between the steps.
//
//   engine_smoke --build B --data DIR [--host H] [--config JSON] [--interactive]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "config/config.h"
#include "null_application.h"
#include "engine/voip2.h"

namespace {

// One object of this type is passed as both application arguments of CreateVoip2, so the base has
// to satisfy either parameter. Nothing is overridden, and callbacks end in NullApplication.
class Application : public voip2::NullApplication {};

// Strings are printed inside quotes so that an empty setting still shows as "" in the output. The
// numeric formats follow the stored types, %u for the counts and timeouts and %d for
// audio.force_aec_mode.
void PrintConfig(const config::Config& c) {
  std::printf("android.camera.video.enable_hwc = %s\n", c.cameraVideoEnableHwc.value() ? "true" : "false");
  std::printf("video.force_codec = \"%s\"\n", c.videoForceCodec.value().c_str());
  std::printf("audio.force_codec = \"%s\"\n", c.audioForceCodec.value().c_str());
  std::printf("audio.mic_input_file = \"%s\"\n", c.audioMicInputFile.value().c_str());
  std::printf("audio.spk_input_file = \"%s\"\n", c.audioSpkInputFile.value().c_str());
  std::printf("audio.apm_out_file = \"%s\"\n", c.audioApmOutFile.value().c_str());
  std::printf("audio.force_aec_mode = %d\n", c.audioForceAecMode.value());
  std::printf("call.alloc_timeout_count = %u\n", c.callAllocTimeoutCount.value());
  std::printf("call.alloc_timeout_sec = %u\n", c.callAllocTimeoutSec.value());
  std::printf("call.accept_timeout_sec = %u\n", c.callAcceptTimeoutSec.value());
  std::printf("call.first_connect_timeout_sec = %u\n", c.callFirstConnectTimeoutSec.value());
  std::printf("call.reconnect_timeout_sec = %u\n", c.callReconnectTimeoutSec.value());
}

}  // namespace

int main(int argc, char** argv) {
  const char* build = nullptr;
  const char* data = nullptr;
  const char* host = nullptr;
  const char* json = nullptr;
  bool interactive = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--interactive") {
      interactive = true;
      continue;
    }
    // This runs before the name is looked at, because the options below take their value with ++i.
    // An unknown word in last place is therefore reported as missing its value; the exit code is 2
    // either way.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "missing value after %s\n", a.c_str());
      return 2;
    }
    if (a == "--build")
      build = argv[++i];
    else if (a == "--data")
      data = argv[++i];
    else if (a == "--host")
      host = argv[++i];
    else if (a == "--config")
      json = argv[++i];
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }

  Application app;
  // Options left out stay nullptr and are passed on as such, so the engine decides whether a
  // missing --build or --data means no engine. app has to outlive the engine.
  voip2::Voip2* engine = voip2::Voip2::CreateVoip2(app, app, build, data, host, nullptr, json, nullptr);
  if (!engine) {
    std::printf("no engine\n");
    return 1;
  }
  std::printf("engine created\n");
  // The build and the folder differ from the usual first call, so an equal pointer shows that the
  // running engine was handed back.
  voip2::Voip2* again =
      voip2::Voip2::CreateVoip2(app, app, "other", "/nonexistent/other", nullptr, nullptr, "{}", nullptr);
  std::printf("second create: %s\n", again == engine ? "same engine" : "different engine");
  if (json) {
    // The engine ignores the answer; show it from a scratch configuration.
    config::Config probe;
    std::printf("config accepted: %s\n", probe.UpdateFieldsFromJSON(json) ? "true" : "false");
  }
  PrintConfig(*config::current());
  // Stdout is block-buffered on a pipe. Without this flush, and the one after each command, a
  // script would wait for text still held in the buffer.
  std::fflush(stdout);

  if (interactive) {
    std::printf("ready %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    std::string command;
    while (std::getline(std::cin, command)) {
      if (command == "init") {
        std::printf("init %s\n", engine && engine->Init(false, nullptr) ? "true" : "false");
      } else if (!engine && (command == "signal" || command == "destroy")) {
        std::printf("no engine\n");
      } else if (command == "signal") {
        engine->StartSignaling();
        engine->GetDevicesNumber(voip2::AudioRecording);  // returns once StartSignaling has run
        std::printf("signaling\n");
      } else if (command == "destroy") {
        voip2::Voip2::DestroyVoip2(engine);
        // Clearing the pointer makes later commands answer "no engine" or "init false", and keeps
        // the cleanup after the loop from destroying the engine twice.
        engine = nullptr;
        std::printf("destroyed\n");
      } else if (command == "quit") {
        break;
      } else {
        std::printf("unknown command\n");
      }
      std::fflush(stdout);
    }
  }
  // The engine is still alive here after quit, at end of input, or in a run without --interactive.
  if (engine)
    voip2::Voip2::DestroyVoip2(engine);
  return 0;
}
