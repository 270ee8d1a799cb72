/*
 * Translates media-engine device codes into statistics codes by table lookup. The public
 * converters share one template, in which the table index is the input code and the entry is the
 * output code.
 */
#include "engine/webrtc_to_stat_converter.h"

#include <cstddef>
#include <cstdint>

namespace voip2 {
namespace WebrtcToStatNamespaceConverter {
namespace {

// One table lookup: out = table[in] when `in` is a listed input.
template <typename In, typename Out, size_t N>
void Convert(In in, const int32_t (&table)[N], Out& out) {
  // Widened to signed 64 bits so that a negative code and one past the table's end both fail the
  // range test instead of indexing outside the array.
  const auto index = static_cast<int64_t>(in);
  if (index >= 0 && index < static_cast<int64_t>(N))
    out = static_cast<Out>(table[index]);
}

constexpr int32_t kAudioDeviceState[] = {0, 1, 2, 3, 4};
constexpr int32_t kAudioPath[] = {0, 2, 1, 3};
constexpr int32_t kCaptureDeviceType[] = {0, 1, 2};
constexpr int32_t kCaptureDeviceLocation[] = {0, 1};
// States 3 and 4 both become 5, so the input cannot be recovered from the statistics code.
constexpr int32_t kCaptureState[] = {0, 2, 3, 5, 5, 4};

}  // namespace

void AudioDeviceState(const voip::AudioDeviceState& state, CallStatInt::DeviceStatusCode& code) {
  Convert(state, kAudioDeviceState, code);
}

void AudioPath(voip::AudioRoute route, CallStatInt::AudioDevicePathCode& code) { Convert(route, kAudioPath, code); }

// The three lookups are independent: an unlisted type leaves statType as it was, while location
// and state are still converted.
void VideoCaptureDevice(const webrtc::VideoCaptureDeviceType& type, const webrtc::VideoCaptureDeviceLocation& location,
                        const webrtc::VideoCaptureState& state, CallStatInt::VideoCaptureDeviceType& statType,
                        CallStatInt::VideoCaptureDeviceLocation& statLocation, CallStatInt::DeviceStatusCode& status) {
  Convert(type, kCaptureDeviceType, statType);
  Convert(location, kCaptureDeviceLocation, statLocation);
  Convert(state, kCaptureState, status);
}

}  // namespace WebrtcToStatNamespaceConverter
}  // namespace voip2
