// A plug-in that stands in for the engine's signalling when testing the
// host's messenger: "send" makes it post a "voip_data" the way the engine
// does, and every "voip_data" the page hands it comes back as "received".
#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/module.h"
#include "platform/ppapi/cpp/var.h"

namespace {

class EchoInstance : public pp::Instance {
 public:
  explicit EchoInstance(PP_Instance instance) : pp::Instance(instance) {}

  void HandleMessage(const pp::Var& message) override {
    if (!message.is_string()) return;
    auto envelope = nlohmann::json::parse(message.AsString(), nullptr, false);
    if (!envelope.is_array() || envelope.size() != 3 || !envelope[2].is_string()) return;
    auto command = nlohmann::json::parse(envelope[2].get<std::string>(), nullptr, false);
    if (!command.is_object()) return;
    std::string name = command.value("command", "");
    if (name == "voip_setAccount") {
      account_ = command.value("id", "");
    } else if (name == "send") {
      post({{"command", "voip_data"}, {"from", account_}, {"data", command.value("data", "")}, {"msg_idx", 0},
            {"voipOutgoingMsg", 30}});
    } else if (name == "voip_data") {
      post({{"command", "received"}, {"data", command.value("data", "")}});
    }
  }

 private:
  void post(const nlohmann::json& payload) {
    PostMessage(pp::Var(nlohmann::json::array({0, ++seq_, payload.dump()}).dump()));
  }

  std::string account_;
  std::atomic<int> seq_{0};
};

class EchoModule : public pp::Module {
 public:
  pp::Instance* CreateInstance(PP_Instance instance) override { return new EchoInstance(instance); }
};

}  // namespace

namespace pp {
Module* CreateModule() { return new EchoModule(); }
}  // namespace pp
