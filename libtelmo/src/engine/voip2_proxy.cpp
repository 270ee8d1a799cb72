/*
 * Passes the application's calls on to the onApp... handlers inherited from Voip2Impl, after
 * turning raw pointers into values that own their data. Texts become std::string, byte ranges and
 * vibration patterns become vectors, and pictures are checked and copied into frames, with corner
 * rounding added for avatars. In queries the handler writes its answer through pointers, and the
 * method then returns it or copies it into the application's buffers. The mask catalogue and the
 * call statistics take another path: they are used directly on the calling thread, without a
 * handler.
 */
#include "engine/voip2_proxy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "catalogue/mask_enumerator.h"
#include "services/callstat_services.h"

namespace voip2 {

namespace {

// Texts from the application: a null pointer is taken as the empty text
// everywhere rather than trusted never to happen.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// Hands over pointer and length rather than a C string, so a zero byte inside the text does not
// decide where it ends.
voip::String EngineText(const std::string& s) { return voip::String(s.data(), static_cast<unsigned>(s.size())); }

// Copies as much of the text as fits and always terminates it. With a capacity of 512, a 600-byte
// text is cut to its first 511 bytes plus the terminator. The cut counts bytes, not characters.
// `capacity` must be at least 1, because `capacity - 1` is unsigned and would wrap at 0.
void CopyBounded(const std::string& from, char* to, size_t capacity) {
  size_t n = std::min(from.size(), capacity - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Rounds the corners in the frame's own buffer and returns that same frame, so callers pass in a
// private copy. Null means there is nothing to show, either because no frame came in or because
// the rounding failed; both avatar methods then leave the handler uncalled.
std::shared_ptr<webrtc::VideoFrame> RoundedAvatar(std::shared_ptr<webrtc::VideoFrame> frame, int radius,
                                                  unsigned edge, unsigned softness) {
  if (!frame)
    return nullptr;
  int width = static_cast<int>(frame->Width());
  int height = static_cast<int>(frame->Height());
  // A negative radius asks for the largest one that fits: half the shorter side, so a 200x100
  // picture gets 50 and a square one becomes a circle.
  if (radius < 0)
    radius = std::min(width / 2, height / 2);
  // A radius of 0 means square corners. That includes a 0 computed just above, as for a picture
  // one pixel wide. The rounding treats the buffer as 32-bit pixels, so a frame of another type is
  // returned untouched.
  if (radius == 0 || frame->Type() != webrtc::kVideoARGB)
    return frame;
  // `edge` is capped at the largest int before the cast, so a huge unsigned value cannot turn
  // negative.
  if (!voip::GetEngineParts().RoundCorner(reinterpret_cast<unsigned*>(frame->Buffer()), width, height, radius,
                                          static_cast<int>(std::min<unsigned>(edge, 0x7fffffff)),
                                          AvatarCornerFactor(softness)))
    return nullptr;
  return frame;
}

}  // namespace

// Maps softness linearly onto the factor, with values above 100 counting as 100. Softness 0 gives
// about 0.00186, 50 gives about 0.00893, and 100 or more gives about 0.016.
float AvatarCornerFactor(unsigned softness) {
  return 0.0018585859f + static_cast<float>(std::min(softness, 100u)) * 0.00014141414f;
}

std::shared_ptr<webrtc::VideoFrame> CopyPicture(const void* pixels, int width, int height);

// A picture record is read only when it says how many bytes it holds and that
// matches its size, so a wrong size cannot make us read past its buffer.
std::shared_ptr<webrtc::VideoFrame> CopyRecord(const Bitmap& record) {
  // The sides are checked for sign first, since a negative one would become huge when cast. The
  // product is formed in 64 bits because 32 would wrap: 65536 x 65536 x 4 would come out as 0 and
  // match an empty record. A 640x480 record must state exactly 1228800 bytes.
  if (record.width <= 0 || record.height <= 0 ||
      record.length != static_cast<uint64_t>(record.width) * static_cast<uint64_t>(record.height) * 4u)
    return nullptr;
  return CopyPicture(record.pixels, record.width, record.height);
}

// There is no length parameter, so `pixels` must point to at least width x height x 4 readable
// bytes; CopyRecord compares the record's stated length before calling here.
std::shared_ptr<webrtc::VideoFrame> CopyPicture(const void* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0)
    return nullptr;
  uint32_t bytes = webrtc::CalcBufferSize(webrtc::kVideoARGB, static_cast<uint32_t>(width),
                                          static_cast<uint32_t>(height));
  // Both values mean that no usable size could be computed, and 0xFFFFFFFF taken as a byte count
  // would ask for a copy of nearly 4 GB.
  if (bytes == 0xFFFFFFFFu || bytes == 0)
    return nullptr;
  auto frame = std::make_shared<webrtc::VideoFrame>(webrtc::kVideoARGB);
  if (frame->SetVideoData(bytes, static_cast<const uint8_t*>(pixels)) != 0)
    return nullptr;
  // The data call receives only a byte count, so the sides have to be set separately.
  // RoundedAvatar reads them back to find its radius.
  frame->SetWidth(static_cast<uint32_t>(width));
  frame->SetHeight(static_cast<uint32_t>(height));
  return frame;
}

Voip2Proxy::Voip2Proxy(VoipConnection& connection, VoipObserver& observer, voip::SystemObjects* objects)
    : Voip2Impl(connection, observer, objects) {}

// Stops the threads while the object is still whole. Posted messages carry `this` as their
// handler, so none may run once the Voip2Impl part is being destroyed.
Voip2Proxy::~Voip2Proxy() { StopThreads(); }

// The qualified name is needed: a plain Init here would call this override again without end.
bool Voip2Proxy::Init(bool flag, CreatePrms* prms) { return Voip2Impl::Init(flag, prms); }
void Voip2Proxy::SetAccount(const char* account, AccountType type) { onAppSetAccount(Text(account), type); }
void Voip2Proxy::EnableMsgQueue() { onAppEnableMsgQueue(); }
void Voip2Proxy::StartSignaling() { onAppStartSignaling(); }
void Voip2Proxy::DisableIceConfigurationRequest() { onAppDisableIceConfigurationRequest(); }
void Voip2Proxy::EnableProximityMonitoring(bool on) { onAppEnableProximityMonitoring(on); }
void Voip2Proxy::DisableVideoShutdownOnLowBandwidth() { onAppDisableVideoShutdownOnLowBandwidth(); }
void Voip2Proxy::DisableAutomaticSpeakerphoneModeChange() { onAppDisableAutomaticSpeakerphoneModeChange(); }
void Voip2Proxy::SetCodecStatisticsResetTimeoutSec(unsigned seconds) { onAppSetCodecStatisticsResetTimeoutSec(seconds); }
void Voip2Proxy::EnableMinimalBandwithMode(bool on) { onAppEnableMinimalBandwithMode(on); }
void Voip2Proxy::EnableRtpDump(bool on) { onAppEnableRtpDump(on); }
void Voip2Proxy::EnableTrafficMark(bool on) { onAppEnableTrafficMark(on); }
void Voip2Proxy::EnableCameraAlwaysOn(bool on) { onAppEnableCameraAlwaysOn(on); }

// The handler gets the address of a local, so it has to finish before this method returns; a
// handler that was merely posted would write to a dead stack frame. The same holds for the other
// queries here. If no handler runs, the initial 0 is the answer.
unsigned Voip2Proxy::GetDevicesNumber(DeviceType type) {
  unsigned count = 0;
  onAppGetDevicesNumber(type, &count);
  return count;
}

bool Voip2Proxy::GetDevice(DeviceType type, unsigned index, char* name, char* uid) {
  std::string n, u;
  bool ok = false;
  onAppGetDevice(type, index, &n, &u, &ok);
  // On failure the application's buffers stay as they were, so their content means something only
  // when the result is true.
  if (ok) {
    if (name)
      CopyBounded(n, name, 512);
    if (uid)
      CopyBounded(u, uid, 512);
  }
  return ok;
}

// `type` is written by the handler directly, without a local in between. Callers should rely on it
// only when the result is true.
bool Voip2Proxy::GetVideoDeviceType(const char* uid, voip::VideoCaptureType& type) {
  bool ok = false;
  onAppGetVideoDeviceType(Text(uid), &type, &ok);
  return ok;
}

void Voip2Proxy::SetDevice(DeviceType type, const char* uid) { onAppSetDevice(type, Text(uid)); }
void Voip2Proxy::SetDeviceMute(DeviceType type, bool mute) { onAppSetDeviceMute(type, mute); }

bool Voip2Proxy::GetDeviceMute(DeviceType type) {
  bool mute = false;
  onAppGetDeviceMute(type, &mute);
  return mute;
}

void Voip2Proxy::SetDeviceVolume(DeviceType type, float volume) { onAppSetDeviceVolume(type, volume); }

float Voip2Proxy::GetDeviceVolume(DeviceType type) {
  float volume = 0.0f;
  onAppGetDeviceVolume(type, &volume);
  return volume;
}

void Voip2Proxy::SetProxyPrms(voip::ProxyType type, const char* address, const char* user, const char* password) {
  onAppSetProxyPrms(type, Text(address), Text(user), Text(password));
}

// The vibration pattern is copied here, but the sound itself goes on as the raw pointer. A null
// `data` forces the size to 0, and a null `vibration` gives an empty pattern whatever `count`
// says.
void Voip2Proxy::SetSound(SoundEvent event, const void* data, unsigned size, const unsigned* vibration,
                          unsigned count, unsigned rawRate) {
  std::vector<unsigned> pattern;
  // `count` is in elements, not bytes: three numbers with a count of 3 give a pattern of three
  // entries.
  if (vibration)
    pattern.assign(vibration, vibration + count);
  onAppSetSoundData(event, data, data ? size : 0, pattern, rawRate);
}

void Voip2Proxy::SetSound(SoundEvent event, const char* file, const unsigned* vibration, unsigned count) {
  std::vector<unsigned> pattern;
  if (vibration)
    pattern.assign(vibration, vibration + count);
  onAppSetSoundFile(event, Text(file), pattern);
}

void Voip2Proxy::MuteIncomingSoundNotifications(const char* peer, bool mute) {
  onAppMuteIncomingSoundNotifications(Text(peer), mute);
}
void Voip2Proxy::MuteAllIncomingSoundNotifications(bool mute) { onAppMuteAllIncomingSoundNotifications(mute); }
void Voip2Proxy::SetLoudspeakerMode(bool on) { onAppSetLoudspeakerMode(on); }

// The message body is binary and is copied by length, so zero bytes inside it survive, while
// `text` ends at its terminator. Null data with a non-zero length becomes an empty body, and the
// handler is still called.
void Voip2Proxy::ReadVoipMsg(VoipIncomingMsg type, const char* data, unsigned length, const char* text) {
  std::vector<uint8_t> bytes;
  if (data && length)
    bytes.assign(data, data + length);
  onAppReadVoipMsg(type, bytes, Text(text));
}

void Voip2Proxy::ReadVoipPush(const char* data, unsigned length, const char* text) {
  std::vector<uint8_t> bytes;
  if (data && length)
    bytes.assign(data, data + length);
  onAppReadVoipPush(bytes, Text(text));
}

void Voip2Proxy::ReadVoipAck(unsigned msgIndex, bool delivered) { onAppReadVoipAck(msgIndex, delivered); }
void Voip2Proxy::EnableOutgoingAudio(bool on) { onAppEnableOutgoingAudio(on); }
void Voip2Proxy::EnableOutgoingVideo(bool on) { onAppEnableOutgoingVideo(on); }

void Voip2Proxy::CallStart(const char* peer) {
  std::printf("call start pp hello :)\n");
  std::fflush(stdout);
  onAppStartCall(Text(peer));
}

void Voip2Proxy::CallAccept(const char* peer) { onAppCallAccept(Text(peer)); }
// The third handler argument is fixed to true here; the application chooses only the peer and
// `busy`.
void Voip2Proxy::CallDecline(const char* peer, bool busy) { onAppCallDecline(Text(peer), busy, true); }
void Voip2Proxy::CallStop() { onAppCallStop(); }
void Voip2Proxy::SetZambrelAspectRatio(unsigned w, unsigned h) { onAppSetZambrelAspectRatio(w, h); }
void Voip2Proxy::SetCallAspectRatio(unsigned w, unsigned h) { onAppSetCallAspectRatio(w, h); }
void Voip2Proxy::SetAlwaysDetectFacePresence(bool on) { onAppSetAlwaysDetectFacePresence(on); }

void Voip2Proxy::StartSnapRecording(const char* name, bool firstFramePreview, voip::VoipSnapMode mode,
                                    int chunkSeconds) {
  onAppStartSnapRecording(Text(name), firstFramePreview, mode, chunkSeconds);
}

void Voip2Proxy::StopSnapRecording(const char* name, bool discard) { onAppStopSnapRecording(Text(name), discard); }
void Voip2Proxy::CaptureStillImage() { onAppCaptureStillImage(); }

void Voip2Proxy::SetVideoDeviceParams(VideoDeviceFlashFlags flash, VideoDeviceTorchFlags torch, bool pointOfInterest, bool manualExposure) {
  onAppSetVideoDeviceParams(flash, torch, pointOfInterest, manualExposure);
}

// The handler fills a local list that is then assigned to `out`, so when it adds nothing `out` is
// given an empty list.
void Voip2Proxy::ShowIncomingConferenceParticipants(const char* peer, ConferenceParticipants& out) {
  std::vector<std::string> participants;
  onAppShowIncomingConferenceParticipants(Text(peer), &participants);
  out.assign(participants);
}

void Voip2Proxy::SendAndPlayOobDTMF(const char* peer, int event, int lengthMs, int attenuationDb) {
  onAppSendAndPlayOobDTMF(Text(peer), event, lengthMs, attenuationDb);
}

bool Voip2Proxy::GetCipherSAS(const char* peer, char* sas) {
  std::string text;
  onAppGetCipherSAS(Text(peer), &text);
  // An empty text stands for "no value yet or no such call" alike, and leaves the buffer
  // untouched.
  if (text.empty())
    return false;
  if (sas)
    CopyBounded(text, sas, 128);
  return true;
}

void Voip2Proxy::WindowAdd(void* window, const WindowSettings& settings) { onAppWindowAdd(window, settings); }
void Voip2Proxy::WindowRemove(void* window) { onAppWindowRemove(window); }

void Voip2Proxy::WindowSetBackground(void* window, void* bitmap) {
  // A null bitmap is ignored; it does not clear the background. A record that CopyRecord rejects
  // has the same outcome.
  if (!bitmap)
    return;
  const auto* record = static_cast<const Bitmap*>(bitmap);
  auto frame = CopyRecord(*record);
  if (frame)
    onAppWindowSetBackground(window, frame);
}

void Voip2Proxy::WindowSetAvatar(const char* peer, void* bitmap, AvatarType avatarType, voip::WindowThemeType theme,
                                 int radius, unsigned edge, unsigned softness) {
  if (!bitmap)
    return;
  const auto* record = static_cast<const Bitmap*>(bitmap);
  // The rounding works on the frame made by CopyRecord, so the application's own pixels keep their
  // square corners. A rejected record passes through as null.
  auto frame = RoundedAvatar(CopyRecord(*record), radius, edge, softness);
  if (frame)
    onAppWindowSetAvatar(Text(peer), frame, avatarType, theme);
}

void Voip2Proxy::WindowSetAvatar2(const char* peer, const void* pixels, int width, int height, AvatarType avatarType,
                                  voip::WindowThemeType theme, int radius, unsigned edge, unsigned softness) {
  auto frame = RoundedAvatar(CopyPicture(pixels, width, height), radius, edge, softness);
  if (frame)
    onAppWindowSetAvatar(Text(peer), frame, avatarType, theme);
}

void Voip2Proxy::WindowChangeOrientation(voip::OrientationMode mode) { onAppOrientationChanged(mode); }
void Voip2Proxy::WindowSwitchAspectMode(void* window, const char* peer, bool on) {
  onAppWindowSwitchAspectMode(window, Text(peer), on);
}
void Voip2Proxy::WindowSetPrimary(void* window, const char* peer, bool on) {
  onAppWindowSetPrimary(window, Text(peer), on);
}
void Voip2Proxy::WindowSetControlsStatus(void* window, bool visible, unsigned left, unsigned top, unsigned right,
                                         unsigned bottom, bool animate, bool overlay) {
  onAppWindowSetControlsStatus(window, visible, left, top, right, bottom, animate, overlay);
}
void Voip2Proxy::WindowAddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y) {
  onAppWindowAddButton(button, position, x, y);
}
void Voip2Proxy::WindowShowButton(voip::ButtonType button, bool show) { onAppWindowShowButton(button, show); }
void Voip2Proxy::WindowSetTheme(void* window, voip::WindowThemeType theme, bool animated) {
  onAppWindowSetTheme(window, theme, animated);
}
void Voip2Proxy::WindowSetPostRenderEffectParams(void* window, const char* params) {
  onAppWindowSetPostRenderEffectParams(window, Text(params));
}
void Voip2Proxy::WindowExternalMouseClick(void* window, int x, int y) { onAppWindowExternalMouseClick(window, x, y); }
void Voip2Proxy::WindowExternalMouseZoom(void* window, int x, int y, float factor) {
  onAppWindowExternalMouseZoom(window, x, y, factor);
}

void Voip2Proxy::InitMaskEngine(const char* folder) { onAppInitMaskEngine(Text(folder)); }

void Voip2Proxy::EnumerateMasks(const char* folder, voip::Vector<MaskInfo>& masks) {
  // Needs no engine worker and no mask engine: the catalogue only reads files.
  std::vector<mask::MaskDesc> descs;
  mask::EnumerateMasks(Text(folder), descs);
  // Sized up front so that entry i of the result describes entry i of the catalogue, in the same
  // order.
  std::vector<MaskInfo> infos(descs.size());
  for (size_t i = 0; i < descs.size(); ++i) {
    const mask::MaskDesc& d = descs[i];
    MaskInfo& info = infos[i];
    info.minVersion = d.version;
    info.name = EngineText(d.name);
    info.description = EngineText(d.path);
    info.preview = EngineText(d.preview);
    std::vector<voip::String> categories;
    for (const std::string& c : d.categories) categories.push_back(EngineText(c));
    // The engine's vector is filled from a pointer and a count, hence the std::vector gathered
    // first. A mask without categories passes a count of 0.
    info.categories.assign(categories.data(), static_cast<unsigned>(categories.size()));
    info.mouseInput = d.mouse_input;
    info.voiceEffect = d.microphone_effect;
    info.ar = d.ar;
    info.userHint = d.user_hint;
  }
  masks.assign(infos.data(), static_cast<unsigned>(infos.size()));
}

void Voip2Proxy::LoadMask(const char* path) { onAppLoadMask(Text(path)); }
void Voip2Proxy::SetEffect(int slot, voip::e_AudioEffect effect) { onAppSetEffect(slot, effect); }
void Voip2Proxy::SetPitch(float pitch) { onAppSetPitch(pitch); }

// This and the next two methods call the statistics object on the caller's thread, with no hop to
// the worker. When there is no such object the call is dropped silently.
void Voip2Proxy::UserRateLastCall(const char* text, int rating, const char* comment) {
  if (auto* stat = voip::call_stat::CallStatInt::Get())
    stat->UserRateLastCall(Text(text), rating, Text(comment));
}

void Voip2Proxy::SetStatAppKeys(const char* keys) {
  if (auto* stat = voip::call_stat::CallStatInt::Get())
    stat->SetStatAppKeys(Text(keys));
}

void Voip2Proxy::AddStatEvent(const char* peer, const char* event) {
  if (auto* stat = voip::call_stat::CallStatInt::Get())
    stat->ExternalEvent(Text(peer), Text(event));
}

}  // namespace voip2
