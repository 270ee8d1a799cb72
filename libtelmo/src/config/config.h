// The engine's process-wide configuration: typed keys with defaults,
// optionally updated once from the configuration JSON given at engine creation.
#pragma once

#include <map>
#include <string>

namespace Json {
class Value;
}

namespace config {

class IConfigField {
 public:
  virtual ~IConfigField() = default;
  // Returns whether the value was taken; a refused value leaves the field as it was.
  virtual bool update(const Json::Value& value) = 0;
};

class IConfigContainer {
 public:
  IConfigContainer() = default;
  IConfigContainer(const IConfigContainer&) = delete;
  IConfigContainer& operator=(const IConfigContainer&) = delete;
  virtual ~IConfigContainer() = default;

  // A key registered twice keeps the later field.
  void RegisterConfigField(const std::string& key, IConfigField* field);

  // True when every member of the top-level object was a known key with an
  // acceptable value. Members that are acceptable are applied even when others
  // are not; a text that is not JSON, or whose top level is not an object (or
  // null), changes nothing.
  bool UpdateFieldsFromJSON(const std::string& text);

 private:
  std::map<std::string, IConfigField*> fields_;  // not owned: members of the derived class
};

template <typename T>
class ConfigField : public IConfigField {
 public:
  ConfigField(const std::string& key, const T& defaultValue, IConfigContainer& container)
      : value_(defaultValue) {
    container.RegisterConfigField(key, this);
  }

  bool update(const Json::Value& value) override;

  const T& value() const { return value_; }
  operator const T&() const { return value_; }
  void set(const T& value) { value_ = value; }

 private:
  T value_;
};

// Booleans are taken only from JSON booleans; the other types take any value
// jsoncpp can convert to them, never a null.
template <> bool ConfigField<bool>::update(const Json::Value& value);
template <> bool ConfigField<int>::update(const Json::Value& value);
template <> bool ConfigField<unsigned int>::update(const Json::Value& value);
template <> bool ConfigField<double>::update(const Json::Value& value);
template <> bool ConfigField<std::string>::update(const Json::Value& value);

class Config : public IConfigContainer {
 public:
  Config();

  // Registered in this order; the keys are the configuration JSON's names.
  ConfigField<bool> cameraVideoEnableHwc{"android.camera.video.enable_hwc", false, *this};
  ConfigField<std::string> videoForceCodec{"video.force_codec", "", *this};
  ConfigField<std::string> audioForceCodec{"audio.force_codec", "", *this};
  ConfigField<std::string> audioMicInputFile{"audio.mic_input_file", "", *this};
  ConfigField<std::string> audioSpkInputFile{"audio.spk_input_file", "", *this};
  ConfigField<std::string> audioApmOutFile{"audio.apm_out_file", "", *this};
  ConfigField<int> audioForceAecMode{"audio.force_aec_mode", -1, *this};
  ConfigField<unsigned int> callAllocTimeoutCount{"call.alloc_timeout_count", 4u, *this};
  ConfigField<unsigned int> callAllocTimeoutSec{"call.alloc_timeout_sec", 5u, *this};
  ConfigField<unsigned int> callAcceptTimeoutSec{"call.accept_timeout_sec", 60u, *this};
  ConfigField<unsigned int> callFirstConnectTimeoutSec{"call.first_connect_timeout_sec", 45u, *this};
  ConfigField<unsigned int> callReconnectTimeoutSec{"call.reconnect_timeout_sec", 30u, *this};
  // Suffix that marks a group-chat peer id; must begin with '@'. Empty: the
  // messenger has no group-chat calls.
  ConfigField<std::string> callGroupChatSuffix{"call.group_chat_suffix", "", *this};
};

// The one configuration of the process, built on first use; never null.
Config* current();

}  // namespace config
