#include "corvane/nacl_bridge.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "corvane/log.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/var.h"

namespace {

constexpr int32_t kMaxSeq = 65536;
// Page commands are a few levels deep. Much deeper text is refused before
// parsing: the JSON writer recurses once per level, so a page could
// otherwise exhaust the stack when a reply is logged.
constexpr int kMaxNesting = 128;

// Throws when arrays and objects nest deeper than kMaxNesting.
void checkNesting(const std::string& text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) throw std::length_error("nesting deeper than " + std::to_string(kMaxNesting));
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// An envelope's type and number: JSON numbers with the fraction cut off.
// Numbers that do not fit 32 bits are refused rather than converted, since
// that conversion is undefined for doubles such as 1e300.
int32_t envelopeInt(const json& v) {
  if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()))
      throw std::out_of_range("envelope number out of range: " + v.dump());
    return static_cast<int32_t>(d);
  }
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      throw std::out_of_range("envelope number out of range: " + v.dump());
    return static_cast<int32_t>(v.get<uint64_t>());
  }
  // Throws the JSON library's own type error for anything but a number.
  int64_t i = v.get<int64_t>();
  if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
    throw std::out_of_range("envelope number out of range: " + v.dump());
  return static_cast<int32_t>(i);
}

}  // namespace

NaclBridge::NaclBridge() = default;

NaclBridge::~NaclBridge() = default;

void NaclBridge::setListener(NaclBridgeListener* listener) { listener_ = listener; }

void NaclBridge::unsetListener() { listener_ = nullptr; }

void NaclBridge::setPPInstance(pp::Instance* instance) {
  std::lock_guard<std::mutex> guard(queueLock_);
  instance_ = instance;
  if (!instance_) return;
  while (!queue_.empty()) {
    post(queue_.front());
    queue_.pop_front();
  }
}

void NaclBridge::unsetPPInstance() {
  std::lock_guard<std::mutex> guard(queueLock_);
  instance_ = nullptr;
}

void NaclBridge::handleMessage(const pp::Var& message) {
  if (!message.is_string()) {
    CV_ERR("message is expected to be string\n");
    return;
  }
  if (!listener_) {
    CV_ERR("message received but no listener set\n");
    return;
  }
  const std::string text = message.AsString();
  std::fprintf(stdout, "%s\n", CvText(text).c_str());

  int32_t type = 0;
  int32_t seq = 0;
  std::string payloadText;
  try {
    checkNesting(text);
    json envelope = json::parse(text);
    type = envelopeInt(envelope.at(0));
    seq = envelopeInt(envelope.at(1));
    payloadText = envelope.at(2).get<std::string>();
  } catch (const std::exception& e) {
    CV_ERR("json payload parser error: %s\n", CvText(e.what()).c_str());
    return;
  }

  json data;
  try {
    checkNesting(payloadText);
    data = json::parse(payloadText);
  } catch (const std::exception& e) {
    CV_ERR("json data parse error: %s\n", CvText(e.what()).c_str());
    return;
  }
  if (!data.is_object()) {
    CV_ERR("data is expected to be object\n");
    return;
  }

  switch (type) {
    case NaclBridgeCall:
      listener_->onNaclBridgeMessage(data, false, std::function<void(json&)>());
      break;
    case NaclBridgeCallAndWait:
      listener_->onNaclBridgeMessage(data, true, [this, seq](json& value) { _dispatch(value, seq, NaclBridgeReply); });
      break;
    case NaclBridgeReply:
      listener_->onNaclBridgeReply(data, seq);
      break;
    default:
      CV_ERR("unknown payload type %d\n", type);
      break;
  }
}

void NaclBridge::call(const json& payload) { _dispatch(payload, _getNextSeqNumber(), NaclBridgeCall); }

void NaclBridge::callAndWait(const json& payload) { _dispatch(payload, _getNextSeqNumber(), NaclBridgeCallAndWait); }

void NaclBridge::_dispatch(const json& payload, int seq, NaclBridgeCallType type) {
  // Written before the lock: a payload that is not UTF-8 throws here and
  // leaves the queue untouched.
  json envelope = json::array({static_cast<int32_t>(type), seq, payload.dump()});
  std::lock_guard<std::mutex> guard(queueLock_);
  if (instance_)
    post(envelope);
  else
    queue_.push_back(std::move(envelope));
}

int NaclBridge::_getNextSeqNumber() {
  std::lock_guard<std::mutex> guard(seqLock_);
  ++seq_;
  if (seq_ > kMaxSeq) seq_ = 0;
  return seq_;
}

size_t NaclBridge::queuedCount() {
  std::lock_guard<std::mutex> guard(queueLock_);
  return queue_.size();
}

void NaclBridge::post(const json& envelope) { instance_->PostMessage(pp::Var(envelope.dump())); }
