/*
 * Connects the voip engine to the page and the process environment. The constructor creates the
 * engine with this object as both its connection and its observer, starts signalling, applies the
 * fixed options and then the optional mask settings. From then on engine callbacks are logged, and
 * those the page can use become JSON objects whose "command" names the event. These all leave
 * through toPage, which stops standard exceptions from reaching the engine. The destructor
 * destroys the engine while the page sender still exists.
 */
#include "corvane/voip_wrapper.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "Rudi3R/Container/MemoryBudget.h"
#include "corvane/log.h"

const char kClientBuild[] = "ZLX_PP_build_10";
const char kStatisticsHostVariable[] = "CORVANE_STAT_HOST";
// The engine configuration as JSON (e.g. {"video.force_codec":"VP8"}): a
// setting of the process, never of the page.
const char kEngineConfigVariable[] = "CORVANE_ENGINE_CONFIG";
// The page has no mask command: the mask engine's data folder and the mask
// to load (a mask.json) are settings of the process, empty by default.
const char kMaskEngineVariable[] = "CORVANE_MASK_ENGINE";
const char kMaskVariable[] = "CORVANE_MASK";
// What one mask may hold (scripts, resources, render targets, decoded
// images), in MiB; 256 when unset.
const char kMaskMemoryVariable[] = "CORVANE_MASK_MEMORY_MIB";
// Larger than any machine the plug-in runs on, and far from overflowing bytes.
const unsigned long long kMaxMaskMemoryMiB = 1ull << 30;

namespace {

// The engine may hand over null texts; the page gets the empty text then.
const char* text(const char* s) { return s ? s : ""; }

// The page receives device types as the engine's enum numbers, though its own commands name them
// by text. Renumbering the enum would therefore change the messages.
int32_t deviceNumber(voip2::DeviceType type) { return static_cast<int32_t>(type); }

// A whole number of MiB from 1 up; anything else keeps the default.
void applyMaskMemorySetting() {
  const char* value = std::getenv(kMaskMemoryVariable);
  if (!value || !*value) return;
  char* end = nullptr;
  unsigned long long mib = std::strtoull(value, &end, 10);
  // *end catches trailing text, as in "512M", and text without digits. The sign needs its own test
  // because strtoull negates instead of failing: "-18446744073709551615" would come out as 1. A
  // number too large for the type becomes the maximum value and fails the upper limit.
  if (*end || !mib || mib > kMaxMaskMemoryMiB || *value == '-') {
    CV_ERR("%s=%s is not a number of MiB; masks keep %llu MiB\n", kMaskMemoryVariable, CvText(value).c_str(),
           Rudi3R::GetDefaultMemoryBudget() >> 20);
    return;
  }
  // MiB to bytes: 512 becomes 536870912. The upper limit of 2^30 MiB gives 2^50 bytes, so the
  // shift cannot overflow 64 bits.
  Rudi3R::SetDefaultMemoryBudget(mib << 20);
}

}  // namespace

// The sender is stored before the engine is created, because the engine receives this object as
// its observer and a callback needs toPage_ to be in place.
VoipWrapper::VoipWrapper(std::string& dataFolder, PageSender toPage) : toPage_(std::move(toPage)) {
  CV_OUT("VoipWrapper init\n");
  const char* statisticsHost = std::getenv(kStatisticsHostVariable);
  // A variable set to the empty text counts as unset, so the engine sees null in both cases; the
  // engine configuration below is treated alike.
  if (statisticsHost && !*statisticsHost) statisticsHost = nullptr;
  const char* engineConfig = std::getenv(kEngineConfigVariable);
  if (engineConfig && !*engineConfig) engineConfig = nullptr;
  engine_ = voip2::Voip2::CreateVoip2(*this, *this, kClientBuild, dataFolder.c_str(), statisticsHost, nullptr,
                                      engineConfig, nullptr);
  if (!engine_) {
    // Without an engine the page commands and windows still answer; they
    // only report that there is nothing to drive.
    CV_ERR("no voip engine: data folder '%s' is missing or cannot be made\n", CvText(dataFolder).c_str());
    return;
  }
  // On failure engine_ stays set though signalling never starts, so the destructor still destroys
  // the engine.
  if (!engine_->Init(false, nullptr)) {
    CV_ERR("Failed to initialize voip\n");
    return;
  }
  engine_->StartSignaling();
  engine_->DisableAutomaticSpeakerphoneModeChange();
  engine_->DisableVideoShutdownOnLowBandwidth();
  engine_->DisableIceConfigurationRequest();
  engine_->EnableOutgoingAudio(true);
  engine_->EnableTrafficMark(true);
  // Comes before the mask engine and the mask, so that the configured budget is already the
  // default when they start.
  applyMaskMemorySetting();
  const char* maskEngine = std::getenv(kMaskEngineVariable);
  const char* mask = std::getenv(kMaskVariable);
  // The two mask settings are tested separately; the mask engine goes first because the mask is
  // meant to be loaded into it.
  if (maskEngine && *maskEngine) engine_->InitMaskEngine(maskEngine);
  if (mask && *mask) engine_->LoadMask(mask);
  CV_OUT("successfully initialized Voip2 instance. path: %s\n", CvText(dataFolder).c_str());
}

// Destroys the engine in the body, before the members go, so a callback made during the shutdown
// still finds toPage_. Nothing is done when the engine could not be created.
VoipWrapper::~VoipWrapper() {
  if (!engine_) return;
  voip2::Voip2::DestroyVoip2(engine_);
  engine_ = nullptr;
  CV_OUT("voip destroyed\n");
}

// The json library checks UTF-8 when a message is serialised, not when it is built, so bad text
// from the engine shows up inside this try. The message must be an object: value() in the handler
// throws on other kinds, and that exception would escape.
void VoipWrapper::toPage(const json& message) {
  try {
    toPage_(message);
  } catch (const std::exception& e) {
    CV_ERR("page message %s dropped: %s\n", CvText(message.value("command", "")).c_str(), CvText(e.what()).c_str());
  }
}

void VoipWrapper::SendVoipMsg(const char* account, voip2::VoipOutgoingMsg type, const char* data, unsigned length,
                              unsigned msgIndex) {
  CV_OUT("[VoipConnection] SendVoipMsg\n");
  // The data is copied by length, not up to a zero byte, so a zero inside it is kept. Null data
  // becomes the empty text whatever the length says.
  toPage({{"command", "voip_data"},
          {"from", text(account)},
          {"data", data ? std::string(data, length) : std::string()},
          {"msg_idx", msgIndex},
          {"voipOutgoingMsg", static_cast<int32_t>(type)}});
}

void VoipWrapper::setVoipDevice_DONOTUSE() {
  if (!engine_) return;
  // Goes through the three kinds independently: one without a device 0 is skipped and keeps its
  // current choice. GetDevice fills both buffers, but only the uid is needed to select.
  for (voip2::DeviceType type : {voip2::VideoCapturing, voip2::AudioRecording, voip2::AudioPlayback}) {
    char name[512] = {};
    char uid[512] = {};
    if (!engine_->GetDevice(type, 0, name, uid)) continue;
    uid[sizeof uid - 1] = '\0';
    engine_->SetDevice(type, uid);
  }
}

void VoipWrapper::DeviceListChanged(voip2::DeviceType type) {
  CV_OUT("[VoipObserver] DeviceListChanged, deviceType=%u\n", static_cast<unsigned>(type));
  // Tells the page only which kind changed. The new list is not included; the page can fetch it
  // with "voip_enumDevices".
  toPage({{"command", "device_list_changed"}, {"device_type", deviceNumber(type)}});
}

void VoipWrapper::DeviceStatusChanged(voip2::DeviceType type, const char* uid, voip2::DeviceStatus status) {
  CV_OUT("[VoipObserver] DeviceStatusChanged, deviceType=%d, uid=%s, deviceStatus=%d\n", deviceNumber(type),
         CvText(uid).c_str(), static_cast<int>(status));
  toPage({{"command", "device_status_changed"},
          {"device_type", deviceNumber(type)},
          {"uid", text(uid)},
          {"device_status", static_cast<int32_t>(status)}});
}

void VoipWrapper::AudioDeviceVolumeChanged(voip2::DeviceType type, float volume) {
  CV_OUT("[VoipObserver] AudioDeviceVolumeChanged, deviceType=%d, volume=%f\n", deviceNumber(type), volume);
  toPage({{"command", "audio_device_volume_changed"}, {"device_type", deviceNumber(type)}, {"volume", volume}});
}

void VoipWrapper::AudioDeviceMuteChanged(voip2::DeviceType type, bool mute) {
  CV_OUT("[VoipObserver] AudioDeviceMuteChanged, deviceType=%d, mute=%d\n", deviceNumber(type), mute);
  toPage({{"command", "audio_device_mute_changed"}, {"device_type", deviceNumber(type)}, {"mute", mute}});
}

void VoipWrapper::AudioDeviceSpeakerphoneChanged(bool on) {
  CV_OUT("[VoipObserver] AudioDeviceSpeakerphoneChanged, speakerphoneOn=%d\n", on);
  toPage({{"command", "audio_device_speakerphone_changed"}, {"speakerphone_on", on}});
}

// The capability itself is not forwarded; the page learns only which camera it concerns.
void VoipWrapper::VideoDeviceCapabilityChanged(const char* uid, voip2::VideoDeviceCapability) {
  CV_OUT("[VoipObserver] VideoDeviceCapabilityChanged, camera_uid=%s\n", CvText(uid).c_str());
  toPage({{"command", "video_device_capability_changed"}, {"uid", text(uid)}});
}

// Logged only, as are the button, frame size, video stream, GSM and bandwidth callbacks below: the
// page gets no message for them.
void VoipWrapper::RenderMouseTap(const char*, void*, voip2::MouseTap, voip2::ViewArea) {
  CV_OUT("[VoipObserver] RenderMouseTap\n");
}

void VoipWrapper::ButtonPressed(const char*, void*, voip::ButtonType) { CV_OUT("[VoipObserver] ButtonPressed\n"); }

void VoipWrapper::MissedCall(const char* account, const char* peer, const char* callId, unsigned timestamp) {
  CV_OUT("[VoipObserver] MissedCall, account_uid=%s, user_id=%s, call_id=%s, timestamp=%u\n", CvText(account).c_str(),
         CvText(peer).c_str(), CvText(callId).c_str(), timestamp);
  toPage({{"command", "missed_call"},
          {"account_uid", text(account)},
          {"user_id", text(peer)},
          {"call_id", text(callId)},
          {"timestamp", timestamp}});
}

// Unlike MissedCall, this message carries no call id, so the page can match the event only by
// account and peer.
void VoipWrapper::SessionEvent(const char* account, const char* peer, const char*, voip2::SessionEvent event) {
  CV_OUT("[VoipObserver] SessionEvent: account_uid=%s, user_id=%s, sessionEvent=%u\n", CvText(account).c_str(), CvText(peer).c_str(),
         static_cast<unsigned>(event));
  toPage({{"command", "voip_sessionEvent"},
          {"account_uid", text(account)},
          {"user_id", text(peer)},
          {"session_event", static_cast<uint32_t>(event)}});
}

void VoipWrapper::FrameSizeChanged(void*, float) { CV_OUT("[VoipObserver] FrameSizeChanged\n"); }

void VoipWrapper::VideoStreamChanged(const char*, void*, bool) { CV_OUT("[VoipObserver] VideoStreamChanged\n"); }

void VoipWrapper::InterruptByGsmCall(bool) { CV_OUT("[VoipObserver] InterruptByGsmCall\n"); }

void VoipWrapper::MinimalBandwidthMode_StateChanged(bool) {
  CV_OUT("[VoipObserver] MinimalBandwidthMode_StateChanged\n");
}

// The page asks for no mask, still-image or snap-recording work, so their
// reports have nowhere to go.
void VoipWrapper::StillImageReady(const char*, unsigned, unsigned, unsigned) {}
void VoipWrapper::SnapRecordingStatusChanged(const char*, voip2::SnapRecordingStatus, unsigned, unsigned, const char*,
                                             unsigned) {}
void VoipWrapper::FirstFramePreviewForSnapReady(const char*, unsigned, unsigned, unsigned) {}
void VoipWrapper::MaskModelInitStatusChanged(bool, const char*) {}
void VoipWrapper::MaskRenderInitStatusChanged(bool) {}
void VoipWrapper::MaskLoadStatusChanged(const char*, voip2::MaskLoadStatus) {}
void VoipWrapper::FaceDetectorResultChanged(unsigned) {}
