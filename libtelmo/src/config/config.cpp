/*
 * Applies a JSON text to registered configuration fields. Each member of the top-level object is
 * looked up by key and handed to its field, whose type-specific update either takes the value or
 * refuses it and keeps the old one. One shared Config holds the fields for the process.
 */
#include "config/config.h"

#include <json/json.h>

#include <memory>

namespace config {

// Only the pointer is stored, so the field must outlive every later update of the container.
void IConfigContainer::RegisterConfigField(const std::string& key, IConfigField* field) {
  fields_[key] = field;
}

bool IConfigContainer::UpdateFieldsFromJSON(const std::string& text) {
  if (text.empty())
    return true;

  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
      return false;
  } catch (const Json::Exception&) {
    // Nesting deeper than the reader's limit is reported by an exception.
    return false;
  }

  if (root.isNull())
    return true;
  // An array or a scalar at the top level is a malformed configuration, not an
  // empty one: refuse it whole rather than guess which fields it meant.
  if (!root.isObject())
    return false;

  bool result = true;
  for (auto it = root.begin(); it != root.end(); ++it) {
    auto field = fields_.find(it.name());
    if (field == fields_.end()) {
      result = false;
      continue;
    }
    // The update stands before `&& result` so that it runs even after an earlier member has
    // failed; the other way round, one bad key would block all later ones.
    result = field->second->update(*it) && result;
  }
  return result;
}

template <>
bool ConfigField<bool>::update(const Json::Value& value) {
  if (!value.isBool())
    return false;
  value_ = value.asBool();
  return true;
}

template <>
bool ConfigField<int>::update(const Json::Value& value) {
  // jsoncpp counts null as convertible to a number, so without the explicit test a null would
  // overwrite the default with 0.
  if (value.isNull() || !value.isConvertibleTo(Json::intValue))
    return false;
  value_ = value.asInt();
  return true;
}

template <>
bool ConfigField<unsigned int>::update(const Json::Value& value) {
  if (value.isNull() || !value.isConvertibleTo(Json::uintValue))
    return false;
  value_ = value.asUInt();
  return true;
}

template <>
bool ConfigField<double>::update(const Json::Value& value) {
  if (value.isNull() || !value.isConvertibleTo(Json::realValue))
    return false;
  value_ = value.asDouble();
  return true;
}

template <>
bool ConfigField<std::string>::update(const Json::Value& value) {
  if (value.isNull() || !value.isConvertibleTo(Json::stringValue))
    return false;
  value_ = value.asString();
  return true;
}

Config::Config() = default;

// The instance is built on the first call, and the language makes that initialisation happen once
// even with several threads.
Config* current() {
  static Config instance;
  return &instance;
}

}  // namespace config
